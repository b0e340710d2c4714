# The BIOS dispatcher loop with the real clock and recording fakes of its
# other neighbours.
brantovex_test(bios_dispatch_tests LABEL dispatch NO_RUNTIME
  LIBS bx_clock_under_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios/bios_dispatch_test.cpp
    ${PROJECT_SOURCE_DIR}/runtime/dispatch/bios_dispatch.cpp
    ${PROJECT_SOURCE_DIR}/runtime/dispatch/bail_counters.cpp
    ${PROJECT_SOURCE_DIR}/runtime/dispatch/dispatch_mod_hooks.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/bios_dispatch_neighbours_fake.cpp)
