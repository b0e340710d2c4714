// Helpers shared by the SPU tests: register access by offset, hand-made
// ADPCM blocks, and fields of the save-state section (the one public view
// of the voices' inner state).
#ifndef BRANTOVEX_TESTS_DEVICES_SPU_TEST_UTIL_H
#define BRANTOVEX_TESTS_DEVICES_SPU_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "fakes/fake_audio_trace.h"
#include "fakes/fake_irq.h"
#include "runtime/core/cycles.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_debug.h"
#include "runtime/devices/spu/spu_shadow.h"

namespace spu_test {

constexpr uint32_t kBase = 0x1F801C00;
constexpr uint16_t kCtrlOn = 0x8000;

inline void reg_write(uint32_t offset, uint32_t value) { spu_write(kBase + offset, value); }
inline uint16_t reg_read(uint32_t offset) { return spu_read(kBase + offset); }

// A block of 28 nibbles (-8..7), the rest of the block zero.
inline void put_block(uint32_t addr, uint8_t header, uint8_t flags,
                      std::initializer_list<int> nibbles = {}) {
    uint8_t* ram = spu_get_ram_ptr();
    uint8_t block[16] = {header, flags};
    int j = 0;
    for (int n : nibbles) {
        block[2 + j / 2] |= (uint8_t)((n & 0xF) << ((j & 1) * 4));
        j++;
    }
    memcpy(ram + addr, block, 16);
}

inline void put_block_all(uint32_t addr, uint8_t header, uint8_t flags, int nibble) {
    uint8_t* ram = spu_get_ram_ptr();
    ram[addr] = header;
    ram[addr + 1] = flags;
    memset(ram + addr + 2, (nibble & 0xF) * 0x11, 14);
}

// Voice registers.
inline void voice_reg(int v, uint32_t r, uint16_t value) { reg_write(v * 16 + r, value); }
inline void key_on(uint32_t mask) {
    reg_write(0x188, mask & 0xFFFF);
    reg_write(0x18A, mask >> 16);
}
inline void key_off(uint32_t mask) {
    reg_write(0x18C, mask & 0xFFFF);
    reg_write(0x18E, mask >> 16);
}

// A voice at start address addr, pitch 0x1000, full volume, instant attack
// and a sustain that never moves.
inline void setup_voice(int v, uint32_t addr, uint16_t pitch = 0x1000) {
    voice_reg(v, 0x0, 0x3FFF);
    voice_reg(v, 0x2, 0x3FFF);
    voice_reg(v, 0x4, pitch);
    voice_reg(v, 0x6, (uint16_t)(addr >> 3));
    voice_reg(v, 0x8, 0x00FF);  // attack rate 0, decay shift 15, sustain level 15
    voice_reg(v, 0xA, 0x1FC0);  // sustain rate 127: never steps
}

inline std::vector<int16_t> render(int frames) {
    std::vector<int16_t> out((size_t)frames * 2);
    spu_render(out.data(), frames);
    return out;
}

// Save-state section view.
struct Section {
    std::vector<uint8_t> bytes;
    Section() : bytes(SPU_SNAPSHOT_BYTES) { EXPECT_EQ(spu_snapshot_write(bytes.data()), 1); }
    uint32_t u32(size_t off) const {
        return bytes[off] | bytes[off + 1] << 8 | bytes[off + 2] << 16 |
               (uint32_t)bytes[off + 3] << 24;
    }
    int16_t i16(size_t off) const { return (int16_t)(bytes[off] | bytes[off + 1] << 8); }
    void put_u32(size_t off, uint32_t v) {
        for (int i = 0; i < 4; i++) bytes[off + i] = (uint8_t)(v >> (8 * i));
    }
    static size_t voice(int v) { return 512 + 106 * (size_t)v; }
    uint32_t active(int v) const { return u32(voice(v)); }
    uint32_t cur_addr(int v) const { return u32(voice(v) + 4); }
    uint32_t repeat_addr(int v) const { return u32(voice(v) + 8); }
    int16_t decoded(int v, int j) const { return i16(voice(v) + 12 + 2 * j); }
    int32_t position(int v) const { return (int32_t)u32(voice(v) + 74); }
    int16_t env_level(int v) const { return i16(voice(v) + 87); }
    uint8_t phase(int v) const { return bytes[voice(v) + 93]; }
    uint16_t noise_lfsr() const { return (uint16_t)i16(3077); }
    uint32_t rev_cur() const { return u32(3083); }
    uint32_t capture_pos() const { return u32(3104); }
};

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The canonical mix unless a test turns the shadow on.
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
        spu_init();
        fake_irq_reset();
        fake_audio_trace_reset();
    }
};

}  // namespace spu_test

#endif
