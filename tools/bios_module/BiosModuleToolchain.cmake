# "overlay_toolchain" beside brantovex in build/bin: what the runtime runs to
# build a user-BIOS module. python/python3 is Debian's interpreter (linked by
# its full path, so a python3 earlier on a developer's PATH is not the one
# taken); bios_module_build.py drives brantovex-bios, the BIOS-module mode of
# bx-translate, and the C compiler that compiler.txt names; include/ holds the
# headers a module is compiled against. Debian's tcc, where installed, is
# linked as tcc/tcc.
set(BIOS_MODULE_TOOLCHAIN ${CMAKE_BINARY_DIR}/bin/overlay_toolchain)
file(MAKE_DIRECTORY ${BIOS_MODULE_TOOLCHAIN}/python)
set(links "python/python3=/usr/bin/python3" "brantovex-bios=../bx-translate")
find_program(BIOS_MODULE_TCC tcc)
if(BIOS_MODULE_TCC)
  file(MAKE_DIRECTORY ${BIOS_MODULE_TOOLCHAIN}/tcc)
  list(APPEND links "tcc/tcc=${BIOS_MODULE_TCC}")
endif()
foreach(link IN LISTS links)
  string(REPLACE "=" ";" pair "${link}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  file(REMOVE ${BIOS_MODULE_TOOLCHAIN}/${name})
  file(CREATE_LINK ${target} ${BIOS_MODULE_TOOLCHAIN}/${name} SYMBOLIC)
endforeach()
file(WRITE ${BIOS_MODULE_TOOLCHAIN}/compiler.txt "${CMAKE_C_COMPILER}\n")

set(copies
  "${CMAKE_CURRENT_LIST_DIR}/bios_module_build.py=bios_module_build.py"
  "${PROJECT_SOURCE_DIR}/guest/bios/bios_dispatch_file.py=bios_dispatch_file.py")
foreach(header IN ITEMS runtime/core/cpu_state.h generated/psx_runtime_merge.h
    runtime/core/bios_image.h runtime/core/dispatch_entry.h overlays/overlay_library_runtime.h
    runtime/dispatch/overlay_abi.h runtime/dispatch/library_runtime.h runtime/dispatch/bios_backend.h
    runtime/dispatch/bios_dispatch_image.h runtime/dispatch/bios_dispatch_loop.h
    runtime/dispatch/bios_module_abi.h runtime/dispatch/bios_module_runtime.h)
  list(APPEND copies "${PROJECT_SOURCE_DIR}/${header}=include/${header}")
endforeach()
set(outputs)
foreach(copy IN LISTS copies)
  string(REPLACE "=" ";" pair "${copy}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(
    OUTPUT ${BIOS_MODULE_TOOLCHAIN}/${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${BIOS_MODULE_TOOLCHAIN}/${to}
    DEPENDS ${from}
    VERBATIM)
  list(APPEND outputs ${BIOS_MODULE_TOOLCHAIN}/${to})
endforeach()
add_custom_target(bios_module_toolchain ALL DEPENDS ${outputs} bx-translate)
