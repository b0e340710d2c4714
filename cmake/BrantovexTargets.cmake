# Helpers shared by every folder of the project.

set(BRANTOVEX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# brantovex_library(<name> [SUBFOLDERS dir...] [SOURCES extra...] [LINKS lib...])
# One static library per source folder, named bx_<name>, built from the
# folder's own C and C++ files and those of the named subfolders (one per
# module of a folder that holds several). Every library sees the source root as its
# include root, so headers are included as "runtime/core/memory.h". LINKS
# names the project libraries it calls (without bx_), all of a lower layer
# or of its own layer in one direction only: what climbs is a row of
# cmake/link_groups.txt instead.
function(brantovex_library name)
  cmake_parse_arguments(ARG "" "" "SUBFOLDERS;SOURCES;LINKS" ${ARGN})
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
  # Link only: every library sees the source root already, and one that
  # includes a third-party header names that package itself.
  foreach(lib IN LISTS ARG_LINKS)
    target_link_libraries(${target} PRIVATE "$<LINK_ONLY:bx_${lib}>")
  endforeach()
endfunction()

# The project static libraries <lib> links directly.
function(_brantovex_direct_links lib out)
  set(deps)
  if(TARGET ${lib})
    get_target_property(links ${lib} LINK_LIBRARIES)
    foreach(dep IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      if(dep MATCHES "^bx_" AND TARGET ${dep})
        get_target_property(type ${dep} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
          list(APPEND deps ${dep})
        endif()
      endif()
    endforeach()
  endif()
  set(${out} ${deps} PARENT_SCOPE)
endfunction()

# Libraries reached from <start> in <closure> over the declared links and,
# both ways, the rows of cmake/link_groups.txt; REVERSE walks the edges
# backwards.
function(_brantovex_reach out start closure rows mode)
  set(seen)
  set(todo ${start})
  while(todo)
    list(POP_FRONT todo lib)
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    set(next)
    if(mode STREQUAL "REVERSE")
      foreach(other IN LISTS closure)
        _brantovex_direct_links(${other} deps)
        if(lib IN_LIST deps)
          list(APPEND next ${other})
        endif()
      endforeach()
    else()
      _brantovex_direct_links(${lib} next)
    endif()
    foreach(row IN LISTS rows)
      string(REPLACE ">" ";" ends "${row}")
      list(GET ends 0 a)
      list(GET ends 1 b)
      if(a STREQUAL lib)
        list(APPEND next ${b})
      elseif(b STREQUAL lib)
        list(APPEND next ${a})
      endif()
    endforeach()
    foreach(n IN LISTS next)
      if(n IN_LIST closure)
        list(APPEND todo ${n})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# brantovex_link(<target> [TRANSLATED <library>] LIBS <library>...)
# Links the named libraries, which bring their declared links along. Where
# the libraries reached hold both ends of a row of cmake/link_groups.txt,
# those two and every library linking between them form one rescanned
# group, so their order never matters; a row with an end the target does
# not link (a fake stands in) needs no group.
function(brantovex_link target)
  cmake_parse_arguments(ARG "" "TRANSLATED" "LIBS" ${ARGN})
  # The translated library may be defined later in the tree: it is a static
  # library of brantovex_translate().
  set(roots ${ARG_TRANSLATED})
  set(other_libs)
  foreach(lib IN LISTS ARG_LIBS)
    set(type "")
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND roots ${lib})
    else()
      list(APPEND other_libs ${lib})
    endif()
  endforeach()
  # Every library reached by declared links.
  set(closure)
  set(todo ${roots})
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT lib IN_LIST closure)
      list(APPEND closure ${lib})
      _brantovex_direct_links(${lib} deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  # The rows with both ends linked here.
  file(STRINGS ${BRANTOVEX_LINK_GROUPS} lines REGEX "^[a-z_]+ +[a-z_]+")
  set(rows)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([a-z_]+) +([a-z_]+)" pair "${line}")
    set(ends bx_${CMAKE_MATCH_1} bx_${CMAKE_MATCH_2})
    list(TRANSFORM ends REPLACE "^bx_translated$" "${ARG_TRANSLATED}")
    list(GET ends 0 a)
    list(GET ends 1 b)
    if(a IN_LIST closure AND b IN_LIST closure)
      list(APPEND rows "${a}>${b}")
    endif()
  endforeach()
  # Each row's libraries and those between them: what reaches a row's end
  # and is reached from it.
  set(grouped)
  foreach(row IN LISTS rows)
    string(REPLACE ">" ";" ends "${row}")
    list(GET ends 0 seed)
    if(seed IN_LIST grouped)
      continue()
    endif()
    _brantovex_reach(down ${seed} "${closure}" "${rows}" FORWARD)
    _brantovex_reach(up ${seed} "${closure}" "${rows}" REVERSE)
    set(group)
    foreach(lib IN LISTS closure)
      if(lib IN_LIST down AND lib IN_LIST up)
        list(APPEND group ${lib})
      endif()
    endforeach()
    list(APPEND grouped ${group})
    # The target compiles with what the libraries it names bring, as
    # without the group: the others in it are link only.
    set(items)
    foreach(lib IN LISTS group)
      if(lib IN_LIST roots)
        list(APPEND items ${lib})
      else()
        list(APPEND items "$<LINK_ONLY:${lib}>")
      endif()
    endforeach()
    string(REPLACE ";" "," csv "${items}")
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${csv}>")
  endforeach()
  foreach(lib IN LISTS roots)
    if(NOT lib IN_LIST grouped)
      target_link_libraries(${target} PRIVATE ${lib})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${other_libs})
endfunction()

set(BRANTOVEX_LINK_GROUPS ${CMAKE_CURRENT_LIST_DIR}/link_groups.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${BRANTOVEX_LINK_GROUPS})

# brantovex_write_links(<file>)
# Writes each library's declared links, one library a line, for
# scripts/link_layers.py to hold against the references its archive makes.
function(brantovex_write_links file)
  get_property(libs GLOBAL PROPERTY BRANTOVEX_LIBRARIES)
  set(text "")
  foreach(lib IN LISTS libs)
    _brantovex_direct_links(${lib} deps)
    list(TRANSFORM deps REPLACE "^bx_" "")
    string(REPLACE ";" " " deps "${deps}")
    string(REGEX REPLACE "^bx_" "" name ${lib})
    string(APPEND text "${name}: ${deps}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
endfunction()

# brantovex_link_runtime(<target> [TRANSLATED <bx_translated_ library>])
# Links every project library, each bringing its declared links, with the
# groups cmake/link_groups.txt asks for. Translated routines and the run loop
# call each other, so translated code (or, without any, empty game tables)
# joins the group of the core and dispatch.
function(brantovex_link_runtime target)
  cmake_parse_arguments(ARG "" "TRANSLATED" "" ${ARGN})
  get_property(libs GLOBAL PROPERTY BRANTOVEX_LIBRARIES)
  set(translated ${ARG_TRANSLATED})
  if(NOT translated)
    # Empty game tables for what the loader reaches (the overlay set-up at
    # start-up); a program that compiles its own copy keeps that one.
    if(NOT TARGET bx_no_game_tables)
      add_library(bx_no_game_tables STATIC ${PROJECT_SOURCE_DIR}/tools/runner/no_game_tables.c)
      target_include_directories(bx_no_game_tables PRIVATE ${PROJECT_SOURCE_DIR})
    endif()
    set(translated bx_no_game_tables)
  endif()
  brantovex_link(${target} TRANSLATED ${translated} LIBS ${libs})
  target_link_libraries(${target} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# brantovex_test(<name> LABEL <label> SOURCES ... [LIBS ...] [NO_RUNTIME])
# A GoogleTest program in build/bin, its cases registered with CTest under
# the subsystem's label (so `ctest -L gpu` runs one subsystem). By default it
# links the whole runtime; NO_RUNTIME with LIBS links only the named
# libraries and their declared links (brantovex_link), for tests that put
# fakes in place of a neighbour: a fake is an object of the test, so it comes
# before any library that could answer for it.
function(brantovex_test name)
  cmake_parse_arguments(ARG "NO_RUNTIME" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BRANTOVEX_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}
                             ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_NO_RUNTIME)
    # The runtime's groups hold every project library already.
    brantovex_link_runtime(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  else()
    brantovex_link(${name} LIBS ${ARG_LIBS})
  endif()
  # The C++ library before GoogleTest's archives: the library's string members
  # must not be taken from an inline copy in a project archive listed later,
  # which would pull that archive's neighbours into a test that links few.
  target_link_libraries(${name} PRIVATE stdc++ GTest::gtest GTest::gtest_main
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
