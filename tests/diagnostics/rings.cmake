# The rings and traces, with the guest clock set by hand and the overlay
# loader and interpreter answers settable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB diag_ring_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/rings/*_test.cpp)
brantovex_test(diag_ring_tests LABEL diagnostics NO_RUNTIME
  LIBS bx_diagnostics bx_reports bx_overlays bx_core bx_dispatch bx_platform
  SOURCES ${diag_ring_sources}
          ${CMAKE_CURRENT_LIST_DIR}/crash/report_check.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_guest_clock.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/diagnostics_neighbours_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)
target_compile_definitions(diag_ring_tests PRIVATE
  DIAG_CRASH_CHILD="/bin/false"
  DIAG_PYTHON3="${Python3_EXECUTABLE}"
  DIAG_CHECK_REPORT="${CMAKE_CURRENT_LIST_DIR}/crash/check_report.py")
target_include_directories(diag_ring_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/crash)
