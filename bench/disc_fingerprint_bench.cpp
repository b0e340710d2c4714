// The disc fingerprint at start-up: hashing the whole image, against the
// answer kept from an earlier start for the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/disc_fingerprint_cache.h"
#include "mods/mod_image_hash.h"

namespace {

constexpr size_t kImageBytes = size_t(16000) * 2352;  // about 36 MiB

// An image and a cache folder beside it; removed at exit.
struct Image {
    std::filesystem::path dir, path;
    Image() {
        char tmpl[] = "/tmp/bx-fingerprint-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir / "bench.bin";
        std::vector<char> bytes(kImageBytes);
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char((i * 7) & 0x7F);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~Image() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Image& image() {
    static Image i;
    return i;
}

void BM_FingerprintHashed(benchmark::State& state) {
    std::string out;
    for (auto _ : state)
        benchmark::DoNotOptimize(BrantovexV4::sha256_file(image().path, out, nullptr));
    state.SetBytesProcessed(int64_t(state.iterations() * kImageBytes));
}
BENCHMARK(BM_FingerprintHashed)->Unit(benchmark::kMillisecond);

void BM_FingerprintKept(benchmark::State& state) {
    const std::filesystem::path cache = image().dir / BrantovexV4::kDiscFingerprintCacheName;
    std::string out;
    BrantovexV4::cached_disc_fingerprint(image().path, cache, out);  // the earlier start
    for (auto _ : state)
        benchmark::DoNotOptimize(BrantovexV4::cached_disc_fingerprint(image().path, cache, out));
}
BENCHMARK(BM_FingerprintKept)->Unit(benchmark::kMicrosecond);

}  // namespace
