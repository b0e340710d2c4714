# Data shards with fakes of guest memory, the bus's byte store, the clock
# and the interrupt check, so a test drives the bus hooks itself and sees
# every replay store, charge and check.
brantovex_test(data_shard_tests LABEL dispatch NO_RUNTIME
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_shards/data_shards_test.cpp
    ${PROJECT_SOURCE_DIR}/runtime/dispatch/data_shards.cpp
    ${PROJECT_SOURCE_DIR}/runtime/core/bus_trace_hooks.cpp
    ${PROJECT_SOURCE_DIR}/runtime/dispatch/data_shard_files.cpp
    ${PROJECT_SOURCE_DIR}/runtime/disc/crc32.cpp
    ${PROJECT_SOURCE_DIR}/platform/atomic_file.cpp
    ${PROJECT_SOURCE_DIR}/platform/dir_files.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/data_shard_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/rename_fake.cpp)

# The same on the real machine: a guest decompressor run by the interpreter
# through the real bus, captured and replayed.
brantovex_test(data_shard_guest_tests LABEL dispatch
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_shards/guest_replay_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/pass_machine.cpp
    ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
target_compile_definitions(data_shard_guest_tests PRIVATE
  BX_OPENBIOS_IMAGE="${CMAKE_BINARY_DIR}/bin/bios/openbios.bin"
  BX_DATASHARD_IMAGE="${CMAKE_BINARY_DIR}/guest/datashard_unpack.raw")
add_dependencies(data_shard_guest_tests guest_datashard_unpack openbios_image)
