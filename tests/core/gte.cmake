# The GTE alone, with the clock and the widescreen layer faked.
brantovex_test(gte_tests LABEL core NO_RUNTIME
  LIBS bx_core bx_diagnostics bx_dispatch bx_overlays bx_platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_registers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_execute_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_model_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/gte_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/stack_profile_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)

# The GTE's hand-over to precision geometry, with that module faked too.
brantovex_test(gte_precision_seam_tests LABEL core NO_RUNTIME
  LIBS bx_core bx_diagnostics bx_dispatch bx_overlays bx_platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_precision_seam_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/gte_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/gte_precision_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/stack_profile_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)
