# The OpenGL renderer's debug commands with the renderer drawing (label gl:
# the sanitizer run loads Mesa first for them): a hidden
# window on SDL's offscreen driver (Mesa llvmpipe, no GPU needed).
brantovex_test(diag_debug_gl_tests LABEL gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_gl/gl_debug_commands_test.cpp
          ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
target_link_libraries(diag_debug_gl_tests PRIVATE stb)
