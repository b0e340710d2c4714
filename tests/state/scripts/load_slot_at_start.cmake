# The program loads a slot the sample game saved earlier: PSX_LOAD_SLOT=3
# stages the load at start-up, the first safe point loads it and the game
# runs on from it to the stop frame, ending cleanly.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/TestProgramFolder.cmake)
file(REMOVE_RECURSE ${SLOT_DIR}/bin)
brantovex_program_folder(${PROGRAM} ${SLOT_DIR}/bin PROGRAM)
set(ENV{BRANTOVEX_TEST_STOP_FRAMES} 280)
set(ENV{PSX_NO_LAUNCHER} "")
set(ENV{PSX_LOAD_SLOT} 3)
execute_process(COMMAND ${PROGRAM} --headless --memcard-dir ${SLOT_DIR}
  WORKING_DIRECTORY ${SLOT_DIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "brantovex exited with ${rc}:\n${out}\n${err}")
endif()
foreach(line "brantovex: PSX_LOAD_SLOT=3 staged")
  string(FIND "${out}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing \"${line}\" in the program's output:\n${out}\n${err}")
  endif()
endforeach()
string(FIND "${err}" "savestate: LOADED slot 3 -> resuming pc=0x" at)
if(at LESS 0)
  message(FATAL_ERROR "the slot was not loaded:\n${err}")
endif()
# The game runs on from the loaded moment (the guest TTY goes to standard error).
string(SUBSTRING "${err}" ${at} -1 after_load)
string(FIND "${after_load}" "tty: sample: frame " frame_at)
if(frame_at LESS 0)
  message(FATAL_ERROR "the game did not run on after the load:\n${err}")
endif()
