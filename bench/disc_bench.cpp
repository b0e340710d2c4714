// Sector reads from a raw image and checksum throughput.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/disc/crc32.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/psx_sha256.h"

namespace {

// The sector benchmarks read one generated image in order through an ISOReader, wrapping at its
// end, while the checksum ones hash a 1 MiB buffer in memory and never touch the file. The image
// is written on the first call to image(), before the timed loops.
constexpr uint32_t kSectors = 4096;

// One raw image shared by the read benchmarks, removed at exit.
struct Image {
    std::string path;
    Image() {
        char tmpl[] = "/tmp/bx-disc-bench-XXXXXX";
        // mkdtemp fills in the X's in place, so the template has to be a writable array.
        path = std::string(mkdtemp(tmpl)) + "/bench.bin";
        std::vector<char> bytes(size_t(kSectors) * 2352);
        // The pattern repeats every 256 bytes and 2352 is not a multiple of that, so neighbouring
        // sectors differ: sector 0 starts with 0, sector 1 with 80.
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(i * 7);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~Image() {
        std::error_code ec;
        // With an error_code a failed removal is not thrown, which would end the program from
        // inside a destructor.
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }
};

const Image& image() {
    static Image img;
    return img;
}

void BM_ReadSector(benchmark::State& state) {
    PS1::ISOReader r;
    if (!r.Open(image().path)) state.SkipWithError("open failed");
    uint8_t buf[2048];
    uint32_t lba = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.ReadSector(lba, buf));
        // After sector 4095 comes 0, so the reads stay inside the image.
        lba = (lba + 1) % kSectors;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadSector);

void BM_ReadRawSector(benchmark::State& state) {
    PS1::ISOReader r;
    if (!r.Open(image().path)) state.SkipWithError("open failed");
    uint8_t buf[2352];
    uint32_t lba = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.ReadRawSector(lba, buf));
        lba = (lba + 1) % kSectors;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadRawSector);

void BM_Crc32_1MiB(benchmark::State& state) {
    std::vector<uint8_t> data(1 << 20);
    // The odd multiplier makes each run of 256 bytes hold every byte value once.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32_1MiB);

void BM_Sha256_1MiB(benchmark::State& state) {
    std::vector<uint8_t> data(1 << 20);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 31);
    uint8_t out[32];
    for (auto _ : state) {
        psx_sha256_compute(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha256_1MiB);

}  // namespace
