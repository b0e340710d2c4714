# SIO, pad and memory-card tests, with the interrupt controller and the
# clock replaced by a counting fake.
brantovex_test(sio_tests LABEL devices NO_RUNTIME
  LIBS bx_devices bx_diagnostics bx_reports bx_overlays bx_core bx_dispatch bx_platform
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sio/sio_pad_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sio/sio_card_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sio/memcard_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sio/sio_snapshot_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sio/sio_diag_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sio/sio_idle_probe_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/core_irq_clock_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/rename_fake.cpp)

# The synchronous pad switch is read once per process.
brantovex_test(sio_sync_tests LABEL devices NO_RUNTIME
  LIBS bx_devices bx_diagnostics bx_reports bx_overlays bx_core bx_dispatch bx_platform
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sio/sio_sync_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/core_irq_clock_fake.cpp)

# A card write saved and loaded with the DMA and interrupt state, on the DMA
# stand-ins' clock.
brantovex_test(sio_continue_tests LABEL devices NO_RUNTIME
  LIBS bx_devices bx_core bx_diagnostics bx_reports bx_overlays bx_platform bx_dispatch
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sio/sio_continue_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/dma_neighbours_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/dma_bus_quiet_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_audio_trace.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/stack_profile_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/freeze_dump_fake.cpp)
