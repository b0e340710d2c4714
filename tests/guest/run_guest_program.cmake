# Runs one guest program through its runner and compares the TTY text (and
# the displayed picture, when a fixture exists) with the expected files.
# ARGS ("|"-separated) go before the program; PROGRAM may be empty (--disc).
# FRESH names a file removed first (a memory card the run makes anew).
file(MAKE_DIRECTORY ${OUT_DIR})
if(FRESH)
  file(REMOVE ${FRESH})
endif()
set(args)
if(ARGS)
  string(REPLACE "|" ";" args "${ARGS}")
endif()
if(MODE STREQUAL "interp")
  list(APPEND args --interp)
endif()
if(EXPECTED_PNG)
  list(APPEND args --png ${OUT_DIR}/display.png)
endif()
# ENV ("|"-separated NAME=VALUE) sets environment switches for the run.
set(env_prefix)
if(ENV)
  string(REPLACE "|" ";" env_list "${ENV}")
  set(env_prefix ${CMAKE_COMMAND} -E env ${env_list})
endif()
execute_process(COMMAND ${env_prefix} ${RUNNER} ${args} ${PROGRAM}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(WRITE ${OUT_DIR}/tty.txt "${out}")
# The clock when the program stopped: translated and interpreted runs compare it.
string(REGEX MATCH "[0-9]+ guest cycles" cycles "${err}")
file(WRITE ${OUT_DIR}/cycles.txt "${cycles}\n")
file(READ ${EXPECTED_TEXT} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "TTY output differs from ${EXPECTED_TEXT}:\n${out}\n(stderr: ${err})")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the runner failed (${rc}): ${err}")
endif()
if(EXPECTED_PNG)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/display.png ${EXPECTED_PNG}
    RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "the displayed picture ${OUT_DIR}/display.png differs from ${EXPECTED_PNG}")
  endif()
endif()
