# Runs a runner with --renderer opengl and compares its TTY text with the
# software run's fixture word for word, and its displayed picture with the
# fixture picture through check_gl_frame.py (exactly, or within LIMITS:
# "percent differing|percent by more than two steps"). ARGS ("|"-separated)
# go before the program; PROGRAM may be empty (--disc).
file(MAKE_DIRECTORY ${OUT_DIR})
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${RUNNER} ${args} --renderer opengl --png ${OUT_DIR}/display.png ${PROGRAM}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(WRITE ${OUT_DIR}/tty.txt "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the runner failed (${rc}): ${err}")
endif()
file(READ ${EXPECTED_TEXT} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "TTY output differs from ${EXPECTED_TEXT}:\n${out}\n(stderr: ${err})")
endif()
if(LIMITS)
  string(REPLACE "|" ";" limits "${LIMITS}")
else()
  set(limits --exact)
endif()
execute_process(COMMAND ${PYTHON} ${CHECK} ${OUT_DIR}/display.png ${EXPECTED_PNG} ${limits}
  OUTPUT_VARIABLE report RESULT_VARIABLE same)
message(STATUS "${report}")
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the picture ${OUT_DIR}/display.png is not close enough to ${EXPECTED_PNG}: ${report}")
endif()
