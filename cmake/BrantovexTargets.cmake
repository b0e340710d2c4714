# Helpers shared by every folder of the project.

set(BRANTOVEX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# brantovex_library(<name> [SUBFOLDERS dir...] [SOURCES extra...])
# One static library per source folder, named bx_<name>, built from the
# folder's own C and C++ files and those of the named subfolders (one per
# module of a folder that holds several). Every library sees the source root as its
# include root, so headers are included as "runtime/core/memory.h".
function(brantovex_library name)
  cmake_parse_arguments(ARG "" "" "SUBFOLDERS;SOURCES" ${ARGN})
  set(patterns)
  foreach(dir . ${ARG_SUBFOLDERS})
    foreach(ext c cpp S)
      list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.${ext})
    endforeach()
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  list(APPEND srcs ${ARG_SOURCES})
  set(target bx_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:C,CXX>:${BRANTOVEX_WARNINGS}>)
    target_link_libraries(${target} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
    set_property(GLOBAL APPEND PROPERTY BRANTOVEX_LIBRARIES ${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# brantovex_link_runtime(<target> [TRANSLATED <bx_translated_ library>])
# Links every project library as one group: the runtime's modules call each
# other in both directions (the core calls diagnostics, diagnostics reads the
# core), which a single rescanned group resolves. Translated routines and the
# runtime call each other too, so translated code joins the group.
function(brantovex_link_runtime target)
  cmake_parse_arguments(ARG "" "TRANSLATED" "" ${ARGN})
  get_property(libs GLOBAL PROPERTY BRANTOVEX_LIBRARIES)
  if(ARG_TRANSLATED)
    list(APPEND libs ${ARG_TRANSLATED})
  else()
    # Empty game tables for what the loader reaches (the overlay set-up at
    # start-up); a program that compiles its own copy keeps that one.
    if(NOT TARGET bx_no_game_tables)
      add_library(bx_no_game_tables STATIC ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
      target_include_directories(bx_no_game_tables PRIVATE ${PROJECT_SOURCE_DIR})
    endif()
    list(APPEND libs bx_no_game_tables)
  endif()
  string(REPLACE ";" "," libs_csv "${libs}")
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs_csv}>"
                        Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# brantovex_test(<name> LABEL <label> SOURCES ... [LIBS ...] [NO_RUNTIME])
# A GoogleTest program in build/bin, its cases registered with CTest under
# the subsystem's label (so `ctest -L gpu` runs one subsystem). By default it
# links the whole runtime; NO_RUNTIME with LIBS links only the named
# libraries, for tests that put fakes in place of a neighbour.
function(brantovex_test name)
  cmake_parse_arguments(ARG "NO_RUNTIME" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BRANTOVEX_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}
                             ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_NO_RUNTIME)
    brantovex_link_runtime(${name})
  endif()
  # The named libraries form one rescanned group, so their order never matters.
  set(libs)
  set(other_libs)
  foreach(lib ${ARG_LIBS})
    set(type "")
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND libs ${lib})
    else()
      list(APPEND other_libs ${lib})
    endif()
  endforeach()
  if(libs)
    string(REPLACE ";" "," libs_csv "${libs}")
    target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,${libs_csv}>")
  endif()
  # The C++ library before GoogleTest's archives: the library's string members
  # must not be taken from an inline copy in a project archive listed later,
  # which would pull that archive's neighbours into a test that links few.
  target_link_libraries(${name} PRIVATE ${other_libs} stdc++ GTest::gtest GTest::gtest_main
                        GTest::gmock)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

# brantovex_test_folder(<label>)
# The test folder of one source folder: every *_test.cpp in it forms the
# program <label>_tests, linked with the whole runtime. Programs that need
# fakes in place of a neighbour are defined in *.cmake fragments beside them.
function(brantovex_test_folder label)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(srcs)
    brantovex_test(${label}_tests LABEL ${label} SOURCES ${srcs})
  endif()
  file(GLOB fragments ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT fragments)
  foreach(f ${fragments})
    include(${f})
  endforeach()
endfunction()
