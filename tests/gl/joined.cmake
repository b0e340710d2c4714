# Render passes and temporal blending joined: the passes read the real blend
# state and present through the real blend presenter, so this program links
# the whole runtime without the blending fake of gl_tests.
brantovex_test(gl_joined_tests LABEL gl
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/joined/gl_pass_blending_test.cpp)
