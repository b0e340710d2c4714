# Player 1's pad: controller maps, input.ini, sampling into the real SIO,
# gamepad choice and rumble, with SDL's virtual game controllers in place of
# hardware and a fake of the keyboard bindings.
file(GLOB pad_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pad/*_test.cpp)
brantovex_test(pad_tests LABEL host
               SOURCES ${pad_test_sources} ${PROJECT_SOURCE_DIR}/tests/fakes/keybinds_fake.cpp)
# It drives SDL itself (virtual pads, renderer read-back), so it links SDL2.
find_package(SDL2 REQUIRED)
target_link_libraries(pad_tests PRIVATE SDL2::SDL2)
