# The interpreter's execution records on the real machine: code run by the
# block road and by the exact road, storing beside itself through the real
# bus and code watching.
brantovex_test(exec_records_tests LABEL dispatch
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/records/exec_records_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/pass_machine.cpp
    ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
target_compile_definitions(exec_records_tests PRIVATE
  BX_OPENBIOS_IMAGE="${CMAKE_BINARY_DIR}/bin/bios/openbios.bin"
  BX_DATASHARD_IMAGE="${CMAKE_BINARY_DIR}/guest/datashard_unpack.raw")
add_dependencies(exec_records_tests guest_datashard_unpack openbios_image)
