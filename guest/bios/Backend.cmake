# The bundled backend: the open BIOS translated at build time. The kernel and
# the shell are translated for the RAM addresses they run at, the start-up
# code from the ROM by what the reset reaches; bios_dispatch_file.py joins
# their records into one dispatch table and writes the image descriptor from
# the built ROM. Programs link bx_openbios_backend (object libraries, so the
# backend is linked even though the registry refers to it only weakly).
set(BIOS_GEN ${CMAKE_BINARY_DIR}/generated/openbios)
set(BIOS_PARTS kernel shell start)
brantovex_translate(openbios_kernel IMAGE ${GUEST_openbios_kernel_IMAGE} BASE 0x80000500
  DEPENDS guest_openbios_kernel NO_DISPATCH OBJECT PARTS 2
  RECORDS ${BIOS_GEN}/kernel.records
  ARGS --seed 0x80000500 --prefix OpenBIOS_func_ --physical-names --cont-entries)
brantovex_translate(openbios_shell IMAGE ${GUEST_openbios_shell_IMAGE} BASE 0x80030000
  DEPENDS guest_openbios_shell NO_DISPATCH OBJECT PARTS 1
  RECORDS ${BIOS_GEN}/shell.records
  ARGS --seed 0x80030000 --prefix OpenBIOS_func_ --physical-names --cont-entries)
brantovex_translate(openbios_start IMAGE ${GUEST_openbios_IMAGE} BASE 0xBFC00000
  DEPENDS guest_openbios NO_DISPATCH OBJECT PARTS 1 DISCOVERY reachable
  RECORDS ${BIOS_GEN}/start.records
  ARGS --seed 0xBFC00000 --seed 0xBFC00180 --prefix OpenBIOS_func_ --physical-names
       --cont-entries)

set(BIOS_DISPATCH_C ${BIOS_GEN}/openbios_dispatch.c)
set(includes)
foreach(p ${BIOS_PARTS})
  list(APPEND includes --include openbios_${p}_decls.h)
endforeach()
add_custom_command(
  OUTPUT ${BIOS_DISPATCH_C}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/bios_dispatch_file.py
          --rom ${GUEST_openbios_IMAGE} --rom-elf ${GUEST_OUTPUT_DIR}/openbios.elf
          --readelf ${GUEST_READELF}
          --kernel ${BIOS_GEN}/kernel.records --shell ${BIOS_GEN}/shell.records
          --start ${BIOS_GEN}/start.records ${includes} --out ${BIOS_DISPATCH_C}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bios_dispatch_file.py ${GUEST_openbios_IMAGE}
          ${BIOS_GEN}/kernel.records ${BIOS_GEN}/shell.records ${BIOS_GEN}/start.records
  COMMENT "Dispatch file of the bundled open BIOS"
  VERBATIM)
add_library(bx_openbios_backend OBJECT ${BIOS_DISPATCH_C})
target_include_directories(bx_openbios_backend PUBLIC ${PROJECT_SOURCE_DIR})
foreach(p ${BIOS_PARTS})
  target_include_directories(bx_openbios_backend PRIVATE ${CMAKE_BINARY_DIR}/generated/openbios_${p})
  target_sources(bx_openbios_backend INTERFACE $<TARGET_OBJECTS:bx_translated_openbios_${p}>)
endforeach()
target_compile_options(bx_openbios_backend PRIVATE -std=c11 -Wall -Wextra -Wpedantic -Werror)
