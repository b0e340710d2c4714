# The native event shortcut of the BIOS call HLE compared, call by call, with
# the open BIOS's own event functions run through the interpreter (real
# clock and interpreter, fakes of the rest as for the interpreter's tests).
brantovex_test(bios_events_oracle_tests LABEL dispatch NO_RUNTIME
  LIBS bx_clock_under_test bx_pgxp_under_test bx_dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_oracle/bios_events_oracle_test.cpp
    ${PROJECT_SOURCE_DIR}/runtime/core/icache.cpp
    ${PROJECT_SOURCE_DIR}/runtime/core/interp_resume.cpp
    ${PROJECT_SOURCE_DIR}/runtime/core/bus_trace_hooks.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/interp_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/ws_sites_fake.cpp)
target_include_directories(bios_events_oracle_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/interp)
target_compile_definitions(bios_events_oracle_tests PRIVATE
  EVCB_ORACLE_EXE="${CMAKE_BINARY_DIR}/guest/evcb_oracle.exe")
add_dependencies(bios_events_oracle_tests guest_evcb_oracle)
