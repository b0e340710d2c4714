# The "system pack": a tool-chain pack of the code-generation host made of
# Debian's own programs, so every tool-chain step runs on this machine without
# a downloaded pack. It is the "toolchain" folder of the build tree, which is
# the sample's project root: bin/cmake, bin/clang and bin/ld.lld, a "python"
# folder holding Debian's python3 (linked by its full path, so a python3 put
# first on a developer's PATH is not the one taken) and the pack manifest.
set(pack ${CMAKE_BINARY_DIR}/toolchain)
file(MAKE_DIRECTORY ${pack}/bin ${pack}/python)
foreach(link IN ITEMS "bin/cmake=/usr/bin/cmake" "bin/clang=/usr/bin/clang-14"
                      "bin/ld.lld=/usr/lib/llvm-14/bin/ld.lld" "python/python3=/usr/bin/python3")
  string(REPLACE "=" ";" pair "${link}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  file(REMOVE ${pack}/${name})
  file(CREATE_LINK ${target} ${pack}/${name} SYMBOLIC)
endforeach()
file(WRITE ${pack}/zeltrin-toolchain.json "{\n  \"version\": \"1.0.14\"\n}\n")

# The published-name file the host reads for the product's base name.
file(WRITE ${CMAKE_BINARY_DIR}/brantovex_exe_name-brantovex.txt "brantovex\n")
