# Guest programs translated by bx-translate and run through the game
# dispatcher, with the real clock, timed loads and memory and fakes of the
# safe point, traps, slicer and text guard. Each program links one
# translated game, so each is its own test program.
brantovex_translate(probes IMAGE ${CMAKE_BINARY_DIR}/guest/probes.exe DEPENDS guest_probes
  SEEDS ${PROJECT_SOURCE_DIR}/guest/tests/translated/probes.seeds PARTS 1)
# The same program named as a BIOS image is named: physical addresses and a
# continuation entry per resume label. Built only, to hold its C to the same
# no-warning standard.
brantovex_translate(probes_bios IMAGE ${CMAKE_BINARY_DIR}/guest/probes.exe DEPENDS guest_probes
  SEEDS ${PROJECT_SOURCE_DIR}/guest/tests/translated/probes.seeds PARTS 1 NO_DISPATCH
  ARGS --prefix ProbeBIOS_func_ --physical-names --cont-entries)
brantovex_translate(translated IMAGE ${CMAKE_BINARY_DIR}/guest/translated.exe
  DEPENDS guest_translated)

add_library(bx_translated_harness OBJECT
  ${CMAKE_CURRENT_SOURCE_DIR}/translated/translated_harness.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/cycles.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/write_queue.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/clock_restore.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/idle_skip.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/interrupts.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/device_probes.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/dma_transfer.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/safe_point_hooks.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/vblank_hooks.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/timers.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/timed_load.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/memory.cpp
  ${PROJECT_SOURCE_DIR}/platform/zero_pages.cpp
  ${PROJECT_SOURCE_DIR}/diagnostics/recorder_stamps.cpp
  ${PROJECT_SOURCE_DIR}/diagnostics/store_watch.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/icache.cpp
  ${PROJECT_SOURCE_DIR}/runtime/dispatch/game_dispatch.cpp
  ${PROJECT_SOURCE_DIR}/runtime/dispatch/vsync_query.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/store_attention.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/clock_seams_fake.cpp
  ${PROJECT_SOURCE_DIR}/runtime/core/machine/core_clock.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/console_clock_rows_fake.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/translator_runtime_fake.cpp)
target_include_directories(bx_translated_harness PUBLIC ${PROJECT_SOURCE_DIR}
                           ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(bx_translated_harness PRIVATE ${BRANTOVEX_WARNINGS})
target_compile_definitions(bx_translated_harness PRIVATE
  BRANTOVEX_GUEST_DIR="${CMAKE_BINARY_DIR}/guest")
target_link_libraries(bx_translated_harness PUBLIC GTest::gtest)

brantovex_test(translated_probes_tests LABEL dispatch NO_RUNTIME
  LIBS bx_translated_harness bx_translated_probes
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/translated/probes_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/translated/direct_calls_test.cpp)
target_include_directories(translated_probes_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/translated)

brantovex_test(translated_compute_tests LABEL dispatch NO_RUNTIME
  LIBS bx_translated_harness bx_translated_translated
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/translated/compute_test.cpp
          ${PROJECT_SOURCE_DIR}/guest/tests/translated/compute.c)
target_include_directories(translated_compute_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/translated
                           ${PROJECT_SOURCE_DIR}/guest/tests/translated)

# The Linux MIPS build of the same integer work, for qemu-mipsel.
find_program(LINUX_MIPS_CC mipsel-linux-gnu-gcc)
if(LINUX_MIPS_CC AND EXISTS /usr/mipsel-linux-gnu/lib/libc.a)
  set(twin ${CMAKE_BINARY_DIR}/guest/translated_linux)
  set(twin_src ${PROJECT_SOURCE_DIR}/guest/tests/translated)
  add_custom_command(OUTPUT ${twin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/guest
    COMMAND ${LINUX_MIPS_CC} -march=r3000 -mfp32 -static -O2 -I${twin_src}
            ${twin_src}/linux_main.c ${twin_src}/compute.c -o ${twin}
    DEPENDS ${twin_src}/linux_main.c ${twin_src}/compute.c ${twin_src}/compute.h
    COMMENT "Linux MIPS build of the translated test program"
    VERBATIM)
  add_custom_target(guest_translated_linux ALL DEPENDS ${twin})
endif()

brantovex_test(translated_vsync_query_tests LABEL dispatch NO_RUNTIME
  LIBS bx_translated_harness bx_translated_probes
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/translated/vsync_query_test.cpp)
