# Guest (MIPS R3000) programs, built from source with Debian's mipsel cross
# tool chain and packed into PS-X EXE or raw ROM images by bx-exepack.

find_program(GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(GUEST_READELF mipsel-linux-gnu-readelf REQUIRED)
find_program(GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)

set(GUEST_CFLAGS
  -march=r3000 -msoft-float -mno-abicalls -fno-pic -G0 -ffreestanding
  -nostdlib -static -no-pie -O2 -Wall -Wextra -fno-builtin
  -fno-asynchronous-unwind-tables)
set(GUEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/guest)
set(GUEST_COMMON_DIR ${CMAKE_SOURCE_DIR}/guest/common)

# brantovex_guest_program(<name> SOURCES ... [LINK_ADDRESS addr] [ROM | RAW]
#                         [STACK addr] [NO_CRT0] [INCLUDES dir...]
#                         [FLAGS flag...] [DEPENDS file...])
# Builds build/guest/<name>.elf and packs it into build/guest/<name>.exe,
# into build/guest/<name>.bin (a 512 KiB ROM image) with ROM, or into
# build/guest/<name>.raw (the loadable bytes from the link address, for
# another program to embed) with RAW. FLAGS are added to the compiler's;
# DEPENDS names files the build reads besides the sources (embedded images).
# Defines the target guest_<name> and sets GUEST_<name>_ELF and
# GUEST_<name>_IMAGE in the caller's scope.
function(brantovex_guest_program name)
  cmake_parse_arguments(ARG "ROM;RAW;NO_CRT0" "LINK_ADDRESS;STACK" "SOURCES;INCLUDES;FLAGS;DEPENDS"
                        ${ARGN})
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
  set(header_globs ${GUEST_COMMON_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(i ${ARG_INCLUDES})
    get_filename_component(abs ${i} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND incs -I${abs})
    list(APPEND header_globs ${abs}/*.h)
  endforeach()
  file(GLOB common_headers ${header_globs})

  set(elf ${GUEST_OUTPUT_DIR}/${name}.elf)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GUEST_OUTPUT_DIR}
    COMMAND ${GUEST_CC} ${GUEST_CFLAGS} ${ARG_FLAGS} ${incs}
            -T ${GUEST_COMMON_DIR}/guest.ld
            -Wl,--defsym=__link_address=${ARG_LINK_ADDRESS}
            -Wl,--no-warn-rwx-segments -Wl,--build-id=none
            ${srcs} -lgcc -o ${elf}
    DEPENDS ${srcs} ${common_headers} ${GUEST_COMMON_DIR}/guest.ld ${ARG_DEPENDS}
    COMMENT "Guest program ${name}"
    VERBATIM)

  if(ARG_RAW)
    set(image ${GUEST_OUTPUT_DIR}/${name}.raw)
    set(pack_command ${GUEST_OBJCOPY} -O binary ${elf} ${image})
    set(pack_depends ${elf})
  elseif(ARG_ROM)
    set(image ${GUEST_OUTPUT_DIR}/${name}.bin)
    set(pack_args --rom)
  else()
    set(image ${GUEST_OUTPUT_DIR}/${name}.exe)
    set(pack_args)
    if(ARG_STACK)
      list(APPEND pack_args --stack ${ARG_STACK})
    endif()
  endif()
  if(NOT ARG_RAW)
    set(pack_command bx-exepack ${pack_args} ${elf} ${image})
    set(pack_depends ${elf} bx-exepack)
  endif()
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${pack_command}
    DEPENDS ${pack_depends}
    COMMENT "Packing ${name}"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${image})
  set(GUEST_${name}_ELF ${elf} PARENT_SCOPE)
  set(GUEST_${name}_IMAGE ${image} PARENT_SCOPE)
endfunction()
