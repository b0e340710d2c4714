// Inflating one 50 MB archive member: our decoder against zlib on the same
// raw stream. The member mixes text-like runs (dynamic codes, short and far
// back-references) with stretches of noise, as texture packs do.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "mods/deflate_decode.h"

namespace {

// Both benchmarks inflate the same stream, which zlib compresses once from generated bytes when
// member() is first called, ahead of the timed loops. Each pass decodes the whole stream, and the
// rates count inflated bytes, so the two results compare directly.
constexpr size_t kMember = 50u * 1000u * 1000u;

struct Member {
    std::vector<uint8_t> data, stream;
};

const Member& member() {
    static const Member m = [] {
        Member out;
        std::mt19937 rng(11);
        static const char* words[] = {"texture ", "bank ",  "palette ", "sector ",
                                      "overlay ", "0x8010", "\n",       "{ x = 12, y = 40 }"};
        out.data.reserve(kMember);
        while (out.data.size() < kMember) {
            // One draw in 16 adds 512 noise bytes while a word averages about 7.6, so roughly four
            // fifths of the member is noise by size: 32 bytes per draw against about 7.
            if (rng() % 16 == 0) {
                for (int i = 0; i < 512; i++) out.data.push_back(uint8_t(rng()));
            } else {
                const char* w = words[rng() % 8];
                out.data.insert(out.data.end(), w, w + std::strlen(w));
            }
        }
        // The last append can overshoot by up to 511 bytes, and both decoders are told to expect
        // exactly kMember.
        out.data.resize(kMember);
        uLongf size = compressBound(uLong(kMember));
        out.stream.resize(size);
        z_stream s{};
        // Negative window bits give raw deflate, with a 32 KiB window and no zlib header or
        // checksum; BM_InflateZlib has to pass the same -15.
        deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        s.next_in = out.data.data();
        s.avail_in = uInt(kMember);
        s.next_out = out.stream.data();
        s.avail_out = uInt(out.stream.size());
        deflate(&s, Z_FINISH);
        out.stream.resize(s.total_out);
        deflateEnd(&s);
        return out;
    }();
    return m;
}

void BM_InflateOurs(benchmark::State& state) {
    const Member& m = member();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!BrantovexV4::deflate_inflate(m.stream.data(), m.stream.size(), kMember, out))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Compared after the loop, so the check covers the last pass's output and adds no measured
    // time.
    if (out != m.data) state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMember));
    state.counters["stream_MB"] = double(m.stream.size()) / 1e6;
}
BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMillisecond);

void BM_InflateZlib(benchmark::State& state) {
    const Member& m = member();
    std::vector<uint8_t> out(kMember);
    for (auto _ : state) {
        // The state is built anew for each pass, so zlib's set-up and tear-down are timed too.
        z_stream s{};
        inflateInit2(&s, -15);
        s.next_in = const_cast<Bytef*>(m.stream.data());
        s.avail_in = uInt(m.stream.size());
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMember));
}
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

}  // namespace
