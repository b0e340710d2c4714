# The open BIOS ROM carrying a test executable, booted from 0xBFC00000 through
# the bundled backend's translated routines with the whole runtime.
brantovex_test(openbios_boot_tests LABEL dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios/openbios_boot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bios/openbios_boot_run.cpp
    ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
target_link_libraries(openbios_boot_tests PRIVATE bx_openbios_backend)
target_compile_definitions(openbios_boot_tests PRIVATE
  BX_OPENBIOS_HELLO_ROM="${CMAKE_BINARY_DIR}/guest/openbios_hello.bin"
  BX_OPENBIOS_VBLANK_WAIT_ROM="${CMAKE_BINARY_DIR}/guest/openbios_vblank_wait.bin")
add_dependencies(openbios_boot_tests guest_openbios_hello guest_openbios_vblank_wait)

# The whole road of a user-BIOS module with the real tool chain: a ROM that
# differs from the open BIOS only in one byte of its unused tail (a new CRC-32,
# the same code) is built into a module once, loaded, and boots the hello ROM
# as the bundled backend does.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(BIOS_ROAD_VARIANT ${CMAKE_BINARY_DIR}/guest/openbios_variant.bin)
set(BIOS_ROAD_ROM ${CMAKE_BINARY_DIR}/bin/bios/openbios.bin)
add_custom_command(
  OUTPUT ${BIOS_ROAD_VARIANT}
  COMMAND ${Python3_EXECUTABLE} -c
    "import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[-1] ^= 0x5A; open(sys.argv[2], 'wb').write(d)"
    ${BIOS_ROAD_ROM} ${BIOS_ROAD_VARIANT}
  DEPENDS ${BIOS_ROAD_ROM} openbios_image
  COMMENT "Open BIOS variant for the BIOS module road"
  VERBATIM)
add_custom_target(guest_openbios_variant DEPENDS ${BIOS_ROAD_VARIANT})
brantovex_test(bios_module_road_tests LABEL dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_module/bios_module_road_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bios/openbios_boot_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bios_module/bios_module_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
target_link_libraries(bios_module_road_tests PRIVATE bx_openbios_backend)
target_compile_definitions(bios_module_road_tests PRIVATE
  BX_OPENBIOS_HELLO_ROM="${CMAKE_BINARY_DIR}/guest/openbios_hello.bin"
  BX_BIOS_ROAD_VARIANT="${BIOS_ROAD_VARIANT}"
  BX_BIOS_TOOLCHAIN="${CMAKE_BINARY_DIR}/bin/overlay_toolchain")
add_dependencies(bios_module_road_tests guest_openbios_hello guest_openbios_variant
  bios_module_toolchain)
