// A package archive from arbitrary bytes: the end record search, the
// central directory walk and the extraction of each member either succeed
// or refuse with a message; they never crash or read out of bounds.
#include <cstdint>
#include <string>
#include <vector>

#include "mods/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> archive(data, data + size);
    std::vector<BrantovexV4::ZipEntry> entries;
    std::string error;
    if (!BrantovexV4::zip_read_directory(archive, entries, &error)) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    if (entries.size() > BrantovexV4::zip_max_entries) __builtin_trap();
    std::vector<uint8_t> bytes;
    for (const BrantovexV4::ZipEntry& e : entries) {
        // Declared sizes up to the archive cap are legal; the fuzzer keeps to small ones.
        if (e.is_directory || e.uncompressed_size > (1u << 20)) continue;
        error.clear();
        if (BrantovexV4::zip_extract_entry(archive, e, bytes, &error)) {
            if (bytes.size() != e.uncompressed_size) __builtin_trap();
        } else if (error.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
