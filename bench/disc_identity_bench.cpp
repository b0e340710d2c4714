// Disc identification of a raw image: the 16 MiB serial scan alone, and
// with the streamed CRC-32 of the whole file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/disc/disc_identity.h"

namespace {

constexpr uint32_t kSectors = 16000;  // about 36 MiB

// A raw image with a volume descriptor at sector 16 and its only boot line
// near the end of the scanned window; removed at exit.
struct Image {
    std::string path;
    Image() {
        char tmpl[] = "/tmp/bx-identity-bench-XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/bench.bin";
        std::vector<char> bytes(size_t(kSectors) * 2352);
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char((i * 7) & 0x7F);
        const char pvd[] = {1, 'C', 'D', '0', '0', '1', 1};
        std::memcpy(bytes.data() + 16 * 2352 + 24, pvd, sizeof pvd);
        const char boot[] = "BOOT = cdrom:\\SLES_123.45;1";
        std::memcpy(bytes.data() + (16u << 20) - 100, boot, sizeof boot - 1);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~Image() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }
};

const Image& image() {
    static Image img;
    return img;
}

void BM_IdentifyDisc(benchmark::State& state) {
    const bool crc = state.range(0) != 0;
    for (auto _ : state) {
        BrantovexV4::DiscIdentity id =
            BrantovexV4::identify_disc(image().path, "SLES-12345", 0, crc, crc, nullptr);
        if (id.boot_serial != "SLES-12345") state.SkipWithError("serial not found");
        benchmark::DoNotOptimize(id.crc32);
    }
    const int64_t bytes = crc ? int64_t(kSectors) * 2352 + (16 << 20) : (16 << 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_IdentifyDisc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
