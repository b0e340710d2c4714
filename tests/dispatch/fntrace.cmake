# The BIOS call HLE and boot plan, segment misses and function-entry tracing,
# linked with fakes of their neighbours: a small guest memory, the clock's
# globals, the BIOS dispatcher's call and the hooks tracing reaches.
file(GLOB fntrace_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fntrace/*_test.cpp)
set(fntrace_dir ${PROJECT_SOURCE_DIR}/runtime/dispatch)
brantovex_test(fntrace_tests LABEL dispatch NO_RUNTIME
  SOURCES ${fntrace_test_sources}
    ${fntrace_dir}/bios_boot_plan.cpp
    ${fntrace_dir}/bios_hle.cpp
    ${fntrace_dir}/bios_hle_events.cpp
    ${fntrace_dir}/dispatch_miss.cpp
    ${fntrace_dir}/fntrace.cpp
    ${fntrace_dir}/fntrace_state.cpp
    ${fntrace_dir}/trace_stamps.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/fntrace_neighbours_fake.cpp)
