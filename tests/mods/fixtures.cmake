# Every refused manifest must be valid TOML, so that each refusal is the
# manifest reader's own and not the TOML parser's.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME mods.refused_manifests_are_valid_toml
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_toml_fixtures.py
          ${PROJECT_SOURCE_DIR}/tests/fixtures/mods/refused)
set_tests_properties(mods.refused_manifests_are_valid_toml PROPERTIES LABELS mods)
add_test(NAME mods.translation_tables_are_valid_toml
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_toml_fixtures.py
          ${PROJECT_SOURCE_DIR}/tests/fixtures/mods/xlate_tty/translations)
set_tests_properties(mods.translation_tables_are_valid_toml PROPERTIES LABELS mods)
