# The memory bus, I/O dispatch (with the console table's I/O handlers),
# instruction cache model and mod arenas,
# linked with fakes of the clock, interrupt controller, root counters,
# devices, diagnostics and dispatch hooks they call.
brantovex_test(bus_tests LABEL core NO_RUNTIME
  LIBS bx_core bx_machine bx_diagnostics bx_platform
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/bus/bus_fixture.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bus/bus_paths_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bus/io_dispatch_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bus/icache_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bus/mod_arena_test.cpp
    ${PROJECT_SOURCE_DIR}/runtime/devices/console.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/bus_fakes.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/console_rows_quiet_fake.cpp)
