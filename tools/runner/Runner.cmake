# The headless runner. Translated guest code brings its own dispatch tables,
# so one runner program holds at most one translated program: each guest test
# program gets its own runner, brantovex-runner-<name>, and brantovex-runner
# itself carries no translated program (everything it runs is interpreted, as
# is any program a runner does not hold translated).
# Every runner carries the bundled open BIOS, translated, to boot discs.
find_library(STB_LIBRARY stb REQUIRED)

add_library(bx_runner OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/runner_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner_png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner_printf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner_wav.cpp)
target_include_directories(bx_runner PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(bx_runner PRIVATE ${BRANTOVEX_WARNINGS})
# SDL's headers, for the hidden window of --renderer opengl.
target_link_libraries(bx_runner PRIVATE bx_gl)

# brantovex_runner(<program name> [TRANSLATED <bx_translated_ library>
#                  EXE <the PS-X EXE it was translated from>] [COUNT_INSTRUCTIONS])
# COUNT_INSTRUCTIONS goes with code translated the same way: the runner then
# reports the guest instructions it ran on standard error. The runner keeps
# the SHA-256 of EXE: any other program it is given runs interpreted.
function(brantovex_runner name)
  cmake_parse_arguments(ARG "COUNT_INSTRUCTIONS" "TRANSLATED;EXE" "" ${ARGN})
  if(ARG_TRANSLATED AND NOT ARG_EXE)
    message(FATAL_ERROR "brantovex_runner(${name}): TRANSLATED needs the EXE it came from")
  endif()
  add_executable(${name} $<TARGET_OBJECTS:bx_runner>)
  if(ARG_COUNT_INSTRUCTIONS)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/runner/runner_instruction_count.c)
  endif()
  target_compile_options(${name} PRIVATE ${BRANTOVEX_WARNINGS})
  if(ARG_TRANSLATED)
    set(id ${CMAKE_CURRENT_BINARY_DIR}/${name}_program_id.c)
    add_custom_command(OUTPUT ${id}
      COMMAND ${CMAKE_COMMAND} -DEXE=${ARG_EXE} -DOUT=${id}
              -P ${PROJECT_SOURCE_DIR}/tools/runner/program_id.cmake
      DEPENDS ${ARG_EXE} ${PROJECT_SOURCE_DIR}/tools/runner/program_id.cmake
      COMMENT "Program identity of ${name}"
      VERBATIM)
    target_sources(${name} PRIVATE ${id})
    brantovex_link_runtime(${name} TRANSLATED ${ARG_TRANSLATED})
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
    brantovex_link_runtime(${name})
  endif()
  target_link_libraries(${name} PRIVATE bx_openbios_backend ${STB_LIBRARY})
endfunction()

brantovex_runner(brantovex-runner)

# brantovex_exe_runner(<name> EXE <file>)
# A runner holding any PS-X EXE translated: brantovex-runner-exe-<name>,
# whose translation is bx_translated_exe_<name>.
function(brantovex_exe_runner name)
  cmake_parse_arguments(ARG "" "EXE" "DEPENDS" ${ARGN})
  brantovex_translate(exe_${name} IMAGE ${ARG_EXE} DEPENDS ${ARG_DEPENDS})
  brantovex_runner(brantovex-runner-exe-${name} TRANSLATED bx_translated_exe_${name}
    EXE ${ARG_EXE})
endfunction()

# Outside programs named at configure time (scripts/exe-runner.sh adds one):
# each gets brantovex-runner-exe-<its file name, lower case, letters, digits
# and underscores>.
set(BRANTOVEX_RUNNER_EXES "" CACHE STRING "PS-X EXE files to make translated runners for")
foreach(exe ${BRANTOVEX_RUNNER_EXES})
  get_filename_component(stem ${exe} NAME_WE)
  string(MAKE_C_IDENTIFIER "${stem}" stem)
  string(TOLOWER "${stem}" stem)
  brantovex_exe_runner(${stem} EXE ${exe})
endforeach()

# brantovex_lockstep_runner(<name> EXE <file> [DEPENDS target...] [ARGS extra...])
# A runner whose translation of EXE calls the block-leader hook at every
# block entry (bx-translate --leader-calls), for block lockstep over the
# program with --lockstep block: brantovex-runner-lockstep-<name>. ARGS pass
# further options to bx-translate.
function(brantovex_lockstep_runner name)
  cmake_parse_arguments(ARG "" "EXE" "DEPENDS;ARGS" ${ARGN})
  brantovex_translate(lockstep_${name} IMAGE ${ARG_EXE} DEPENDS ${ARG_DEPENDS} PARTS 1
    ARGS --leader-calls ${ARG_ARGS})
  brantovex_runner(brantovex-runner-lockstep-${name} TRANSLATED bx_translated_lockstep_${name}
    EXE ${ARG_EXE})
endfunction()
