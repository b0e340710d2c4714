# The GPU's ports, command decoding, primitives, snapshot, picture and
# statistics, drawn by the real software rasteriser, with the clock,
# interrupts, diagnostics, widescreen layer, mod runtime and the rasteriser's
# scale and wide surfaces replaced by recording fakes.
brantovex_test(gpu_core_tests LABEL gpu NO_RUNTIME
  LIBS bx_gpu
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_command_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_port_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_upload_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_draw_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_snapshot_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_picture_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_backend_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_widescreen_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_stats_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/gpu_core/gpu_hooks_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/gpu_neighbours_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/sw_wide_backdrop_fake.cpp
          ${PROJECT_SOURCE_DIR}/runtime/core/gte_services.cpp
          ${PROJECT_SOURCE_DIR}/runtime/core/vblank_hooks.cpp)
