# Runs the runner with ARGS (separated by "|") and checks its exit status
# (EXPECT_OK true or false), a regular expression its standard output or
# standard error must match (EXPECT_REGEX), and a file it must have written
# (EXPECT_FILE).
string(REPLACE "|" ";" args "${ARGS}")
if(EXPECT_FILE)
  file(REMOVE ${EXPECT_FILE})
endif()
execute_process(COMMAND ${RUNNER} ${args}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(EXPECT_OK AND NOT rc EQUAL 0)
  message(FATAL_ERROR "the runner failed (${rc}): ${err}")
endif()
if(NOT EXPECT_OK AND rc EQUAL 0)
  message(FATAL_ERROR "the runner succeeded where it should fail:\n${out}")
endif()
if(EXPECT_REGEX AND NOT "${out}${err}" MATCHES "${EXPECT_REGEX}")
  message(FATAL_ERROR "output does not match '${EXPECT_REGEX}':\n${out}\n${err}")
endif()
if(EXPECT_FILE AND NOT EXISTS ${EXPECT_FILE})
  message(FATAL_ERROR "the runner did not write ${EXPECT_FILE}")
endif()
