# The DMA controller with the real memory bus, RAM, MDEC and SPU, and
# recording stand-ins for the GPU, the CD-ROM controller, the clock and
# interrupt controller, overlay capture and the diagnostics.
file(GLOB dma_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dma/*_test.cpp)
brantovex_test(dma_tests LABEL devices NO_RUNTIME
  LIBS bx_devices bx_core bx_diagnostics bx_reports bx_overlays bx_platform bx_dispatch
  SOURCES ${dma_test_sources}
          ${PROJECT_SOURCE_DIR}/tests/fakes/dma_neighbours_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/dma_bus_quiet_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_audio_trace.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/stack_profile_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)
