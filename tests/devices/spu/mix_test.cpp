// The mix: a test tone whose measured frequency follows the pitch register
// (also written as a WAV file to listen to), volumes, saturation, noise and
// the disabled SPU.
#include <algorithm>
#include <math.h>
#include <stdio.h>

#include "devices/spu/spu_test_util.h"

namespace spu_test {
namespace {

// Encodes samples as filter-0 ADPCM blocks, each with the finest shift its
// peak allows. Flags go on the first (loop start) and last (end + repeat).
void encode_loop(uint32_t addr, const std::vector<int>& pcm) {
    uint8_t* ram = spu_get_ram_ptr();
    size_t blocks = pcm.size() / 28;
    for (size_t b = 0; b < blocks; b++) {
        int shift = 12;
        for (; shift > 0; shift--) {
            bool fits = true;
            for (int j = 0; j < 28 && fits; j++) {
                long q = lround(pcm[b * 28 + j] / (double)(1 << (12 - shift)));
                fits = q >= -8 && q <= 7;
            }
            if (fits) break;
        }
        uint8_t* block = ram + addr + 16 * b;
        memset(block, 0, 16);
        block[0] = (uint8_t)shift;
        block[1] = (uint8_t)((b == 0 ? 0x04 : 0) | (b + 1 == blocks ? 0x03 : 0));
        for (int j = 0; j < 28; j++) {
            long q = lround(pcm[b * 28 + j] / (double)(1 << (12 - shift)));
            q = q < -8 ? -8 : (q > 7 ? 7 : q);
            block[2 + j / 2] |= (uint8_t)((q & 0xF) << ((j & 1) * 4));
        }
    }
}

// A sine of period 112 samples (four blocks).
void load_sine(uint32_t addr) {
    std::vector<int> pcm(112);
    for (int i = 0; i < 112; i++) pcm[i] = (int)lround(20000 * sin(2 * M_PI * i / 112.0));
    encode_loop(addr, pcm);
}

// Frequency from rising zero crossings of the left channel, interpolated
// between samples, first to last crossing.
double measure_frequency(const std::vector<int16_t>& frames) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < frames.size() / 2; i++) {
        int a = frames[2 * (i - 1)], b = frames[2 * i];
        if (a < 0 && b >= 0) {
            double t = (double)(i - 1) + (double)-a / (double)(b - a);
            if (first < 0)
                first = t;
            else
                crossings++;
            last = t;
        }
    }
    return crossings ? crossings * 44100.0 / (last - first) : 0.0;
}

void write_wav(const char* path, const std::vector<int16_t>& frames) {
    FILE* f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    uint32_t data = (uint32_t)(frames.size() * 2);
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(data);
    fwrite(frames.data(), 2, frames.size(), f);
    fclose(f);
}

TEST_F(SpuTest, ToneFrequencyFollowsThePitchRegister) {
    struct {
        uint16_t pitch;
        double hz;  // 44100 * pitch / 4096 / 112
    } cases[] = {
        {0x1000, 393.75}, {0x0800, 196.875}, {0x1800, 590.625}, {0x2000, 787.5}, {0x3FFF, 1574.9}};
    std::vector<int16_t> wav;
    for (auto c : cases) {
        spu_init();
        load_sine(0x2000);
        reg_write(0x1AA, kCtrlOn);
        reg_write(0x180, 0x3FFF);
        reg_write(0x182, 0x3FFF);
        setup_voice(0, 0x2000, c.pitch);
        key_on(1);
        auto out = render(44100 / 2);
        EXPECT_NEAR(measure_frequency(out), c.hz, c.hz * 0.002) << std::hex << c.pitch;
        wav.insert(wav.end(), out.begin(), out.end());
    }
    // Half a second per pitch, for a person to listen to.
    write_wav("spu_test_tone.wav", wav);
}

TEST_F(SpuTest, VoiceOutputThroughEnvelopeVoiceVolumeAndMainVolume) {
    // A constant 16384 at interpolation phase 0 gives
    // (4807 + 22963 + 4871 - 1) * 16384 >> 15 = 16320; the full envelope
    // 16320 * 0x7FFF >> 15 = 16319; voice volume 0x2000 (applied 0x4000)
    // 8159; main volume 0x3FFF (applied 0x7FFE) 8158.
    put_block_all(0x1000, 0x00, 0x07, 4);
    reg_write(0x1AA, kCtrlOn);
    reg_write(0x180, 0x3FFF);
    reg_write(0x182, 0x3FFF);
    setup_voice(1, 0x1000);
    voice_reg(1, 0x0, 0x2000);
    voice_reg(1, 0x2, 0x0000);
    key_on(1u << 1);
    auto out = render(10);
    EXPECT_EQ(out[18], 8158);
    EXPECT_EQ(out[19], 0);
    // Voice 1's output before its volume goes to its capture area.
    EXPECT_EQ((int16_t)(spu_get_ram()[0x800 + 18] | spu_get_ram()[0x800 + 19] << 8), 16319);
}

TEST_F(SpuTest, MainVolumeSaturatesInsteadOfWrapping) {
    // Two voices at -32768 clamp to -32768; applied volume -32768 makes
    // the product 0x40000000, which saturates to 32767.
    put_block_all(0x1000, 0x00, 0x07, -8);
    reg_write(0x1AA, kCtrlOn);
    setup_voice(0, 0x1000);
    setup_voice(2, 0x1000);
    key_on(0x5);
    struct {
        uint16_t main;
        int16_t out;
    } cases[] = {{0x4000, 32767}, {0x3FFF, -32766}, {0x0000, 0}, {0x2000, -16384}};
    for (auto c : cases) {
        reg_write(0x180, c.main);
        auto out = render(10);
        // Frame 5 goes through the four-frame pass, frame 9 after it.
        EXPECT_EQ(out[10], c.out) << std::hex << c.main;
        EXPECT_EQ(out[18], c.out) << std::hex << c.main;
    }
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.active_voices, 0x5u);
    EXPECT_EQ(info.peak, 32767u);
    EXPECT_EQ(info.frames_rendered, 40u);
    EXPECT_EQ(fake_audio_trace().pcm_frames[0], 40u);
}

// The counters of a call: its peak is the largest magnitude, here of a
// negative sample, and a frame counts as sounding when either side does,
// here the left alone.
TEST_F(SpuTest, RenderCountsItsPeakAndItsSoundingFrames) {
    put_block_all(0x1000, 0x00, 0x07, -8);
    reg_write(0x1AA, kCtrlOn);
    setup_voice(0, 0x1000);
    voice_reg(0, 0x2, 0x0000);  // nothing on the right
    reg_write(0x180, 0x3FFF);
    reg_write(0x182, 0x3FFF);
    key_on(1u << 0);
    SpuDebugInfo before;
    spu_debug_info(&before);
    const auto out = render(64);
    SpuDebugInfo after;
    spu_debug_info(&after);

    int lo = 0, hi = 0;
    uint64_t sounding = 0;
    for (size_t f = 0; f < 64; f++) {
        EXPECT_EQ(out[2 * f + 1], 0) << "frame " << f;
        sounding += out[2 * f] != 0;
        lo = std::min<int>(lo, out[2 * f]);
        hi = std::max<int>(hi, out[2 * f]);
    }
    ASSERT_LT(-lo, 32768);
    ASSERT_GT(-lo, hi) << "the fixture's peak is a negative sample";
    ASSERT_GT(sounding, 0u);
    ASSERT_LT(sounding, 64u) << "silent frames before the voice sounds";
    EXPECT_EQ(after.last_peak, uint32_t(-lo));
    EXPECT_EQ(after.peak, uint32_t(-lo));
    EXPECT_EQ(after.nonsilent_frames - before.nonsilent_frames, sounding);
    EXPECT_EQ(after.frames_rendered - before.frames_rendered, 64u);
}

TEST_F(SpuTest, DisabledSpuRendersSilenceAndNothingAdvances) {
    put_block_all(0x1000, 0x00, 0x07, 5);
    setup_voice(0, 0x1000);
    reg_write(0x180, 0x3FFF);
    reg_write(0x180, 0x8028);                    // a sweep that would move
    reg_write(0x1AA, 0x0081 | 0x0300 | 0x3C00);  // reverb, CD, fast noise, no enable bit
    key_on(1);
    int16_t cd[4] = {1000, 1000, 1000, 1000};
    spu_cd_audio_push(cd, 2);
    Section before;
    auto out = render(100);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    Section after;
    EXPECT_EQ(before.bytes, after.bytes);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames_waiting, 2u);
    EXPECT_EQ(info.nonsilent_frames, 0u);
}

TEST_F(SpuTest, RenderOfNoFramesChangesNothing) {
    put_block_all(0x1000, 0x00, 0x07, 5);
    setup_voice(0, 0x1000);
    reg_write(0x1AA, kCtrlOn | 0x3F00);
    key_on(1);
    Section before;
    int16_t frame[2] = {7, 7};
    spu_render(nullptr, 10);
    spu_render(frame, 0);
    spu_render(frame, -5);
    EXPECT_EQ(Section().bytes, before.bytes);
    EXPECT_EQ(frame[0], 7);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.frames_rendered, 0u);
    EXPECT_EQ(info.key_on_count, 1u);
}

TEST_F(SpuTest, NoiseGeneratorSequenceAndClockRate) {
    struct {
        uint16_t ctrl_bits;  // bits 8-9 step, 10-13 shift
        int frames;
        uint16_t lfsr;
    } cases[] = {
        {0x3F00, 11, 0x07FF},  // shift 15, step 3: one clock a frame
        {0x3F00, 12, 0x0FFE},  // bit 10 set: feedback 0
        {0x3F00, 13, 0x1FFD},
        {0x3400, 8, 0x0003},  // shift 13, step 0: every fourth frame
        {0x3400, 9, 0x0007},
        {0x0000, 1, 0x0001},  // shift 0: one clock, then every 32768 frames
        {0x0000, 32768, 0x0001},
        {0x0000, 32769, 0x0003},
    };
    for (auto c : cases) {
        spu_init();
        reg_write(0x1AA, kCtrlOn | c.ctrl_bits);
        render(c.frames);
        EXPECT_EQ(Section().noise_lfsr(), c.lfsr)
            << std::hex << c.ctrl_bits << " " << std::dec << c.frames;
    }
}

// With no voice playing it, the generator's steps are taken in blocks; they
// must land where frame-by-frame stepping does, from restored timers too.
TEST_F(SpuTest, NoiseWithNoListenerStepsAsFrameByFrame) {
    struct {
        uint16_t ctrl_bits;
        int32_t timer;  // restored
    } cases[] = {
        {0x3F00, 0},              // a clock every frame
        {0x3700, 5},              // every other frame
        {0x2100, 1000},           // a few a call
        {0x0000, 0x20000},        // slowest
        {0x3E00, -5},             // restored negative
        {0x0300, INT32_MIN + 3},  // wraps as it steps
        {0x2A00, INT32_MAX},
    };
    const int chunks[] = {1, 127, 128, 129, 735, 2};
    for (auto c : cases) {
        SCOPED_TRACE(c.ctrl_bits);
        spu_init();
        Section s;
        s.bytes[3077] = 0x34;
        s.bytes[3078] = 0x12;
        s.put_u32(3079, (uint32_t)c.timer);
        ASSERT_EQ(spu_snapshot_read(s.bytes.data(), SPU_SNAPSHOT_BYTES), 1);
        reg_write(0x1AA, kCtrlOn | c.ctrl_bits);
        uint16_t lfsr = 0x1234;
        int32_t timer = c.timer;
        const int32_t step = ((c.ctrl_bits >> 8) & 3) + 4;
        const int32_t reload = 0x20000 >> ((c.ctrl_bits >> 10) & 0xF);
        for (int n : chunks) {
            render(n);
            for (int f = 0; f < n; f++) {
                timer = (int32_t)((uint32_t)timer - (uint32_t)step);
                if (timer < 0) {
                    uint32_t feedback =
                        ~((lfsr >> 15) ^ (lfsr >> 12) ^ (lfsr >> 11) ^ (lfsr >> 10)) & 1;
                    lfsr = (uint16_t)(lfsr << 1 | feedback);
                    timer += reload;
                    if (timer < 0) timer += reload;
                }
            }
            Section now;
            ASSERT_EQ(now.noise_lfsr(), lfsr) << n;
            ASSERT_EQ((int32_t)now.u32(3079), timer) << n;
        }
    }
}

TEST_F(SpuTest, NoiseVoicePlaysTheGeneratorInsteadOfItsSamples) {
    put_block_all(0x1000, 0x00, 0x07, 0);  // silent samples
    reg_write(0x1AA, kCtrlOn | 0x3F00);
    setup_voice(1, 0x1000);
    setup_voice(3, 0x1000);
    reg_write(0x194, 1u << 1);
    key_on((1u << 1) | (1u << 3));
    render(20);
    // Frame 20 played the generator value after 19 clocks at full level.
    const uint8_t* ram = spu_get_ram();
    int16_t v1 = (int16_t)(ram[0x800 + 38] | ram[0x800 + 39] << 8);
    int16_t v3 = (int16_t)(ram[0xC00 + 38] | ram[0xC00 + 39] << 8);
    spu_init();
    reg_write(0x1AA, kCtrlOn | 0x3F00);
    render(19);
    int16_t lfsr = (int16_t)Section().noise_lfsr();
    EXPECT_NE(lfsr, 0);
    EXPECT_EQ(v1, (lfsr * 0x7FFF) >> 15);
    EXPECT_EQ(v3, 0);
}

}  // namespace
}  // namespace spu_test
