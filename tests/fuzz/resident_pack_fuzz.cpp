// libFuzzer target: a resident pack file through the loader, asked for the
// key and file count its own header names so that inputs reach the table
// and blob checks, then read through every accessor.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "mods/resident_pack.h"
#include "mods/resident_pack_file.h"

using namespace BrantovexV4::resident;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = (fuzz_scratch::folder("resident_pack") / "files.pack").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    Digest key{};
    uint32_t files = 0;
    if (size >= 56) {
        std::memcpy(&files, data + 12, 4);
        std::memcpy(key.data(), data + 24, key.size());
    }
    auto pack = load(path, key, files);
    std::remove(path.c_str());
    if (!pack) return 0;

    volatile uint32_t sink = 0;
    const PSXResidentPack* p = pack.get();
    for (uint32_t i = 0; i <= psx_resident_file_count(p); ++i) {
        uint32_t length = 0, stored = 0;
        if (const uint8_t* bytes = psx_resident_file(p, i, &length, &stored)) {
            if (stored) sink = sink + bytes[0] + bytes[stored - 1];
            const uint32_t lba = psx_resident_file_lba(p, i);
            uint32_t file = 0;
            for (uint32_t s : {lba - 1, lba, lba + 1, lba + stored / 2048})
                if (const uint8_t* at = psx_resident_find_lba(p, s, 1, &file)) sink = sink + *at;
        }
    }
    for (uint32_t i = 0; i <= psx_resident_derived_count(p); ++i) {
        uint32_t file = 0, kind = 0, bytes = 0;
        uint8_t tag[16];
        if (const uint8_t* d = psx_resident_derived(p, i, &file, &kind, tag, &bytes))
            if (bytes) sink = sink + d[0] + d[bytes - 1];
    }
    return 0;
}
