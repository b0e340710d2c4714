# User-BIOS modules: loading stand-in module libraries, and the acquire road
# with stand-in builder scripts in a tool chain made by the test.
set(fake_module_defs)
set(fake_module_variants good no_backend_export wrong_abi wrong_hash init_refuses no_dispatch)
foreach(variant IN LISTS fake_module_variants)
  set(target bios_module_fake_${variant})
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/bios_module/fake_module.c)
  string(TOUPPER ${variant} upper)
  list(FIND fake_module_variants ${variant} n)
  target_compile_definitions(${target} PRIVATE FAKE_VARIANT=${n})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # Plain code in every build: the library must name nothing of the program,
  # not even a sanitizer runtime.
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fno-sanitize=all -Wall -Wextra
    -Werror)
  target_link_options(${target} PRIVATE -fno-sanitize=all -Wl,-z,defs)
  list(APPEND fake_module_defs "BX_FAKE_MODULE_${upper}=\"$<TARGET_FILE:${target}>\"")
  list(APPEND fake_module_targets ${target})
endforeach()

brantovex_test(bios_module_tests LABEL dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_module/bios_module_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bios_module/bios_module_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
target_link_libraries(bios_module_tests PRIVATE bx_openbios_backend)
target_compile_definitions(bios_module_tests PRIVATE ${fake_module_defs})
add_dependencies(bios_module_tests ${fake_module_targets})

# Without the bundled backend no module is supported or acquired.
brantovex_test(bios_module_unbundled_tests LABEL dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_module/bios_module_unbundled_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bios_module/bios_module_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
