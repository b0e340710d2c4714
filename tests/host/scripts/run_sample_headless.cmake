# The sample game through the program itself: booted from its disc by the
# bundled BIOS, run headless for a fixed number of frames, ended cleanly.
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR}/cards)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/TestProgramFolder.cmake)
brantovex_program_folder(${PROGRAM} ${OUT_DIR}/bin PROGRAM)
set(ENV{BRANTOVEX_TEST_STOP_FRAMES} 520)
set(ENV{PSX_NO_LAUNCHER} "")
# EXTRA_ENV: NAME=VALUE pairs for a variant run; EXPECT: more lines to find.
foreach(pair ${EXTRA_ENV})
  string(REGEX REPLACE "=.*" "" name "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" value "${pair}")
  set(ENV{${name}} "${value}")
endforeach()
execute_process(COMMAND ${PROGRAM} --headless --memcard-dir ${OUT_DIR}/cards
  WORKING_DIRECTORY ${OUT_DIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
file(WRITE ${OUT_DIR}/stdout.txt "${out}")
file(WRITE ${OUT_DIR}/stderr.txt "${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "brantovex exited with ${rc}:\n${err}")
endif()
foreach(line "tty: openbios: kernel ready" "tty: sample: assets loaded, 5 crates"
             "tty: sample: frame 60 " ${EXPECT})
  # The guest TTY goes to standard error.
  string(FIND "${err}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing \"${line}\" in the program's output:\n${err}")
  endif()
endforeach()
# overlay_cache is off in the sample's game.toml: no overlay set-up runs.
string(FIND "${out}" "overlay capture store" at)
if(NOT at LESS 0)
  message(FATAL_ERROR "the overlay set-up ran with overlay_cache off:\n${out}")
endif()
