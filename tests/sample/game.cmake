# The sample game's built disc, program, data files and game.toml, checked
# with the real disc reader, MDEC, SPU and configuration loader; fakes stand
# in for the devices' other neighbours.
brantovex_test(sample_tests LABEL sample NO_RUNTIME
  LIBS bx_devices bx_disc bx_config bx_host bx_platform bx_tools_assetgen bx_diagnostics bx_reports
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/game/sample_disc_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/game/sample_assets_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/game/sample_game_toml_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/mdec_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/fake_irq.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/sample_neighbours_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/fake_audio_trace.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/mod_runtime_disc_fake.cpp)
add_dependencies(sample_tests disc_sample guest_sample guest_sample_level2 sample_game_toml)
# The built disc, program and game.toml; pictures go beside the test's
# build files for a person to look at.
target_compile_definitions(sample_tests PRIVATE
  BX_SAMPLE_DISC="${CMAKE_BINARY_DIR}/discs/sample.cue"
  BX_SAMPLE_EXE="${CMAKE_BINARY_DIR}/guest/sample.exe"
  BX_SAMPLE_GAME_TOML="${CMAKE_BINARY_DIR}/bin/game.toml"
  BX_BUILD_ROOT="${CMAKE_BINARY_DIR}"
  BX_SAMPLE_IMAGE_DIR="${CMAKE_CURRENT_BINARY_DIR}")
