# The crash handlers end whole processes: a helper program ends its run in
# the way a test asks, and the test checks the exit status and the report
# with python3's json module.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The child links the whole runtime: its fatal stops and freezes write the
# freeze watchdog's dumps, which read the devices and the frontend.
add_executable(diag_crash_child ${CMAKE_CURRENT_LIST_DIR}/crash/crash_child.cpp)
target_compile_options(diag_crash_child PRIVATE ${BRANTOVEX_WARNINGS})
brantovex_link_runtime(diag_crash_child)

brantovex_test(diag_crash_tests LABEL diagnostics NO_RUNTIME
  LIBS bx_diagnostics bx_reports bx_overlays bx_core bx_dispatch bx_platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash/crash_end_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/crash/crash_report_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/crash/report_check.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/rename_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/stack_profile_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)
target_compile_definitions(diag_crash_tests PRIVATE
  DIAG_CRASH_CHILD="$<TARGET_FILE:diag_crash_child>"
  DIAG_PYTHON3="${Python3_EXECUTABLE}"
  DIAG_CHECK_REPORT="${CMAKE_CURRENT_LIST_DIR}/crash/check_report.py")
add_dependencies(diag_crash_tests diag_crash_child)

# The freeze watchdog in the helper: a hard freeze dumped once with the
# spinning function named, a paused watchdog, and a fatal stop's dump.
add_test(NAME diagnostics.freeze_watchdog
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/crash/check_freeze.py
                 $<TARGET_FILE:diag_crash_child>)
set_tests_properties(diagnostics.freeze_watchdog PROPERTIES LABELS diagnostics TIMEOUT 200
                     PASS_REGULAR_EXPRESSION "^ok")
