# The SPU alone, with fakes of the interrupt controller, the guest clock and
# the diagnostics' audio trace; the real frame counter and CRC-32.
file(GLOB spu_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/spu/*_test.cpp)
brantovex_test(spu_tests LABEL devices NO_RUNTIME
  LIBS bx_devices bx_diagnostics bx_reports bx_disc
  SOURCES ${spu_test_sources}
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_irq.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_guest_clock.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/fake_audio_trace.cpp)
target_compile_definitions(spu_tests PRIVATE
  SPU_CHECK_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/spu/spu_check.py")
