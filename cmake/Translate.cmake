# Translation of guest programs into C: bx-translate writes the routines and
# dispatch tables into the build tree and they compile into a static library.

# brantovex_translate(<name> IMAGE <exe> [DEPENDS target...] [CONFIG game.toml]
#                     [SEEDS file] [DISCOVERY whole-image|reachable] [PARTS n]
#                     [COUNT_INSTRUCTIONS] [NO_DISPATCH] [ARGS extra...]
#                     [BASE addr] [RECORDS file] [OBJECT])
# Defines the static library bx_translated_<name> from
# build/generated/<name>/<name>_*.c. Routines are named func_XXXXXXXX and the
# dispatch file defines the game dispatch tables, so a program links one
# translated game at a time. COUNT_INSTRUCTIONS makes every block add its
# length to g_psx_translated_instructions, which the program then defines.
# NO_DISPATCH writes no dispatch file (BIOS images and overlays bring their
# own tables); ARGS pass further options to bx-translate. BASE reads IMAGE as
# a raw image loaded at that address; RECORDS also writes the entry and label
# records a BIOS dispatch file is generated from; OBJECT makes an object
# library, whose routines a program links whole.
function(brantovex_translate name)
  cmake_parse_arguments(ARG "COUNT_INSTRUCTIONS;NO_DISPATCH;OBJECT"
    "IMAGE;CONFIG;SEEDS;DISCOVERY;PARTS;BASE;RECORDS" "DEPENDS;ARGS" ${ARGN})
  if(NOT ARG_PARTS)
    set(ARG_PARTS 2)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/${name})
  set(outputs ${dir}/${name}_decls.h)
  if(NOT ARG_NO_DISPATCH)
    list(APPEND outputs ${dir}/${name}_dispatch.c)
  endif()
  math(EXPR last "${ARG_PARTS} - 1")
  foreach(k RANGE ${last})
    list(APPEND outputs ${dir}/${name}_part${k}.c)
  endforeach()
  if(ARG_BASE)
    set(args --raw ${ARG_IMAGE} --base ${ARG_BASE})
  else()
    set(args --exe ${ARG_IMAGE})
  endif()
  list(APPEND args --out ${dir} --stem ${name} --parts ${ARG_PARTS})
  if(ARG_RECORDS)
    list(APPEND args --records ${ARG_RECORDS})
    list(APPEND outputs ${ARG_RECORDS})
  endif()
  set(deps bx-translate ${ARG_IMAGE} ${ARG_DEPENDS})
  if(ARG_CONFIG)
    list(APPEND args --config ${ARG_CONFIG})
    list(APPEND deps ${ARG_CONFIG})
  endif()
  if(ARG_SEEDS)
    list(APPEND args --seeds ${ARG_SEEDS})
    list(APPEND deps ${ARG_SEEDS})
  endif()
  if(ARG_NO_DISPATCH)
    list(APPEND args --no-dispatch)
  endif()
  list(APPEND args ${ARG_ARGS})
  if(ARG_COUNT_INSTRUCTIONS)
    list(APPEND args --count-instructions)
  endif()
  if(ARG_DISCOVERY)
    list(APPEND args --discovery ${ARG_DISCOVERY})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND bx-translate ${args}
    DEPENDS ${deps}
    COMMENT "Translating ${name}"
    VERBATIM)
  set(sources ${outputs})
  list(FILTER sources INCLUDE REGEX "\\.[ch]$")
  if(ARG_OBJECT)
    add_library(bx_translated_${name} OBJECT ${sources})
  else()
    add_library(bx_translated_${name} STATIC ${sources})
  endif()
  target_include_directories(bx_translated_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${dir})
  # Generated C is held to strict C11 without warnings.
  target_compile_options(bx_translated_${name} PRIVATE -std=c11 -Wall -Wextra -Wpedantic -Werror)
  # Routines are large; let the runtime header's step, charge and loads
  # inline into them all the same.
  if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
    target_compile_options(bx_translated_${name} PRIVATE
      --param=large-function-growth=2000 --param=inline-unit-growth=2000
      --param=max-inline-insns-single=1000)
  endif()
  target_compile_options(bx_translated_${name} PRIVATE ${BRANTOVEX_GENERATED_FLAGS})
endfunction()
