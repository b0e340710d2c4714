// The CD-audio ring between the drive and the mix, and the capture buffers.
#include "devices/spu/spu_test_util.h"

namespace spu_test {
namespace {

constexpr int kRing = (int)SPU_CD_RING_FRAMES;

// Frames whose left sample is their index (modulo 32768) and right its negation.
std::vector<int16_t> numbered(int count, int from = 0) {
    std::vector<int16_t> f((size_t)count * 2);
    for (int i = 0; i < count; i++) {
        f[2 * i] = (int16_t)((from + i) & 0x7FFF);
        f[2 * i + 1] = (int16_t) - ((from + i) & 0x7FFF);
    }
    return f;
}

int16_t ram16(uint32_t addr) {
    return (int16_t)(spu_get_ram()[addr] | spu_get_ram()[addr + 1] << 8);
}

SpuDebugInfo info() {
    SpuDebugInfo i;
    spu_debug_info(&i);
    return i;
}

TEST_F(SpuTest, OverfullPushKeepsTheNewestFrames) {
    struct {
        int waiting_before, pushed, overflow, first_left;
    } cases[] = {
        {0, kRing + 1, 1, 1},   // the oldest pushed frame is lost
        {kRing - 5, 10, 5, 5},  // the 5 oldest waiting frames are lost
        {kRing, kRing, kRing, kRing & 0x7FFF},
        {100, 200, 0, 0},
    };
    for (auto c : cases) {
        spu_init();
        auto first = numbered(c.waiting_before);
        spu_cd_audio_push(first.data(), c.waiting_before);
        auto second = numbered(c.pushed, c.waiting_before);
        spu_cd_audio_push(second.data(), c.pushed);
        SpuDebugInfo i = info();
        EXPECT_EQ(i.cd_overflow_frames, (uint64_t)c.overflow);
        EXPECT_EQ(i.cd_frames_waiting, (uint32_t)std::min(kRing, c.waiting_before + c.pushed));
        reg_write(0x1AA, kCtrlOn);
        render(1);
        EXPECT_EQ(ram16(0x000), c.first_left) << c.waiting_before << "+" << c.pushed;
        EXPECT_EQ(ram16(0x400), -c.first_left);
    }
}

TEST_F(SpuTest, WaitingFramesDrainAndAreCapturedEvenWithCdAudioDisabled) {
    auto f = numbered(600, 1);
    spu_cd_audio_push(f.data(), 600);
    reg_write(0x1AA, kCtrlOn);
    reg_write(0x1B0, 0x7FFF);
    reg_write(0x180, 0x3FFF);
    auto out = render(300);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    EXPECT_EQ(info().cd_frames_waiting, 300u);
    // The capture areas wrap after 512 frames; frame k is at 2 * ((k - 1) % 512).
    EXPECT_EQ(ram16(0x000), 1);
    EXPECT_EQ(ram16(0x000 + 2 * 299), 300);
    EXPECT_EQ(ram16(0x400 + 2 * 299), -300);
    render(300);
    EXPECT_EQ(ram16(0x000), 513);
    EXPECT_EQ(ram16(0x000 + 2 * 87), 600);  // the 600th frame, after the wrap
    render(1);
    EXPECT_EQ(ram16(0x000 + 2 * 88), 0);        // ring empty: silence
    EXPECT_EQ(info().cd_underflow_frames, 0u);  // not counted while disabled
}

TEST_F(SpuTest, CdAudioMixesThroughItsVolumeAndCountsUnderflow) {
    std::vector<int16_t> f = {10000, -10000, 10000, -10000};
    reg_write(0x1AA, kCtrlOn | 0x0001);
    reg_write(0x1B0, 0x4000);
    reg_write(0x1B2, (uint16_t)-0x8000);  // -1.0: inverts the right side
    reg_write(0x180, 0x3FFF);
    reg_write(0x182, 0x3FFF);
    auto out = render(3);
    EXPECT_EQ(info().cd_underflow_frames, 0u);  // nothing was ever pushed
    spu_cd_audio_push(f.data(), 2);
    out = render(5);
    EXPECT_EQ(out[0], 4999);  // 10000 * 0x4000 >> 15 = 5000, then main 0x7FFE
    EXPECT_EQ(out[1], 9999);  // -10000 * -32768 >> 15 = 10000
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(info().cd_underflow_frames, 3u);
    EXPECT_EQ(info().cd_frames_pushed, 2u);
    // A reset empties the ring and its counters.
    spu_cd_audio_push(f.data(), 2);
    spu_cd_audio_reset();
    SpuDebugInfo i = info();
    EXPECT_EQ(i.cd_frames_waiting, 0u);
    EXPECT_EQ(i.cd_frames_pushed, 0u);
    EXPECT_EQ(i.cd_underflow_frames, 0u);
}

// One render call whose frames run across the end of the ring, then past
// the last waiting frame: the order holds and each missing frame counts.
TEST_F(SpuTest, ACallTakesAcrossTheRingEndThenCountsEachMissingFrame) {
    reg_write(0x1AA, kCtrlOn | 0x0001);
    auto first = numbered(kRing - 100);
    spu_cd_audio_push(first.data(), kRing - 100);
    render(kRing - 150);
    auto second = numbered(300, kRing - 100);
    spu_cd_audio_push(second.data(), 300);
    ASSERT_EQ(info().cd_frames_waiting, 350u);
    render(400);
    for (int k = 0; k < 400; k++) {
        const int j = kRing - 150 + k;
        const uint32_t at = 2 * (uint32_t)(j % 512);
        const int want = k < 350 ? j & 0x7FFF : 0;
        ASSERT_EQ(ram16(0x000 + at), want) << k;
        ASSERT_EQ(ram16(0x400 + at), -want) << k;
    }
    EXPECT_EQ(info().cd_frames_waiting, 0u);
    EXPECT_EQ(info().cd_underflow_frames, 50u);
    auto third = numbered(3, 7);
    spu_cd_audio_push(third.data(), 3);
    render(1);
    EXPECT_EQ(ram16(2 * (uint32_t)((kRing + 250) % 512)), 7);  // the ring restarts cleanly
}

TEST_F(SpuTest, PushesAreReportedToTheAudioTrace) {
    psx_cycle_count = 123456;
    auto f = numbered(40);
    spu_cd_audio_push(f.data(), 40);
    spu_cd_audio_push(nullptr, 10);
    spu_cd_audio_push(f.data(), 0);
    const FakeAudioTrace& t = fake_audio_trace();
    EXPECT_EQ(t.pcm_frames[1], 40u);
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0].kind, 7u);
    EXPECT_EQ(t.events[0].a, 123456u);
    EXPECT_EQ(t.events[0].b, 40u);
}

TEST_F(SpuTest, StatusBit11ShowsWhichHalfOfTheCaptureAreasIsWritten) {
    reg_write(0x1AA, kCtrlOn);
    for (int f = 0; f < 512; f++) {
        EXPECT_EQ(reg_read(0x1AE) & 0x800, f < 256 ? 0 : 0x800) << f;
        render(1);
    }
    EXPECT_EQ(Section().capture_pos(), 0u);
}

}  // namespace
}  // namespace spu_test
