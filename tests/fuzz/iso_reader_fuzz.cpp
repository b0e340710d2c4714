// libFuzzer target: a disc image (raw or 2,048-byte sectors) read through the
// image reader and its ISO 9660 directories.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "runtime/disc/iso_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = (fuzz_scratch::folder("iso_reader") / "image.bin").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    PS1::ISOReader r;
    if (r.Open(path)) {
        std::vector<uint8_t> buf(1 << 16);
        for (const auto& e : r.ListFiles("")) {
            // Directories are listed one level down, then also passed to ReadFile like plain
            // files, with the buffer size as the limit.
            if (e.is_directory) r.ListFiles(e.name);
            r.ReadFile(e.name, buf.data(), buf.size());
        }
        PS1::ISOFileEntry e;
        r.FindFile("SYSTEM.CNF", e);
        r.FindFile("A/B", e);
        uint8_t q[12];
        bool valid;
        // The sector count is one past the last LBA: an image of 20 sectors is asked for sector
        // 20.
        r.ReadSubChannelQ(r.GetSectorCount(), q, &valid);
        // The 64 KiB buffer is reused here, well above the 2352 bytes of a raw sector.
        r.ReadRawSector(0, buf.data());
    }
    std::remove(path.c_str());
    return 0;
}
