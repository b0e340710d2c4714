# libFuzzer target for disc identification (path resolution, volume
# descriptor, SYSTEM.CNF and serial scan), built like the other disc parser
# targets in fuzz.cmake: clang only, with -DBRANTOVEX_FUZZ=ON. Not run by
# CTest.
if(BRANTOVEX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  find_package(fmt REQUIRED)
  file(GLOB identity_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/disc/*.cpp)
  list(FILTER identity_sources EXCLUDE REGEX "iso_reader_c\\.cpp$")  # needs the mod runtime
  add_executable(fuzz_disc_identity ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/disc_identity_fuzz.cpp ${identity_sources})
  target_include_directories(fuzz_disc_identity PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_disc_identity PRIVATE -g -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_disc_identity PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_disc_identity PRIVATE fmt::fmt)
endif()
