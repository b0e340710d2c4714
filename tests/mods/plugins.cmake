# The compiled-in plugins, linked as the program links them, over the
# bundled packages the build puts beside the program.
file(GLOB plugin_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/plugins/*_test.cpp)
brantovex_test(mod_plugins_tests LABEL mods SOURCES ${plugin_test_sources}
  ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c LIBS bx_mod_plugins)
add_dependencies(mod_plugins_tests brantovex bundled_mods)
target_compile_definitions(mod_plugins_tests PRIVATE BX_PROGRAM="$<TARGET_FILE:brantovex>"
  BX_BUNDLED_MODS="${CMAKE_BINARY_DIR}/bin/mods/bundled")
