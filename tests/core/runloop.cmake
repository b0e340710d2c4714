# The run loop, thread scheduler, safe point, traps, code-write watching,
# kernel bless and BIOS backend registry, with the real clock, interrupt
# controller and memory, and fakes of the dispatchers, save states, overlay
# loader and diagnostics. The guest code they run is hand-written routines.
set(runloop_modules
  ${PROJECT_SOURCE_DIR}/runtime/core/safe_point.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/scheduler.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/scheduler_fibers.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/traps.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/code_watch.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/kernel_bless.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/bios_image.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/bus_trace_hooks.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/interp_resume.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/memory.cpp
  ${PROJECT_SOURCE_DIR}/platform/zero_pages.cpp
  ${PROJECT_SOURCE_DIR}/diagnostics/recorder_stamps.cpp
  ${PROJECT_SOURCE_DIR}/diagnostics/store_watch.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/cycles.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/write_queue.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/clock_restore.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/interrupts.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/device_probes.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/dma_transfer.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/safe_point_hooks.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/vblank_hooks.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/overlay_hooks.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/idle_skip.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/timers.cpp
  ${PROJECT_SOURCE_DIR}/runtime/dispatch/bios_backend.cpp
  ${PROJECT_SOURCE_DIR}/netplay/netplay_inactive.cpp
  ${PROJECT_SOURCE_DIR}/netplay/psx_netplay_rb.cpp
  ${PROJECT_SOURCE_DIR}/platform/fiber.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/runloop_seams_fake.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/machine/core_clock.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/console_clock_rows_fake.cpp)
add_library(bx_runloop_under_test OBJECT ${runloop_modules})
target_include_directories(bx_runloop_under_test PUBLIC ${PROJECT_SOURCE_DIR}
                           ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(bx_runloop_under_test PRIVATE ${BRANTOVEX_WARNINGS})

file(GLOB runloop_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/runloop/*_test.cpp)
brantovex_test(runloop_tests LABEL core NO_RUNTIME LIBS bx_runloop_under_test
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/runloop/runloop_fixture.cpp
                       ${CMAKE_CURRENT_SOURCE_DIR}/runloop/runloop_headers_c.c
                       ${runloop_test_sources})
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/runloop/runloop_headers_c.c
  TARGET_DIRECTORY runloop_tests PROPERTIES COMPILE_OPTIONS "-std=c11;-Wpedantic;-Werror")
# The fiber regime is chosen once per process.
brantovex_test(runloop_fiber_tests LABEL core NO_RUNTIME LIBS bx_runloop_under_test
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/runloop/runloop_fixture.cpp
                       ${CMAKE_CURRENT_SOURCE_DIR}/runloop/fibers/thread_fibers.cpp)
# The registry is filled once per process.
brantovex_test(runloop_registry_tests LABEL core NO_RUNTIME LIBS bx_runloop_under_test
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/runloop/registry/bios_registry.cpp)
