# Fails when PROGRAM names, among the libraries it needs at start, one that
# it should open only at its first call: SDL2, FreeType, HarfBuzz, OpenGL.
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed")
endif()
if(NOT dynamic MATCHES "\\(NEEDED\\)")
  message(FATAL_ERROR "${PROGRAM} lists no needed libraries: not a dynamic program?")
endif()
foreach(lib libSDL2 libfreetype libharfbuzz libOpenGL)
  if(dynamic MATCHES "NEEDED[^\n]*${lib}")
    message(FATAL_ERROR "${PROGRAM} links ${lib}, which it should open only when needed")
  endif()
endforeach()
