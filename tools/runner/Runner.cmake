# The headless runner. Translated guest code brings its own dispatch tables,
# so one runner program holds at most one translated program: each guest test
# program gets its own runner, brantovex-runner-<name>, and brantovex-runner
# itself carries no translated program (everything it runs is interpreted).
# Every runner carries the bundled open BIOS, translated, to boot discs.
find_library(STB_LIBRARY stb REQUIRED)

add_library(bx_runner OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/runner_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner_png.cpp)
target_include_directories(bx_runner PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(bx_runner PRIVATE ${BRANTOVEX_WARNINGS})

# brantovex_runner(<program name> [TRANSLATED <bx_translated_ library>]
#                  [COUNT_INSTRUCTIONS])
# COUNT_INSTRUCTIONS goes with code translated the same way: the runner then
# reports the guest instructions it ran on standard error.
function(brantovex_runner name)
  cmake_parse_arguments(ARG "COUNT_INSTRUCTIONS" "TRANSLATED" "" ${ARGN})
  add_executable(${name} $<TARGET_OBJECTS:bx_runner>)
  if(ARG_COUNT_INSTRUCTIONS)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/runner/runner_instruction_count.c)
  endif()
  target_compile_options(${name} PRIVATE ${BRANTOVEX_WARNINGS})
  if(ARG_TRANSLATED)
    brantovex_link_runtime(${name} TRANSLATED ${ARG_TRANSLATED})
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
    brantovex_link_runtime(${name})
  endif()
  target_link_libraries(${name} PRIVATE bx_openbios_backend ${STB_LIBRARY})
endfunction()

brantovex_runner(brantovex-runner)
