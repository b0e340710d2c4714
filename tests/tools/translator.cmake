# The translator's decoder, discovery and emitter, and the bx-translate
# program run on a guest program with a game.toml.
brantovex_test(translator_tests LABEL tools NO_RUNTIME
  LIBS bx_tools_translator
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/translator/decoder_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/translator/discovery_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/translator/driver_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/translator/emit_library_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/translator/emit_store_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/translator/inlined_leaf_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/translator/known_port_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/translator/static_timing_test.cpp
          ${PROJECT_SOURCE_DIR}/overlays/overlay_manifest.cpp)
target_compile_definitions(translator_tests PRIVATE
  BX_TRANSLATE="$<TARGET_FILE:bx-translate>"
  BX_PROBES_EXE="${CMAKE_BINARY_DIR}/guest/probes.exe"
  BX_PROBES_SEEDS="${PROJECT_SOURCE_DIR}/guest/tests/translated/probes.seeds")
add_dependencies(translator_tests bx-translate guest_probes)
