# Runs a runner twice with --renderer opengl and --hires-png, with the
# environment ENV_A and then ENV_B ("|"-separated NAME=VALUE lists), and
# requires the two pictures at the internal scale to be the same file, or,
# with LIMITS ("percent differing|percent by more than two steps"), as close
# as check_gl_frame.py (CHECK, run by PYTHON) finds them. ARGS
# ("|"-separated) go before the program; PROGRAM may be empty.
file(MAKE_DIRECTORY ${OUT_DIR})
string(REPLACE "|" ";" args "${ARGS}")
foreach(run a b)
  if(run STREQUAL "a")
    string(REPLACE "|" ";" env "${ENV_A}")
  else()
    string(REPLACE "|" ";" env "${ENV_B}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env}
      ${RUNNER} ${args} --renderer opengl --hires-png ${OUT_DIR}/hires_${run}.png ${PROGRAM}
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the runner failed with ${env} (${rc}): ${err}")
  endif()
endforeach()
if(LIMITS)
  string(REPLACE "|" ";" limits "${LIMITS}")
  execute_process(COMMAND ${PYTHON} ${CHECK} ${OUT_DIR}/hires_a.png ${OUT_DIR}/hires_b.png
                          ${limits}
    OUTPUT_VARIABLE report RESULT_VARIABLE close)
  message(STATUS "${report}")
  if(NOT close EQUAL 0)
    message(FATAL_ERROR "${OUT_DIR}/hires_a.png (${ENV_A}) and hires_b.png (${ENV_B}) are not "
                        "close enough: ${report}")
  endif()
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/hires_a.png
                        ${OUT_DIR}/hires_b.png RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${OUT_DIR}/hires_a.png (${ENV_A}) and hires_b.png (${ENV_B}) differ")
endif()
