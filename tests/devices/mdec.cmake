# The MDEC alone, with a hand-set guest clock and a plain fatal stop in place
# of the real ones.
brantovex_test(mdec_tests LABEL devices NO_RUNTIME
  LIBS bx_devices bx_tools_assetgen
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mdec/mdec_kernels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mdec/mdec_device_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mdec/mdec_roundtrip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mdec/mdec_snapshot_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/mdec_neighbours_fake.cpp)
# The round-trip pictures go beside the test's build files, wherever it runs.
target_compile_definitions(mdec_tests PRIVATE
  MDEC_TEST_IMAGE_DIR="${CMAKE_CURRENT_BINARY_DIR}")
