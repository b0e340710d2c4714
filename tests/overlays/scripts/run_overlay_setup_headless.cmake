# The program with [runtime] overlay_cache on, playing a disc whose game
# loads two code overlays into RAM: the set-up places the capture store, a
# compile command from the environment turns autocapture on, and the capture
# history logs what autocapture took of the code that ran interpreted.
if(NOT OUT_DIR OR NOT GAME_TOML OR NOT PROGRAM)
  message(FATAL_ERROR "PROGRAM, GAME_TOML and OUT_DIR are required")
endif()
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR}/cards)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/TestProgramFolder.cmake)
brantovex_program_folder(${PROGRAM} ${OUT_DIR}/bin PROGRAM)
file(READ ${GAME_TOML} toml)
# The sample game's own text is all translated; the overlays' code is not.
string(REPLACE "discs/sample.cue" "discs/twoovl.cue" toml "${toml}")
# Into the game's own [runtime] table when it has one. Autocapture goes by
# how much code ran interpreted, and idle skip would pass over most of what
# the overlays game runs while it waits: off here.
string(REGEX REPLACE "\nidle_skip = [a-z]+\n" "\n" toml "${toml}")
set(keys "overlay_cache = true\noverlay_capture_history = true\nidle_skip = false\n")
if(toml MATCHES "(^|\n)\\[runtime\\]\n")
  string(REPLACE "\n[runtime]\n" "\n[runtime]\n${keys}" toml "${toml}")
else()
  string(APPEND toml "\n[runtime]\n${keys}")
endif()
# Beside the build tree's game.toml paths stay relative to the same root.
file(WRITE ${OUT_DIR}/game.toml "${toml}")
set(ENV{BRANTOVEX_TEST_STOP_FRAMES} 300)
set(ENV{PSX_NO_LAUNCHER} "")
set(ENV{PSX_OVERLAY_CAPTURES} ${OUT_DIR}/overlay_captures.json)
set(ENV{PSX_OVERLAY_AUTOCOMPILE_CMD} "true")
execute_process(COMMAND ${PROGRAM} --headless --game ${OUT_DIR}/game.toml
    --memcard-dir ${OUT_DIR}/cards
  WORKING_DIRECTORY ${OUT_DIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 150)
file(WRITE ${OUT_DIR}/stdout.txt "${out}")
file(WRITE ${OUT_DIR}/stderr.txt "${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "brantovex exited with ${rc}:\n${err}")
endif()
foreach(line
    "brantovex: additive overlay capture store = ${OUT_DIR}/overlay_captures.json (+ .d history)"
    "brantovex: overlay autocompile command overridden by environment"
    "brantovex: overlay autocompile enabled (")
  string(FIND "${out}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing \"${line}\" in the program's output:\n${out}")
  endif()
endforeach()
string(FIND "${err}" "tty: two overlays: ok" at)
if(at LESS 0)
  message(FATAL_ERROR "the overlays game did not run:\n${err}")
endif()
file(READ ${OUT_DIR}/overlay_captures.addendum.jsonl log)
string(FIND "${log}" "\"autocap\"" at)
if(at LESS 0)
  message(FATAL_ERROR "no autocapture in the capture history:\n${log}")
endif()
