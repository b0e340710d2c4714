// libFuzzer target: disc identification of outside bytes. The first input
// byte picks what the rest becomes:
//   0: a whole image file (disc.iso);
//   1: a 2,048-byte image with a volume descriptor tag at sector 16, the rest
//      of the input following the tag, so the directory lookup of SYSTEM.CNF
//      and the serial scan see fuzzed records;
//   2: a cue sheet (disc.cue) beside a small raw image and an audio file.
// Whatever the bytes, the identity must keep its shape.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "runtime/disc/disc_identity.h"

namespace {

const std::string& folder() {
    static const std::string dir = [] {
        const std::string d = fuzz_scratch::folder("disc_identity").string();
        std::vector<char> sectors(2352 * 20, 0);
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

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

bool serial_shape(const std::string& s) {
    if (s.empty()) return true;
    if (s.size() != 10 || s[4] != '-') return false;
    for (size_t i = 0; i < 10; i++) {
        if (i == 4) continue;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (i < 4 ? !std::isupper(c) : !std::isdigit(c)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    data++;
    size--;
    // Only this input's files lie beside the chosen one.
    unlink((folder() + (mode == 2 ? "/disc.iso" : "/disc.cue")).c_str());
    std::string chosen;
    if (mode == 0) {
        chosen = folder() + "/disc.iso";
        write_file(chosen, data, size);
    } else if (mode == 1) {
        std::vector<uint8_t> img(std::max<size_t>(32768 + 7 + size, 20 * 2048), 0);
        const uint8_t tag[] = {1, 'C', 'D', '0', '0', '1', 1};
        std::memcpy(img.data() + 32768, tag, sizeof tag);
        if (size) std::memcpy(img.data() + 32768 + 7, data, size);
        chosen = folder() + "/disc.iso";
        write_file(chosen, img.data(), img.size());
    } else {
        // A 99-track sheet is under 8 KiB; longer ones only repeat lines, and
        // each FILE line costs the parser a directory walk. Names stay in
        // this folder: a name in a large folder elsewhere made every input
        // walk it (the cue sheet target fuzzes the paths themselves).
        std::string sheet(reinterpret_cast<const char*>(data), std::min<size_t>(size, 8192));
        std::replace(sheet.begin(), sheet.end(), '/', '_');
        std::replace(sheet.begin(), sheet.end(), '\\', '_');
        chosen = folder() + "/disc.cue";
        write_file(chosen, reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size());
    }

    BrantovexV4::NetplayDiscExpect expect;
    expect.require_cue = true;
    expect.required_tracks = 2;
    BrantovexV4::DiscIdentity id =
        BrantovexV4::identify_disc(chosen, "abcd-12345", 0, true, true, &expect);
    if (!serial_shape(id.boot_serial)) std::abort();
    if (!id.region.empty() && id.region != "NTSC-U" && id.region != "PAL" && id.region != "NTSC-J")
        std::abort();
    if (id.toc_ok != (id.toc_fingerprint.size() == 64) || (id.toc_ok && id.track_count < 1))
        std::abort();
    if (id.iso_header && !id.opened) std::abort();
    if (id.netplay_ok != id.netplay_reason.empty()) std::abort();
    if (id.cue_fallback && id.via_cue) std::abort();
    return 0;
}
