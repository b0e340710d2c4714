# The overlay, mod and renderer commands against the runner, ending with quit.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME diagnostics.runner_overlay_commands
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debug/runner_overlay_commands.py
          $<TARGET_FILE:brantovex-runner> ${CMAKE_BINARY_DIR}/guest/runner_debug_word.exe)
set_tests_properties(diagnostics.runner_overlay_commands PROPERTIES LABELS diagnostics TIMEOUT 120)
