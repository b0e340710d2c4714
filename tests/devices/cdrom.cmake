# The CD-ROM controller against real disc images made by the disc writer,
# with the interrupt controller, the clock, the DMA controller, the
# diagnostics and the save-state slots replaced by fakes.
file(GLOB cdrom_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cdrom/*_test.cpp)
brantovex_test(cdrom_tests LABEL devices NO_RUNTIME
  LIBS bx_devices bx_tools_discwriter bx_disc bx_platform
  SOURCES ${cdrom_test_sources}
          ${PROJECT_SOURCE_DIR}/tests/fakes/cdrom_neighbours_fake.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_irq.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_guest_clock.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_audio_trace.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/mod_runtime_disc_fake.cpp
          ${PROJECT_SOURCE_DIR}/runtime/core/device_probes.cpp)
