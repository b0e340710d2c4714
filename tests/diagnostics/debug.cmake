# The debug server: its request readers and reply buffer, the loopback
# transport with a test thread in place of the emulation thread, and its
# runtime hooks. The phase sampler reads the real dispatch layer, so the
# program links the whole runtime.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB diag_debug_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debug/*_test.cpp)
brantovex_test(diag_debug_server_tests LABEL diagnostics
  SOURCES ${diag_debug_sources} ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c
          ${PROJECT_SOURCE_DIR}/tests/fakes/debug_frontend_fake.cpp)
target_compile_definitions(diag_debug_server_tests PRIVATE DIAG_PYTHON3="${Python3_EXECUTABLE}"
  DIAG_COMMAND_LIST="${BRANTOVEX_DEBUG_COMMAND_LIST}")
add_dependencies(diag_debug_server_tests debug_command_list)

# The headless runner serves requests with --debug-port.
add_test(NAME diagnostics.runner_debug_port
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debug/runner_debug_port.py
          $<TARGET_FILE:brantovex-runner> ${CMAKE_BINARY_DIR}/guest/runner_frames.exe)
set_tests_properties(diagnostics.runner_debug_port PROPERTIES LABELS diagnostics TIMEOUT 120)

# The commands against the runner, ending with quit.
add_test(NAME diagnostics.runner_debug_commands
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debug/runner_debug_commands.py
          $<TARGET_FILE:brantovex-runner> ${CMAKE_BINARY_DIR}/guest/runner_debug_word.exe)
set_tests_properties(diagnostics.runner_debug_commands PROPERTIES LABELS diagnostics TIMEOUT 120)

# The device commands against the runner playing the sample game from its disc
# (that runner is built with the guest runs).
if(BRANTOVEX_GUEST_TESTS)
  add_test(NAME diagnostics.runner_device_commands
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debug/runner_device_commands.py
            $<TARGET_FILE:brantovex-runner-sample> ${CMAKE_BINARY_DIR}/guest/sample.exe
            ${CMAKE_BINARY_DIR}/discs/sample.cue)
  set_tests_properties(diagnostics.runner_device_commands PROPERTIES LABELS diagnostics TIMEOUT 180)
endif()

# The trace commands against the runner: every reply loads as JSON.
add_test(NAME diagnostics.runner_trace_commands
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debug/runner_trace_commands.py
          $<TARGET_FILE:brantovex-runner> ${CMAKE_BINARY_DIR}/guest/runner_debug_word.exe)
set_tests_properties(diagnostics.runner_trace_commands PROPERTIES LABELS diagnostics TIMEOUT 120)

# The ring commands against the runner.
add_test(NAME diagnostics.runner_ring_commands
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debug/runner_ring_commands.py
          $<TARGET_FILE:brantovex-runner> ${CMAKE_BINARY_DIR}/guest/runner_debug_word.exe)
set_tests_properties(diagnostics.runner_ring_commands PROPERTIES LABELS diagnostics TIMEOUT 120)

# The picture commands against the runner, checked with pngcheck and zlib.
add_test(NAME diagnostics.runner_debug_pictures
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debug/runner_debug_pictures.py
          $<TARGET_FILE:brantovex-runner> ${CMAKE_BINARY_DIR}/guest/runner_gpu.exe)
set_tests_properties(diagnostics.runner_debug_pictures PROPERTIES LABELS diagnostics TIMEOUT 120)
