# brantovex_overlay_library(<name> IMAGE <raw image> BASE <address>
#                           [SEEDS <file>] [CONFIG <game.toml>] [DEPENDS ...])
# Guest code turned into an overlay library the way the outside compile
# command would: bx-translate --overlay writes <name>.c, <name>.ranges and
# <name>.name under <build>/overlays/<name>/, then gcc builds <name>_gcc.so
# (shared, position-independent, hidden by default, no undefined symbol)
# and, where Debian's tcc is installed, tcc builds <name>_tcc.so.
# OVERLAY_<name>_DIR and OVERLAY_<name>_TCC (ON or OFF) are set for the caller.
find_program(BRANTOVEX_TCC tcc)

function(brantovex_overlay_library name)
  cmake_parse_arguments(ARG "" "IMAGE;BASE;SEEDS;CONFIG" "DEPENDS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/overlays/${name})
  set(args --raw ${ARG_IMAGE} --base ${ARG_BASE} --out ${dir} --stem ${name} --overlay)
  set(deps bx-translate ${ARG_IMAGE} ${ARG_DEPENDS})
  if(ARG_SEEDS)
    list(APPEND args --seeds ${ARG_SEEDS})
    list(APPEND deps ${ARG_SEEDS})
  endif()
  if(ARG_CONFIG)
    list(APPEND args --config ${ARG_CONFIG})
    list(APPEND deps ${ARG_CONFIG})
  endif()
  add_custom_command(
    OUTPUT ${dir}/${name}.c ${dir}/${name}.ranges ${dir}/${name}.name
    COMMAND bx-translate ${args}
    DEPENDS ${deps}
    COMMENT "Translating overlay library ${name}"
    VERBATIM)
  set(runtime_headers ${PROJECT_SOURCE_DIR}/overlays/overlay_library_runtime.h
      ${PROJECT_SOURCE_DIR}/runtime/dispatch/library_runtime.h
      ${PROJECT_SOURCE_DIR}/runtime/dispatch/overlay_abi.h ${PROJECT_SOURCE_DIR}/runtime/core/cpu_state.h)
  add_custom_command(
    OUTPUT ${dir}/${name}_gcc.so
    COMMAND ${CMAKE_C_COMPILER} -std=c11 -O2 -Wall -Wextra -Wpedantic -Werror -shared -fPIC
            -fvisibility=hidden -Wl,-z,defs -I${PROJECT_SOURCE_DIR}
            -o ${dir}/${name}_gcc.so ${dir}/${name}.c
    DEPENDS ${dir}/${name}.c ${runtime_headers}
    COMMENT "Compiling overlay library ${name} (gcc)"
    VERBATIM)
  set(outputs ${dir}/${name}_gcc.so)
  set(tcc OFF)
  if(BRANTOVEX_TCC)
    add_custom_command(
      OUTPUT ${dir}/${name}_tcc.so
      COMMAND ${BRANTOVEX_TCC} -shared -I${PROJECT_SOURCE_DIR} -o ${dir}/${name}_tcc.so
              ${dir}/${name}.c
      DEPENDS ${dir}/${name}.c ${runtime_headers}
      COMMENT "Compiling overlay library ${name} (tcc)"
      VERBATIM)
    list(APPEND outputs ${dir}/${name}_tcc.so)
    set(tcc ON)
  endif()
  add_custom_target(overlay_${name} ALL DEPENDS ${outputs})
  set(OVERLAY_${name}_DIR ${dir} PARENT_SCOPE)
  set(OVERLAY_${name}_TCC ${tcc} PARENT_SCOPE)
endfunction()
