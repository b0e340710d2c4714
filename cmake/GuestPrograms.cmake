# Guest (MIPS R3000) programs, built from source with Debian's mipsel cross
# tool chain and packed into PS-X EXE or raw ROM images by bx-exepack.

find_program(GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(GUEST_READELF mipsel-linux-gnu-readelf REQUIRED)

set(GUEST_CFLAGS
  -march=r3000 -msoft-float -mno-abicalls -fno-pic -G0 -ffreestanding
  -nostdlib -static -no-pie -O2 -Wall -Wextra -fno-builtin
  -fno-asynchronous-unwind-tables)
set(GUEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/guest)
set(GUEST_COMMON_DIR ${CMAKE_SOURCE_DIR}/guest/common)

# brantovex_guest_program(<name> SOURCES ... [LINK_ADDRESS addr] [ROM]
#                         [STACK addr] [NO_CRT0] [INCLUDES dir...])
# Builds build/guest/<name>.elf and packs it into build/guest/<name>.exe,
# or into build/guest/<name>.bin (a 512 KiB ROM image) with ROM. Defines the
# target guest_<name> and sets GUEST_<name>_ELF and GUEST_<name>_IMAGE in the
# caller's scope.
function(brantovex_guest_program name)
  cmake_parse_arguments(ARG "ROM;NO_CRT0" "LINK_ADDRESS;STACK" "SOURCES;INCLUDES" ${ARGN})
  if(NOT ARG_LINK_ADDRESS)
    if(ARG_ROM)
      set(ARG_LINK_ADDRESS 0xBFC00000)
    else()
      set(ARG_LINK_ADDRESS 0x80010000)
    endif()
  endif()
  set(srcs)
  foreach(s ${ARG_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND srcs ${abs})
  endforeach()
  if(NOT ARG_NO_CRT0)
    list(PREPEND srcs ${GUEST_COMMON_DIR}/crt0.S)
  endif()
  set(incs -I${GUEST_COMMON_DIR})
  foreach(i ${ARG_INCLUDES})
    get_filename_component(abs ${i} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND incs -I${abs})
  endforeach()
  file(GLOB common_headers ${GUEST_COMMON_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.h)

  set(elf ${GUEST_OUTPUT_DIR}/${name}.elf)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GUEST_OUTPUT_DIR}
    COMMAND ${GUEST_CC} ${GUEST_CFLAGS} ${incs}
            -T ${GUEST_COMMON_DIR}/guest.ld
            -Wl,--defsym=__link_address=${ARG_LINK_ADDRESS}
            -Wl,--no-warn-rwx-segments -Wl,--build-id=none
            ${srcs} -lgcc -o ${elf}
    DEPENDS ${srcs} ${common_headers} ${GUEST_COMMON_DIR}/guest.ld
    COMMENT "Guest program ${name}"
    VERBATIM)

  if(ARG_ROM)
    set(image ${GUEST_OUTPUT_DIR}/${name}.bin)
    set(pack_args --rom)
  else()
    set(image ${GUEST_OUTPUT_DIR}/${name}.exe)
    set(pack_args)
    if(ARG_STACK)
      list(APPEND pack_args --stack ${ARG_STACK})
    endif()
  endif()
  add_custom_command(
    OUTPUT ${image}
    COMMAND bx-exepack ${pack_args} ${elf} ${image}
    DEPENDS ${elf} bx-exepack
    COMMENT "Packing ${name}"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${image})
  set(GUEST_${name}_ELF ${elf} PARENT_SCOPE)
  set(GUEST_${name}_IMAGE ${image} PARENT_SCOPE)
endfunction()
