# The clock, interrupt controller, root counters, timed loads and the
# runtime header of generated code, linked with fakes of their neighbours
# (devices, GPU, memory bus, exception state, diagnostics) instead of the
# whole runtime. The environment-switch programs set their switches before
# the first read.
add_library(bx_clock_under_test OBJECT
  ${PROJECT_SOURCE_DIR}/runtime/core/cycles.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/clock_restore.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/idle_skip.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/interrupts.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/device_probes.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/dma_transfer.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/safe_point_hooks.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/vblank_hooks.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/interrupts_snapshot.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/timers.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/timers_snapshot.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/timed_load.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/store_attention.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/write_queue.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/memory.cpp
  ${PROJECT_SOURCE_DIR}/platform/zero_pages.cpp
  ${PROJECT_SOURCE_DIR}/diagnostics/recorder_stamps.cpp
  ${PROJECT_SOURCE_DIR}/diagnostics/store_watch.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/clock_seams_fake.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/machine/core_clock.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/console_clock_rows_fake.cpp)
target_include_directories(bx_clock_under_test PUBLIC ${PROJECT_SOURCE_DIR}
                           ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(bx_clock_under_test PRIVATE ${BRANTOVEX_WARNINGS})

file(GLOB clock_test_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/clock/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/clock/*_test.c)
brantovex_test(clock_tests LABEL core NO_RUNTIME LIBS bx_clock_under_test
               SOURCES ${clock_test_sources})
brantovex_test(clock_env_off_tests LABEL core NO_RUNTIME LIBS bx_clock_under_test
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/clock/env/switches_off.cpp)
brantovex_test(clock_env_00_tests LABEL core NO_RUNTIME LIBS bx_clock_under_test
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/clock/env/switches_00.cpp)

# Generated code is plain C11: hold the header to strict ISO C there.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/clock/runtime_header_c_test.c
  TARGET_DIRECTORY clock_tests PROPERTIES COMPILE_OPTIONS "-std=c11;-Wpedantic;-Werror")
