// The SPU's output as a WAV file: the mix is rendered as the guest clock
// runs (the SPU is not clocked by guest cycles), so the file lines up with
// guest time the same way in every run of the same program.
#include <cstdio>
#include <vector>

#include "runtime/devices/spu/spu.h"
#include "tools/runner/runner.h"

namespace runner {

namespace {

constexpr uint64_t kCyclesPerSecond = 33868800;
constexpr uint64_t kRate = 44100;

std::vector<int16_t> s_frames;  // left, right interleaved
uint64_t s_rendered = 0;

void put(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) std::fputc(int(v >> (8 * i) & 0xFF), f);
}

}  // namespace

void wav_catch_up(uint64_t guest_cycles) {
    const uint64_t due = guest_cycles * kRate / kCyclesPerSecond;
    if (due <= s_rendered) return;
    const size_t at = s_frames.size();
    s_frames.resize(at + size_t(due - s_rendered) * 2);
    spu_render(s_frames.data() + at, int(due - s_rendered));
    s_rendered = due;
}

bool write_wav(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const uint32_t bytes = uint32_t(s_frames.size() * 2);
    std::fputs("RIFF", f);
    put(f, 36 + bytes, 4);
    std::fputs("WAVEfmt ", f);
    put(f, 16, 4);
    put(f, 1, 2);  // PCM
    put(f, 2, 2);  // stereo
    put(f, uint32_t(kRate), 4);
    put(f, uint32_t(kRate * 4), 4);
    put(f, 4, 2);
    put(f, 16, 2);
    std::fputs("data", f);
    put(f, bytes, 4);
    for (int16_t s : s_frames) put(f, uint16_t(s), 2);
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    return std::fclose(f) == 0 && ok;
}

}  // namespace runner
