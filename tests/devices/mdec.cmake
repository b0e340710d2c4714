# The MDEC alone, with a hand-set guest clock and a plain fatal stop in place
# of the real ones.
brantovex_test(mdec_tests LABEL devices NO_RUNTIME
  LIBS bx_devices
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mdec/mdec_kernels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mdec/mdec_device_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mdec/mdec_roundtrip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mdec/mdec_snapshot_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/mdec_neighbours_fake.cpp)
