# The admit barrier and the present-timing samples of network play, with a
# scripted session in place of the inactive session layer.
brantovex_test(netplay_barrier_tests LABEL netplay
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netplay/netplay_barrier_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/netplay_session_fake.cpp)
