# The interpreter and dirty-RAM dispatch with the real clock, timed loads and
# instruction cache, and fakes of the neighbours not built yet (traps, safe
# point, code-write watching, dispatchers, GTE). Guest programs built with
# the mipsel tool chain run through it; the instruction cases are compared
# with the same C run on qemu-mipsel.
file(GLOB interp_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/interp/*_test.cpp)
brantovex_test(interp_tests LABEL dispatch NO_RUNTIME
  LIBS bx_clock_under_test bx_pgxp_under_test bx_dispatch
  SOURCES ${interp_test_sources}
    ${PROJECT_SOURCE_DIR}/runtime/core/icache.cpp
    ${PROJECT_SOURCE_DIR}/runtime/core/interp_resume.cpp
    ${PROJECT_SOURCE_DIR}/runtime/core/bus_trace_hooks.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/interp_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/ws_sites_fake.cpp)
target_compile_definitions(interp_tests PRIVATE
  INTERP_OPS_EXE="${CMAKE_BINARY_DIR}/guest/interp_ops.exe"
  INTERP_OPS_LINUX="${CMAKE_BINARY_DIR}/guest/interp_ops_linux")
add_dependencies(interp_tests guest_interp_ops guest_interp_ops_linux)
