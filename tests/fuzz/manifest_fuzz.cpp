// manifest.toml from arbitrary bytes: the reader returns true, or false with
// one refusal; it never crashes, throws or reads out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "mods/mod_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = (fuzz_scratch::folder("manifest") / "manifest.toml").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    BrantovexV4::ModPackage package;
    std::string error;
    if (!BrantovexV4::ModPackageManager::read_manifest(path, package, &error) && error.empty())
        __builtin_trap();  // a refusal always says why
    return 0;
}
