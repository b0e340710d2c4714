# The open BIOS ROM carrying a test executable, booted from 0xBFC00000 through
# the bundled backend's translated routines with the whole runtime.
brantovex_test(openbios_boot_tests LABEL dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios/openbios_boot_test.cpp
    ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
target_link_libraries(openbios_boot_tests PRIVATE bx_openbios_backend)
target_compile_definitions(openbios_boot_tests PRIVATE
  BX_OPENBIOS_HELLO_ROM="${CMAKE_BINARY_DIR}/guest/openbios_hello.bin")
add_dependencies(openbios_boot_tests guest_openbios_hello)
