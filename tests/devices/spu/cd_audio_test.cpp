// The CD-audio ring between the drive and the mix, and the capture buffers.
#include "devices/spu/spu_test_util.h"
#include "runtime/devices/spu/spu_internal.h"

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

// A state keeps the frames waiting for the mix with the mix position: read
// back, the ring gives exactly those frames, oldest first, then silence,
// whatever it held before and wherever the saved frames sat in it.
TEST_F(SpuTest, TheWaitingFramesComeBackInOrderWithTheMixPosition) {
    struct {
        const char* what;
        int pushed, taken, pushed_after;  // before the save
        int other;                        // on the ring when the save is read
    } cases[] = {{"an empty ring with a known position", 0, 0, 0, 0},
                 {"contiguous frames", 40, 0, 0, 0},
                 {"frames that wrap past the ring's end", kRing - 100, kRing - 110, 300, 0},
                 {"a load onto a ring holding other frames", 40, 0, 0, 25}};
    for (const auto& c : cases) {
        spu_cd_audio_reset();
        spu_cd_audio_push(numbered(c.pushed).data(), c.pushed);
        std::vector<int16_t> sink((size_t)std::max(c.taken, 1) * 2);
        spu_cd_audio_take(0, c.taken, reinterpret_cast<int16_t(*)[2]>(sink.data()));
        spu_cd_audio_push(numbered(c.pushed_after, c.pushed).data(), c.pushed_after);
        spu_mix_position_note(0xABCDE0123ull);
        std::vector<uint8_t> saved(spu_mix_position_bytes());
        ASSERT_EQ(spu_mix_position_write(saved.data()), 1) << c.what;

        spu_cd_audio_reset();
        spu_cd_audio_push(numbered(c.other, 20000).data(), c.other);
        spu_mix_position_forget();
        ASSERT_EQ(spu_mix_position_validate(saved.data(), uint32_t(saved.size())), 1) << c.what;
        ASSERT_EQ(spu_mix_position_read(saved.data(), uint32_t(saved.size())), 1) << c.what;
        uint64_t next = 0;
        EXPECT_EQ(spu_mix_position_take_restored(&next), 1) << c.what;
        EXPECT_EQ(next, 0xABCDE0123ull) << c.what;

        const int waiting = c.pushed + c.pushed_after - c.taken;
        EXPECT_EQ(spu_cd_audio_waiting(), (uint32_t)waiting) << c.what;
        std::vector<int16_t> back((size_t)(waiting + 1) * 2, 1);
        spu_cd_audio_take(0, waiting + 1, reinterpret_cast<int16_t(*)[2]>(back.data()));
        std::vector<int16_t> want = numbered(waiting, c.taken);
        want.insert(want.end(), {0, 0});
        EXPECT_EQ(back, want) << c.what;
    }
    spu_cd_audio_reset();
}
}  // namespace
}  // namespace spu_test
