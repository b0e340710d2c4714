# Configuration tests; guest memory for the option values is a byte array of the test.
brantovex_test(config_loader_tests LABEL config NO_RUNTIME
  LIBS bx_config bx_host bx_platform bx_disc
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/loader/game_config_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/loader/runtime_config_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/loader/widescreen_config_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/loader/config_hash_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/loader/user_settings_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/loader/game_options_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/loader/bios_profile_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/loader/toml_text_test.cpp)
