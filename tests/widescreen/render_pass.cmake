# Render passes on the real machine with a recording fake of the renderer's
# pass side, re-running guest/tests/render_pass (built with the mipsel tool
# chain, loaded raw at its link address).
brantovex_test(render_pass_tests LABEL widescreen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_pass_machine.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/gl_render_pass_fake.cpp
    ${PROJECT_SOURCE_DIR}/tests/fakes/pass_machine.cpp
    ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
target_compile_definitions(render_pass_tests PRIVATE
  BX_OPENBIOS_IMAGE="${CMAKE_BINARY_DIR}/bin/bios/openbios.bin"
  BX_PASS_DRAW_IMAGE="${CMAKE_BINARY_DIR}/guest/render_pass_draw.raw")
add_dependencies(render_pass_tests guest_render_pass_draw openbios_image)

# The watchdog limit is read once per run: one process per value.
foreach(value 2000 500)
  set(expect ${value})
  if(value LESS 1000)
    set(expect 0)
  endif()
  add_test(NAME widescreen.render_pass_watchdog_${value}
    COMMAND render_pass_tests --gtest_also_run_disabled_tests
      --gtest_filter=RenderPassMachine.DISABLED_WatchdogLimitFromTheEnvironment)
  set_tests_properties(widescreen.render_pass_watchdog_${value} PROPERTIES LABELS widescreen
    ENVIRONMENT "PSX_RENDER_PASS_WATCHDOG=${value};BX_WATCHDOG_EXPECT=${expect}"
    FAIL_REGULAR_EXPRESSION "SKIPPED|FAILED" TIMEOUT 120)
endforeach()
