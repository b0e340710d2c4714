// A test tune for the float shadow: three voices playing a sine sample
// with plucked envelopes (instant attack, an exponential decay over about
// 6,000 frames), a note every 5,512 frames, rendered a video frame of audio
// (735 frames) at a time as the frontend does.
#ifndef BRANTOVEX_TESTS_DEVICES_SPU_SHADOW_TUNE_H
#define BRANTOVEX_TESTS_DEVICES_SPU_SHADOW_TUNE_H

#include <math.h>

#include "devices/spu/spu_test_util.h"

namespace spu_test {

constexpr uint32_t kSineBlock = 0x2000;
constexpr int kNoteFrames = 5512;
constexpr int kVideoFrame = 735;
constexpr int kShadowWindow = 65536;

// One period of a sine in one block that loops on itself.
inline void put_sine_block(uint32_t addr) {
    uint8_t* ram = spu_get_ram_ptr();
    uint8_t block[16] = {0x00, 0x07};
    for (int j = 0; j < 28; j++) {
        int n = (int)lround(7.0 * sin(2 * 3.14159265358979 * j / 28));
        block[2 + j / 2] |= (uint8_t)((n & 0xF) << ((j & 1) * 4));
    }
    memcpy(ram + addr, block, 16);
}

struct Tune {
    int frame = 0;
    int next_note = 0;

    Tune() {
        put_sine_block(kSineBlock);
        for (int v = 0; v < 3; v++) {
            voice_reg(v, 0x0, 0x1800);
            voice_reg(v, 0x2, v == 1 ? 0x0C00 : 0x1800);
            voice_reg(v, 0x6, kSineBlock >> 3);
            voice_reg(v, 0x8, 0x00A0);  // attack at once, decay shift 10, sustain level 0
            voice_reg(v, 0xA, 0x1FC0);  // the sustain holds
        }
        reg_write(0x180, 0x3FFF);
        reg_write(0x182, 0x3FFF);
        reg_write(0x1AA, kCtrlOn);
    }

    // Renders `frames` frames in calls of `chunk`, keying on the notes due.
    std::vector<int16_t> play(int frames, int chunk = kVideoFrame) {
        static const uint16_t melody[8] = {0x2A9, 0x2FD, 0x35B, 0x2A9, 0x3FE, 0x35B, 0x47C, 0x3FE};
        std::vector<int16_t> out;
        out.reserve((size_t)frames * 2);
        for (int done = 0; done < frames;) {
            while (next_note * kNoteFrames <= frame) {
                const int v = next_note % 3;
                voice_reg(v, 0x4, melody[next_note % 8]);
                key_on(1u << v);
                next_note++;
            }
            const int n = frames - done < chunk ? frames - done : chunk;
            std::vector<int16_t> part = render(n);
            out.insert(out.end(), part.begin(), part.end());
            done += n;
            frame += n;
        }
        return out;
    }
};

inline SpuShadowInfo shadow_info() {
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    return info;
}

}  // namespace spu_test

#endif
