# The drive-side interface against a fake of the mod runtime's disc services.
brantovex_test(disc_drive_tests LABEL disc NO_RUNTIME
  LIBS bx_disc
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/iso_drive_interface.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/mod_runtime_disc_fake.cpp)
