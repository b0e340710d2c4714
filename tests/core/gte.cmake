# The GTE alone, with the clock and the widescreen layer faked, and the
# precision geometry it hands its projections to.
brantovex_test(gte_tests LABEL core NO_RUNTIME
  LIBS bx_pgxp_under_test bx_core bx_diagnostics bx_reports bx_dispatch bx_overlays bx_platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_registers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gte/pgxp_handover_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_precision_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_execute_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_model_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/gte_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/stack_profile_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)

# The GTE's hand-over to precision geometry, with that module faked too.
brantovex_test(gte_precision_seam_tests LABEL core NO_RUNTIME
  LIBS bx_core bx_diagnostics bx_reports bx_dispatch bx_overlays bx_platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gte/gte_precision_seam_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/gte_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/gte_precision_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/stack_profile_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)

# Precision geometry's shadows and hooks with allocation that can fail on
# demand, for the interpreter's tests.
add_library(bx_pgxp_under_test OBJECT
  ${PROJECT_SOURCE_DIR}/runtime/core/pgxp_shadows.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/pgxp_propagation.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/pgxp_handover.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/precision_alloc_fake.cpp)
target_include_directories(bx_pgxp_under_test PUBLIC ${PROJECT_SOURCE_DIR}
                           ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(bx_pgxp_under_test PRIVATE ${BRANTOVEX_WARNINGS})

# The stores' allocation failures, before anything else allocated them.
brantovex_test(precision_alloc_tests LABEL core NO_RUNTIME
  LIBS bx_pgxp_under_test bx_core bx_diagnostics bx_reports bx_dispatch bx_overlays bx_platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gte/precision_alloc_failure_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/gte_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/stack_profile_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)
