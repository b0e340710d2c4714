# Data shards with fakes of guest memory, the bus's byte store, the clock
# and the interrupt check, so a test drives the bus hooks itself and sees
# every replay store, charge and check.
brantovex_test(data_shard_tests LABEL dispatch NO_RUNTIME
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_shards/data_shards_test.cpp
    ${PROJECT_SOURCE_DIR}/runtime/dispatch/data_shards.cpp
    ${PROJECT_SOURCE_DIR}/runtime/dispatch/data_shard_files.cpp
    ${PROJECT_SOURCE_DIR}/runtime/disc/crc32.cpp
    ${PROJECT_SOURCE_DIR}/platform/atomic_file.cpp
    ${PROJECT_SOURCE_DIR}/platform/dir_files.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/data_shard_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/rename_fake.cpp)
