# libFuzzer targets for the disc parsers, built only by clang with
# -DBRANTOVEX_FUZZ=ON (for example in a separate build directory configured
# with CC=clang-14 CXX=clang++-14). The disc sources are compiled into each
# target so the fuzzer sees their coverage. Not run by CTest.
option(BRANTOVEX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(BRANTOVEX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  find_package(fmt REQUIRED)
  file(GLOB disc_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/disc/*.cpp)
  list(FILTER disc_sources EXCLUDE REGEX "iso_reader_c\\.cpp$")  # needs the mod runtime
  foreach(name cue_sheet iso_reader ps1_exe)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${disc_sources})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(fuzz_${name} PRIVATE -g -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE fmt::fmt)
  endforeach()
endif()
