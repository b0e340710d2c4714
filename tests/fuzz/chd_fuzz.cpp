// libFuzzer target: an arbitrary file opened as a CHD image, its hunks and
// metadata read, and the CD track layout built from it. Built with clang only:
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBRANTOVEX_FUZZ=ON
//   cmake --build build-fuzz --target chd_fuzz
//   build-fuzz/bin/chd_fuzz corpus/   (seed it with a few chdman images)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/disc/chd/chd.h"
#include "runtime/disc/chd_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("chd_fuzz", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    chd_file* chd = nullptr;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd) == CHDERR_NONE) {
        const chd_header* h = chd_get_header(chd);
        std::vector<uint8_t> hunk(h->hunkbytes);
        const uint32_t count = h->hunkcount < 64 ? h->hunkcount : 64;
        for (uint32_t i = 0; i < count; ++i) chd_read(chd, i, hunk.data());
        char text[256];
        uint32_t length = 0;
        for (uint32_t i = 0; i < 4; ++i)
            chd_get_metadata(chd, CHD_CDROM_TRACK_METADATA2_TAG, i, text, sizeof text, &length,
                             nullptr, nullptr);
        chd_close(chd);
    }

    std::vector<PS1::CHDTrack> tracks;
    if (auto state = PS1::open_chd(path, tracks)) {
        uint8_t sector[2352];
        const uint32_t n = state->total_sectors < 256 ? state->total_sectors : 256;
        for (uint32_t lba = 0; lba <= n; ++lba) PS1::read_chd_raw(*state, lba, sector, nullptr);
    }
    return 0;
}
