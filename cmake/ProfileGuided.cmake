# Profile-guided optimisation of the whole build, as the project tool's
# rebuild drives it: BRANTOVEX_PGO "generate" instruments every C and C++
# target, whose runs write their profile data into BRANTOVEX_PGO_DIR; "use"
# builds them with that data. Empty builds plainly.
set(BRANTOVEX_PGO "" CACHE STRING "Profile-guided optimisation: generate, use or empty")
set(BRANTOVEX_PGO_DIR "${CMAKE_BINARY_DIR}/pgo" CACHE PATH "Profile data of the training run")
set(_pgo_langs "$<COMPILE_LANGUAGE:C,CXX>")
if(BRANTOVEX_PGO STREQUAL "generate")
  # Atomic counters: the program's worker threads run instrumented code too.
  add_compile_options("$<${_pgo_langs}:-fprofile-generate;-fprofile-update=atomic;-fprofile-dir=${BRANTOVEX_PGO_DIR}>")
  add_link_options(-fprofile-generate)
elseif(BRANTOVEX_PGO STREQUAL "use")
  # Code the training never reached keeps its usual optimisation.
  add_compile_options("$<${_pgo_langs}:-fprofile-use;-fprofile-partial-training;-fprofile-dir=${BRANTOVEX_PGO_DIR}>")
elseif(NOT BRANTOVEX_PGO STREQUAL "")
  message(FATAL_ERROR "BRANTOVEX_PGO must be generate, use or empty, not ${BRANTOVEX_PGO}")
endif()
