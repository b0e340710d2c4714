// libFuzzer target: cue sheet text, parsed alone and then laid out by the
// image reader over two small track files. The span map must stay ascending
// and contiguous from LBA 0 whatever the sheet says.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/iso_reader.h"

namespace {

const std::string& folder() {
    static const std::string dir = [] {
        const std::string d = fuzz_scratch::folder("cue_sheet").string();
        std::vector<char> sectors(2352 * 10, 1);
        for (const char* name : {"/g.bin", "/a.bin"}) {
            FILE* f = std::fopen((d + name).c_str(), "wb");
            if (!f) std::abort();
            std::fwrite(sectors.data(), 1, sectors.size(), f);
            std::fclose(f);
        }
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    BrantovexV4::CueSheet sheet = BrantovexV4::parse_cue_text(in, folder());
    (void)sheet.usable();
    (void)sheet.data_file_index();

    std::string cue = folder() + "/disc.cue";
    FILE* f = std::fopen(cue.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    PS1::ISOReader r;
    if (r.Open(cue)) {
        uint64_t next = 0;
        for (const auto& s : r.Spans()) {
            if (s.start_lba != next || s.sector_count == 0) std::abort();
            next += s.sector_count;
        }
        if (next != r.GetSectorCount()) std::abort();
        uint8_t buf[2352], q[12];
        bool valid;
        for (uint32_t lba : {0u, 1u, 9u, 150u, r.GetSectorCount() - 1}) {
            r.ReadSector(lba, buf);
            r.ReadRawSector(lba, buf);
            r.ReadSubChannelQ(lba, q, &valid);
        }
    }
    return 0;
}
