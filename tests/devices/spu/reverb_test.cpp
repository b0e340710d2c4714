// The reverb unit: silence, a tail after an input, the work-area bounds,
// the master enable, and the half-rate input rule.
#include <algorithm>

#include "devices/spu/spu_test_util.h"

namespace spu_test {
namespace {

constexpr uint16_t kCtrlReverb = 0x0080;
constexpr uint16_t kCtrlCdWet = 0x0005;  // CD audio on, and into the reverb

// A hand-made set of reverb registers (delays and addresses in 8-byte
// units). Each line's read taps sit just below its write address, so every
// tap reads the line it belongs to; the gains keep every loop below 1.
void configure_reverb(uint16_t base_units) {
    const uint16_t regs[32] = {
        0x0080, 0x0060,                  // all-pass delays
        0x7000,                          // reflection gain
        0x5000, 0xC000, 0x3000, 0x2000,  // comb gains
        0xB000,                          // wall gain
        0x5800, 0x5000,                  // all-pass gains
        0x0400, 0x0800,                  // same-side lines
        0x03C0, 0x07C0, 0x03A0, 0x07A0,  // comb 1, 2 taps
        0x0380, 0x0780,                  // same-side sources
        0x0C00, 0x1000,                  // cross-side lines
        0x0BC0, 0x0FC0, 0x0BA0, 0x0FA0,  // comb 3, 4 taps
        0x0B80, 0x0F80,                  // cross-side sources
        0x1400, 0x1800, 0x1C00, 0x2000,  // all-pass lines
        0x7FFF, 0x7FFF,                  // input gains
    };
    for (int i = 0; i < 32; i++) reg_write(0x1C0 + 2 * i, regs[i]);
    reg_write(0x184, 0x6000);
    reg_write(0x186, 0x6000);
    reg_write(0x1A2, base_units);
    reg_write(0x180, 0x3FFF);
    reg_write(0x182, 0x3FFF);
}

std::vector<int16_t> cd_tone(int frames, int amplitude) {
    std::vector<int16_t> f((size_t)frames * 2);
    for (int i = 0; i < frames; i++)
        f[2 * i] = f[2 * i + 1] = (int16_t)((i % 50 < 25) ? amplitude : -amplitude);
    return f;
}

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return false;
    return true;
}

TEST_F(SpuTest, SilenceInGivesSilenceOut) {
    configure_reverb(0x7000);
    reg_write(0x1AA, kCtrlOn | kCtrlReverb | kCtrlCdWet);
    auto out = render(20000);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    EXPECT_TRUE(all_zero(spu_get_ram(), SPU_RAM_BYTES));
}

TEST_F(SpuTest, InputLeavesATailThatDecays) {
    configure_reverb(0x7000);
    reg_write(0x1AA, kCtrlOn | kCtrlReverb | kCtrlCdWet);
    reg_write(0x1B0, 0x7FFF);
    reg_write(0x1B2, 0x7FFF);
    auto tone = cd_tone(2000, 12000);
    spu_cd_audio_push(tone.data(), 2000);
    render(2000);
    // The CD ring is empty from here on: whatever sounds is the reverb.
    auto tail = render(44100);
    auto energy = [&](int from, int to) {
        double e = 0;
        for (int i = from; i < to; i++) e += (double)tail[2 * i] * tail[2 * i];
        return e;
    };
    EXPECT_GT(energy(0, 4000), 0.0);
    EXPECT_LT(energy(40000, 44000), energy(0, 4000));
}

TEST_F(SpuTest, AllAccessesStayInsideAnEightByteWorkArea) {
    uint8_t* ram = spu_get_ram_ptr();
    memset(ram + 0x1000, 0x5A, 0x7FFF8 - 0x1000);
    configure_reverb(0xFFFF);  // base 0x7FFF8
    reg_write(0x1AA, kCtrlOn | kCtrlReverb | kCtrlCdWet);
    reg_write(0x1B0, 0x7FFF);
    reg_write(0x1B2, 0x7FFF);
    auto tone = cd_tone(1000, 20000);
    spu_cd_audio_push(tone.data(), 1000);
    for (int f = 0; f < 1000; f++) {
        render(1);
        uint32_t cur = Section().rev_cur();
        ASSERT_GE(cur, 0x7FFF8u);
        ASSERT_LE(cur, 0x7FFFEu);
    }
    for (uint32_t a = 0x1000; a < 0x7FFF8; a++) ASSERT_EQ(ram[a], 0x5A) << std::hex << a;
    EXPECT_FALSE(all_zero(ram + 0x7FFF8, 8));
}

TEST_F(SpuTest, CurrentAddressNeverFallsBelowTheWorkAreaStart) {
    struct {
        uint32_t restored_cur;
        uint32_t after_one_step;
    } cases[] = {{0x00000, 0x20000}, {0x7FFFE, 0x20000}, {0x20000, 0x20002}, {0x7FFFC, 0x7FFFE}};
    for (auto c : cases) {
        spu_init();
        configure_reverb(0x4000);
        reg_write(0x1AA, kCtrlOn | kCtrlReverb);
        Section s;
        s.put_u32(3083, c.restored_cur);
        ASSERT_EQ(spu_snapshot_read(s.bytes.data(), SPU_SNAPSHOT_BYTES), 1);
        render(2);  // the unit steps on every second frame
        EXPECT_EQ(Section().rev_cur(), c.after_one_step) << std::hex << c.restored_cur;
    }
}

// Output and work area after a tone through the unit, fingerprinted: the
// addressing must keep every sample and every write exactly where it was,
// across the area's wrap, small areas where a tap wraps more than once, a
// current address restored below the start, and an interrupt address on a
// tap.
TEST_F(SpuTest, WrappingTapsKeepTheirSamples) {
    struct {
        uint16_t base_units;
        uint32_t restored_cur;  // 0: as the base write leaves it
        uint16_t apf_delay;     // all-pass delay 1, in 8-byte units
        uint16_t irq_units;     // 0: interrupt off
        uint64_t fingerprint;
    } cases[] = {
        {0x7000, 0, 0x0080, 0, 0x7b8aedc56c69c917ull},
        {0x7000, 0x7FFF0, 0x0080, 0, 0xf0702fe0c4720887ull},
        {0xFF00, 0, 0x0080, 0, 0x286f5d8fed81a11dull},
        {0xFFF0, 0, 0x1000, 0, 0xb14d150d0928ed7full},
        {0x4000, 0x1000, 0x0080, 0, 0x06964d30114608cbull},
        {0x7000, 0, 0x0080, 0x7000 + 0x3C0 + 9, 0x7b8aecc56c69c764ull},
    };
    for (auto c : cases) {
        spu_init();
        fake_irq_reset();
        configure_reverb(c.base_units);
        reg_write(0x1C0, c.apf_delay);
        reg_write(0x1B0, 0x7FFF);
        reg_write(0x1B2, 0x7FFF);
        if (c.restored_cur) {
            Section s;
            s.put_u32(3083, c.restored_cur);
            ASSERT_EQ(spu_snapshot_read(s.bytes.data(), SPU_SNAPSHOT_BYTES), 1);
        }
        uint16_t ctrl = kCtrlOn | kCtrlReverb | kCtrlCdWet;
        if (c.irq_units) {
            reg_write(0x1A4, c.irq_units);
            ctrl |= 0x0040;
        }
        reg_write(0x1AA, ctrl);
        auto tone = cd_tone(3000, 15000);
        spu_cd_audio_push(tone.data(), 3000);
        auto out = render(6000);
        uint64_t h = 0xcbf29ce484222325ull;
        auto mix = [&](uint32_t v) { h = (h ^ v) * 0x100000001b3ull; };
        for (int16_t v : out) mix((uint16_t)v);
        const uint8_t* ram = spu_get_ram();
        for (uint32_t a = 0; a < SPU_RAM_BYTES; a++) mix(ram[a]);
        mix(Section().rev_cur());
        mix((uint32_t)fake_irq_raises().size());
        EXPECT_EQ(h, c.fingerprint) << std::hex << c.base_units << " " << c.restored_cur;
    }
}

TEST_F(SpuTest, MasterEnableOffWritesNothingButReadsStillRaiseTheInterrupt) {
    uint8_t* ram = spu_get_ram_ptr();
    for (uint32_t a = 0x38000; a < SPU_RAM_BYTES; a++) ram[a] = (uint8_t)(a * 7);
    std::vector<uint8_t> work(ram + 0x38000, ram + SPU_RAM_BYTES);
    configure_reverb(0x7000);
    // The same-side source read at the first step: base + 0x380 * 8.
    reg_write(0x1A4, (0x38000 + 0x380 * 8) >> 3);
    reg_write(0x1AA, kCtrlOn | 0x0040 | kCtrlCdWet);
    auto tone = cd_tone(400, 20000);
    spu_cd_audio_push(tone.data(), 400);
    auto out = render(400);
    EXPECT_TRUE(std::equal(work.begin(), work.end(), ram + 0x38000));
    ASSERT_EQ(fake_irq_raises().size(), 1u);
    EXPECT_EQ(fake_irq_raises()[0].detail, 0x38000u + 0x380 * 8);
    // The CD volume is 0, so all that sounds is the reverb output, still
    // computed from what the work area holds.
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; }));
}

// Off and with both output volumes 0, the unit is silent and writes nothing,
// yet its position moves on step by step: once the volumes come up it
// sounds exactly as a unit that was audible all along, past the one step
// its output smooths over.
TEST_F(SpuTest, MasterEnableOffAtZeroOutputVolumeStillMovesThePosition) {
    struct Run {
        std::vector<int16_t> quiet, after;
        uint32_t cur;
    };
    auto run = [](bool silent_first) {
        spu_init();
        uint8_t* ram = spu_get_ram_ptr();
        for (uint32_t a = 0x38000; a < SPU_RAM_BYTES; a++) ram[a] = (uint8_t)(a * 13 + (a >> 9));
        configure_reverb(0x7000);
        if (silent_first) {
            reg_write(0x184, 0);
            reg_write(0x186, 0);
        }
        reg_write(0x1AA, kCtrlOn);
        Run r;
        r.quiet = render(1001);  // an odd count: the next call starts mid-pair
        r.cur = Section().rev_cur();
        reg_write(0x184, 0x6000);
        reg_write(0x186, 0x5000);
        r.after = render(600);
        return r;
    };
    const Run silent = run(true);
    for (uint32_t a = 0x38000; a < SPU_RAM_BYTES; a++)
        ASSERT_EQ(spu_get_ram()[a], (uint8_t)(a * 13 + (a >> 9))) << "written at " << std::hex << a;
    EXPECT_TRUE(
        std::all_of(silent.quiet.begin(), silent.quiet.end(), [](int16_t v) { return v == 0; }));
    const Run audible = run(false);
    ASSERT_TRUE(std::any_of(audible.quiet.begin(), audible.quiet.end(), [](int16_t v) {
        return v != 0;
    })) << "the work area sounds at a volume";
    EXPECT_EQ(silent.cur, audible.cur);
    EXPECT_EQ(silent.cur, 0x38000u + 2 * (1001 / 2));
    // The first two frames mix the step before the volumes came up.
    ASSERT_EQ(silent.after.size(), audible.after.size());
    EXPECT_TRUE(
        std::equal(silent.after.begin() + 4, silent.after.end(), audible.after.begin() + 4));
    EXPECT_TRUE(
        std::any_of(silent.after.begin(), silent.after.end(), [](int16_t v) { return v != 0; }));
}

TEST_F(SpuTest, HalfRateInputAveragesTwoFramesAndClampsAtTheEdges) {
    // Reflection gain -1.0 with wall gain 0 makes the same-side left line
    // store -(input * input gain >> 15) on its first step: a probe of the
    // unit's input.
    struct {
        int16_t cd0, cd1;  // CD samples; CD volume -1.0 negates them
        uint16_t input_gain;
        int16_t stored;
    } cases[] = {
        {1000, 3000, 0x8000, -2000},
        {-32768, -32768, 0x8000, 32767},  // 65536 >> 1 is limited to 0x7FFF
        {32767, 32767, 0x8000, -32767},
        {-32768, -32767, 0x8000, 32767},
    };
    for (auto c : cases) {
        spu_init();
        reg_write(0x1A2, 0x7000);
        reg_write(0x1C4, 0x8000);
        reg_write(0x1D4, 0x10);
        reg_write(0x1FC, c.input_gain);
        reg_write(0x1B0, 0x8000);
        reg_write(0x1AA, kCtrlOn | kCtrlReverb | kCtrlCdWet);
        int16_t cd[4] = {c.cd0, 0, c.cd1, 0};
        spu_cd_audio_push(cd, 2);
        render(2);
        EXPECT_EQ(spu_get_ram()[0x38080] | spu_get_ram()[0x38081] << 8, (uint16_t)c.stored)
            << c.cd0 << "," << c.cd1;
    }
}

TEST_F(SpuTest, HalfRateInputBelowMinus0x10000BecomesMinus0x8000) {
    // A voice at -32639 and CD at -32767 sum to -65406 a frame; two frames
    // fall below -0x10000, so the input is -0x8000, not -65406. Input gain
    // 1/128 keeps the difference visible: the probe stores 256, not 511.
    put_block_all(0x1000, 0x00, 0x07, -8);
    setup_voice(0, 0x1000);
    reg_write(0x198, 1);
    reg_write(0x1A2, 0x7000);
    reg_write(0x1C4, 0x8000);
    reg_write(0x1D4, 0x10);
    reg_write(0x1FC, 0x0100);
    reg_write(0x1B0, 0x8000);
    // Nine steps with the master enable off let the voice settle without
    // writing; the tenth writes its first value.
    reg_write(0x1AA, kCtrlOn | kCtrlCdWet);
    std::vector<int16_t> cd(40, 32767);
    spu_cd_audio_push(cd.data(), 20);
    key_on(1);
    render(18);
    reg_write(0x1AA, kCtrlOn | kCtrlReverb | kCtrlCdWet);
    render(2);
    const uint32_t addr = 0x38080 + 2 * 9;  // the tenth step's write
    EXPECT_EQ((int16_t)(spu_get_ram()[addr] | spu_get_ram()[addr + 1] << 8), 256);
}

}  // namespace
}  // namespace spu_test
