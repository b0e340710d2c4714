# The BIOS loop's quick road into clean game text, against the dirty-RAM
# dispatch's full road, over a one-routine game table of its own (the
# folder's program holds none).
brantovex_test(game_loop_quick_tests LABEL dispatch
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game_loop_quick/game_loop_quick_test.cpp)
