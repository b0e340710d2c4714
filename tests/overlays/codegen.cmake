# The code-generation host on scratch projects and packs, with a C caller of
# its launcher entry and the real program for the set-up self-check.
brantovex_test(codegen_host_tests LABEL overlays
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_toolchain_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_project_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_apply_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_apply_harness.c
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_selfcheck_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_repair_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_install_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_generate_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codegen/codegen_rebuild_test.cpp)
target_include_directories(codegen_host_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(codegen_host_tests PRIVATE
  BRANTOVEX_PROGRAM="$<TARGET_FILE:brantovex>" BRANTOVEX_BUILD_ROOT="${CMAKE_BINARY_DIR}")
add_dependencies(codegen_host_tests brantovex)
