# Vertex decoding and precise native-wide triangles alone, with the GPU's
# packet state, precision geometry, the backend table and the OpenGL
# renderer's projected triangles replaced by a recording fake.
brantovex_test(ws_vertex_tests LABEL widescreen NO_RUNTIME
  LIBS bx_widescreen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws_vertex/ws_vertex_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/ws_vertex_neighbours_fake.cpp)
