// The audio device wrapper on SDL's dummy driver (no sound card needed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/audio/psx_sdl_audio.h"
#include "platform/sdl_compat.h"

namespace {

// SetUp picks the driver and starts SDL audio, and the tests then open at most one device through
// the wrapper, mostly with a spec built by spec(). googletest runs TearDown even after a skipped
// SetUp or a failed assertion, so the close there also runs with nothing open.
class PsxSdlAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the init call, because SDL reads the variable while it chooses a
        // driver. The final 1 replaces a value inherited from the shell.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (sdlc_audio_init() != 0) GTEST_SKIP() << "no SDL dummy audio driver: " << sdlc_error();
    }
    void TearDown() override { psx_sdl_audio_close(0); }
    static PsxAudioSpec spec(int freq, void (*cb)(void*, uint8_t*, int), void* user) {
        PsxAudioSpec s{};
        s.freq = freq;
        s.format = PSX_AUDIO_S16LSB;
        s.channels = 2;
        s.samples = 1024;
        s.callback = cb;
        s.userdata = user;
        return s;
    }
};

TEST_F(PsxSdlAudio, NothingOpenAnswersNeutrally) {
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
    EXPECT_EQ(psx_sdl_audio_resume(0), -1);
    EXPECT_EQ(psx_sdl_audio_queue(0, "abcd", 4), -1);
    EXPECT_EQ(psx_sdl_audio_queued_size(0), 0u);
    psx_sdl_audio_clear();
    // With no device there is nothing to lock, so the pair only has to return.
    psx_sdl_audio_lock(0);
    psx_sdl_audio_unlock(0);
}

TEST_F(PsxSdlAudio, PushModeQueuesOpensOnceAndClears) {
    const PsxAudioSpec want = spec(44100, nullptr, nullptr);
    PsxAudioSpec have;
    // A field that open leaves unwritten keeps all its bits set and fails the comparisons below.
    std::memset(&have, 0xFF, sizeof have);
    const uint32_t id = psx_sdl_audio_open(&want, &have);
    ASSERT_NE(id, 0u) << sdlc_error();
    EXPECT_EQ(have.freq, 44100);
    EXPECT_EQ(have.format, PSX_AUDIO_S16LSB);
    EXPECT_EQ(have.channels, 2);
    EXPECT_EQ(have.samples, 1024);
    EXPECT_EQ(have.silence, 0);
    EXPECT_EQ(have.callback, nullptr);
    EXPECT_EQ(psx_sdl_audio_open(&want, nullptr), 0u);  // one device at a time

    // 4,096 samples are 2,048 stereo frames or 8,192 bytes, two device buffers' worth. The queue
    // counts bytes, hence sizeof.
    static int16_t frames[4096];
    // Opened paused: nothing drains what is queued.
    ASSERT_EQ(psx_sdl_audio_queue(id, frames, sizeof frames), 0);
    EXPECT_EQ(psx_sdl_audio_queued_size(id), sizeof frames);
    psx_sdl_audio_clear();
    EXPECT_EQ(psx_sdl_audio_queued_size(id), 0u);
    EXPECT_EQ(psx_sdl_audio_resume(id), 0);
    psx_sdl_audio_close(id);
    EXPECT_EQ(psx_sdl_audio_queued_size(id), 0u);
    EXPECT_NE(psx_sdl_audio_open(&want, nullptr), 0u);  // open again after a close
}

// Atomic because SDL runs the callback on its audio thread while the test thread polls these
// counters.
struct Pulls {
    std::atomic<int> calls{0};
    std::atomic<int> bytes{0};
};

void count_pull(void* user, uint8_t* buffer, int bytes) {
    auto* p = static_cast<Pulls*>(user);
    std::memset(buffer, 0x11, size_t(bytes));
    // Stored before calls is raised, so a test that sees a call also sees its byte count.
    p->bytes = bytes;
    p->calls++;
}

TEST_F(PsxSdlAudio, PullModeCallsBackOnlyAfterResumeWithItsUserData) {
    Pulls pulls;
    const PsxAudioSpec want = spec(48000, count_pull, &pulls);
    const uint32_t id = psx_sdl_audio_open(&want, nullptr);
    ASSERT_NE(id, 0u) << sdlc_error();
    EXPECT_EQ(pulls.calls, 0);
    ASSERT_EQ(psx_sdl_audio_resume(id), 0);
    // Waits up to 500 x 10 ms = 5 s, but stops at the first callback.
    for (int i = 0; i < 500 && pulls.calls == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(pulls.calls, 0);
    EXPECT_EQ(pulls.bytes, 1024 * 4);  // the whole buffer of 1,024 stereo frames
    // The lock keeps the callback out while it is held.
    psx_sdl_audio_lock(id);
    const int held = pulls.calls;
    // A buffer lasts 1,024 / 48,000 s, about 21 ms, so 60 ms leaves time for at least two
    // callbacks if the lock did not hold them.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(pulls.calls, held);
    psx_sdl_audio_unlock(id);
    psx_sdl_audio_close(id);
    // Pulls lives on this test's stack, so no callback may run once close has returned.
    const int closed = pulls.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(pulls.calls, closed);
}

}  // namespace
