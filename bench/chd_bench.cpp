// Reading a whole CD image through the CHD layer, sector by sector, as the
// drive does. The image (data track plus audio track, about 61 MB) is made
// once with chdman and kept in the temporary folder.
#include <benchmark/benchmark.h>

#include <cmath>

#include "runtime/disc/chd_image.h"
#include "tests/disc/chd_fixtures.h"

namespace {

using namespace chd_test;

constexpr uint32_t kDataSectors = 20000;
constexpr uint32_t kAudioSectors = 6000;

// Data sectors whose user data is part text, part noise, and audio of mixed
// tones: close to what a game disc holds, so each codec sees realistic input.
Bytes make_bench_bin() {
    Bytes bin;
    bin.reserve(size_t(kDataSectors + kAudioSectors) * kSector);
    const char* words[] = {"SYSTEM.CNF", "BOOT",  "cdrom:", "texture",
                           "model",      "level", "sound",  "0123456789"};
    for (uint32_t i = 0; i < kDataSectors; ++i) {
        const bool form2 = i % 10 == 9;  // streamed XA audio
        Bytes s = make_sector(form2 ? Kind::Mode2Form2 : Kind::Mode2Form1, i, i);
        if (!form2) {
            uint32_t at = 24;
            for (uint32_t k = 0; at < 24 + 1024; ++k) {
                const char* w = words[(i + k * 7) % 8];
                for (const char* c = w; *c && at < 24 + 1024; ++c) s[at++] = uint8_t(*c);
            }
            // Restore EDC and parity over the new user data.
            put_le32(&s[0x818], edc(&s[16], 0x818 - 16));
            chd_cd_ecc_generate(s.data());
        }
        bin.insert(bin.end(), s.begin(), s.end());
    }
    // Tones that drift in pitch, with a little noise, so no two hunks repeat.
    double phase_l = 0, phase_r = 0;
    uint32_t noise = 1;
    for (uint32_t i = 0; i < kAudioSectors; ++i) {
        const double f_l = 220 + 0.05 * i, f_r = 330 + 0.03 * i;
        for (uint32_t n = 0; n < 588; ++n) {
            phase_l += 2 * M_PI * f_l / 44100.0;
            phase_r += 2 * M_PI * f_r / 44100.0;
            noise = noise * 1103515245u + 12345;
            const int dither = int(noise >> 24) - 128;
            const int16_t l =
                int16_t(9000 * std::sin(phase_l) + 2500 * std::sin(3 * phase_l) + dither);
            const int16_t r = int16_t(7000 * std::sin(phase_r) + dither / 2);
            for (int16_t v : {l, r}) {
                bin.push_back(uint8_t(v));
                bin.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
    }
    return bin;
}

std::string bench_image(const std::string& codecs) {
    static const fs::path dir = fs::temp_directory_path() / "brantovex_chd_bench_v2";
    const fs::path chd = dir / ("disc_" + codecs + ".chd");
    if (fs::exists(chd)) return chd.string();
    fs::create_directories(dir);
    if (!fs::exists(dir / "disc.bin")) {
        write_file(dir / "disc.bin", make_bench_bin());
        char cue[256];
        const uint32_t a = kDataSectors;
        std::snprintf(cue, sizeof cue,
                      "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 %02u:%02u:%02u\n",
                      a / 4500, a / 75 % 60, a % 75);
        std::ofstream(dir / "disc.cue") << cue;
    }
    const fs::path tmp = dir / "making.chd";
    if (!run({"chdman", "createcd", "-f", "-i", (dir / "disc.cue").string(), "-o", tmp.string(),
              "-c", codecs}))
        return "";
    fs::rename(tmp, chd);
    return chd.string();
}

void BM_ReadWholeDisc(benchmark::State& st, const char* codecs) {
    const std::string path = bench_image(codecs);
    if (path.empty()) {
        st.SkipWithError("chdman could not make the image");
        return;
    }
    std::vector<PS1::CHDTrack> tracks;
    auto chd = PS1::open_chd(path, tracks);
    if (!chd) {
        st.SkipWithError("open failed");
        return;
    }
    uint8_t sector[kSector];
    for (auto _ : st) {
        for (uint32_t lba = 0; lba < chd->total_sectors; ++lba) {
            if (!PS1::read_chd_raw(*chd, lba, sector, nullptr)) {
                st.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(sector);
        }
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * chd->total_sectors * kSector);
    st.counters["sectors"] = chd->total_sectors;
}

// The reference: chdman extracting the same image to a .bin/.cue pair (in
// the temporary folder, so mostly decompression and page-cache writes).
void BM_ChdmanExtractWholeDisc(benchmark::State& st, const char* codecs) {
    const std::string path = bench_image(codecs);
    if (path.empty()) {
        st.SkipWithError("chdman could not make the image");
        return;
    }
    const fs::path out = fs::path(path).parent_path() / "extracted";
    uint64_t sectors = 0;
    for (auto _ : st) {
        if (!run({"chdman", "extractcd", "-f", "-i", path, "-o", (out.string() + ".cue"), "-ob",
                  (out.string() + ".bin")})) {
            st.SkipWithError("chdman extractcd failed");
            return;
        }
        sectors = fs::file_size(out.string() + ".bin") / kSector;
    }
    fs::remove(out.string() + ".bin");
    fs::remove(out.string() + ".cue");
    st.SetBytesProcessed(int64_t(st.iterations() * sectors * kSector));
}

// chdman runs as a child process, so every case is timed by the wall clock:
// the reader's and chdman's byte rates then measure the same thing.
BENCHMARK_CAPTURE(BM_ReadWholeDisc, default_cdlz_cdzl_cdfl, "cdlz,cdzl,cdfl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ChdmanExtractWholeDisc, default_cdlz_cdzl_cdfl, "cdlz,cdzl,cdfl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadWholeDisc, cdzl_cdfl, "cdzl,cdfl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadWholeDisc, uncompressed, "none")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
