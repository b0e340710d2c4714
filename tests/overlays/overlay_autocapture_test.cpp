// Autocapture with the frame, the clock, the interpreter's counts, the disc
// load and the code provider given by the test, over a real capture store
// in a scratch folder.
#include <string>

#include "capture_fixture.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_autocapture_internal.h"

namespace {

// Drives autocapture by hand: a test sets the frame, the clock, the interpreter's counts and the
// executed words, calls tick(), then reads the gate name and the getters. A snapshot leaves the
// tick for a writer thread, so a test waits for the writer and ticks again to have the result
// joined and offered to the provider. The provider and disc callbacks take no context argument, so
// they work on globals that SetUp puts back before each test.
struct FakeProvider {
    int busy = 0;
    int accept = 1;
    int requests = 0;
};
FakeProvider g_provider;
int g_disc_loading = 0;

int provider_busy() { return g_provider.busy; }
// Counts the call before answering, so refused requests count too.
int provider_request() {
    g_provider.requests++;
    return g_provider.accept;
}
int disc_loading() { return g_disc_loading; }
const CodeProvider kProvider = {"gcc", nullptr, provider_request, provider_busy, nullptr};

class Autocapture : public CaptureStore {
protected:
    // The module is reset before it is switched on. Frame 1000 and 100,000 ms lie beyond the
    // 300-frame and 5-second spacing counted from zero, and the first tick of a test can sample at
    // once.
    void SetUp() override {
        CaptureStore::SetUp();
        overlay_autocapture_reset_for_test();
        overlay_autocapture_set_enabled(1);
        g_provider = FakeProvider{};
        g_disc_loading = 0;
        g_dirty_ram.g_dirty_window_dispatches = 0;
        g_dirty_ram.g_dirty_ram_insns_run = 0;
        frame_ = 1000;
        ms_ = 100000;
    }
    // Undoes the set-up in reverse order: autocapture first, then the store under it.
    void TearDown() override {
        overlay_autocapture_reset_for_test();
        CaptureStore::TearDown();
    }

    // Time moves only through advance(), so two ticks in a row see the same frame and clock.
    void tick() { overlay_autocapture_tick_with({frame_, ms_, &kProvider, disc_loading}); }
    // Moves the frame and the clock on, far enough for the sample interval.
    void advance(uint64_t frames, uint64_t ms = 0) {
        frame_ += frames;
        ms_ += ms;
    }
    // The interpreter ran new code: counts and one executed word (the same
    // word makes the same capture).
    void grow(uint64_t dispatches, uint64_t insns, uint32_t word = 0x100000) {
        // The counts are running totals and autocapture works out the growth since its last
        // sample, so this adds instead of setting.
        g_dirty_ram.g_dirty_window_dispatches += dispatches;
        g_dirty_ram.g_dirty_ram_insns_run += insns;
        mark_exec(word);
        mark_dispatch(0x80100000);
    }
    // 0 means that no write is under way; 1 or 2 mean that one was started and not yet joined.
    int write_state() const {
        int state = 0;
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        return state;
    }
    // The writer may already have finished by the time the test looks.
    bool went_to_writer() const {
        const int state = write_state();
        return state == 1 || state == 2;
    }
    // Can outlast the writer: after a failed write the state is back at 0 while the job is still
    // held for a retry.
    bool job_held() const {
        int held = 0;
        overlay_autocapture_get_gates(nullptr, nullptr, &held, nullptr, nullptr, nullptr);
        return held != 0;
    }
    uint32_t backoff() const {
        uint32_t b = 0;
        overlay_autocapture_get_futility(&b, nullptr);
        return b;
    }
    // A sample that starts a writer; the next tick joins it.
    void snapshot_and_join() {
        tick();
        ASSERT_STREQ(overlay_autocapture_gate_name(), "none");
        ASSERT_TRUE(went_to_writer()) << "a snapshot went to the writer";
        // Without this wait the next tick could find the writer still running, and the gate name
        // would depend on timing.
        overlay_autocapture_wait_writer_done_for_test();
        tick();
        ASSERT_STREQ(overlay_autocapture_gate_name(), "write-join");
    }

    uint64_t frame_ = 0, ms_ = 0;
};

TEST_F(Autocapture, OffOrInactiveCaptureReportsDisabled) {
    overlay_autocapture_set_enabled(0);
    // Far above both growth limits, so only the switch, and then the inactive store, can hold the
    // snapshot back.
    grow(1000, 1000000);
    tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    overlay_autocapture_set_enabled(1);
    capture_state().s_active = 0;  // the game executable has not started
    tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    EXPECT_EQ(write_state(), 0);
}

TEST_F(Autocapture, SnapshotNeedsEnoughNewCode) {
    struct Case {
        uint64_t dispatches, insns;
        bool snapshot;
    };
    // The first case is one short of both limits, 128 dispatches and 100,000 instructions. The
    // others reach exactly one limit with the other count at zero: either is enough.
    for (const Case c : {Case{127, 99999, false}, Case{128, 0, true}, Case{0, 100000, true}}) {
        SCOPED_TRACE(testing::Message() << c.dispatches << " dispatches, " << c.insns << " insns");
        overlay_autocapture_reset_for_test();
        overlay_autocapture_set_enabled(1);
        g_dirty_ram.g_dirty_window_dispatches = 0;
        g_dirty_ram.g_dirty_ram_insns_run = 0;
        advance(1000, 100000);
        grow(c.dispatches, c.insns);
        tick();
        // The gate tells whether a sample was taken, not whether it led to a snapshot: the
        // 127-dispatch case reads "none" as well.
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
        uint64_t delta = 0;
        overlay_autocapture_get_status(nullptr, nullptr, &delta);
        EXPECT_EQ(delta, c.dispatches);
        EXPECT_EQ(overlay_autocapture_last_insns_delta(), c.insns);
        EXPECT_EQ(write_state() != 0, c.snapshot);
        if (c.snapshot) {
            // The writer owns a frozen copy; the live evidence starts afresh.
            EXPECT_FALSE(page_bit(0x100000 >> 12));
            EXPECT_FALSE(has_bit(g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, 0x100000));
            overlay_autocapture_wait_writer_done_for_test();
            tick();
            EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
            EXPECT_TRUE(fs::exists(path_));
            uint32_t triggers = 0;
            overlay_autocapture_get_status(nullptr, &triggers, nullptr);
            EXPECT_EQ(triggers, 1u) << "the committed capture went to the provider";
        }
    }
}

TEST_F(Autocapture, IntervalDiscLoadAndBusyCompileGates) {
    // Takes the sample from which the interval is counted; one frame later is too soon for
    // another.
    tick();
    advance(1);
    tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    advance(0, 2000);  // two seconds also open the interval
    for (int gate : {0, 1}) {
        SCOPED_TRACE(gate ? "compile running" : "disc loading");
        g_disc_loading = gate == 0;
        g_provider.busy = gate == 1;
        // In the second pass the clock has not moved since the last sample, so these 120 frames
        // alone open the interval.
        advance(120);
        grow(500, 0);
        tick();
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none") << "a sample was taken";
        uint64_t delta = 0;
        overlay_autocapture_get_status(nullptr, nullptr, &delta);
        // Still 500 in the second pass, when the running total is 1,000: a sample that may not
        // snapshot moves the baseline on too.
        EXPECT_EQ(delta, 500u);
        EXPECT_EQ(write_state(), 0) << "but no snapshot";
        EXPECT_TRUE(page_bit(0x100000 >> 12)) << "the evidence stays";
    }
}

TEST_F(Autocapture, SnapshotsAreSpacedBy300FramesOr5Seconds) {
    grow(200, 0);
    snapshot_and_join();
    // Enough frames for a sample and enough growth for a snapshot, so only the spacing decides.
    advance(150, 1000);
    grow(200, 0);
    tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(write_state(), 0) << "150 frames and 1 s after the first";
    advance(150);  // 300 frames after the first snapshot
    // A new word each time keeps the captures different. Repeating one would double the spacing
    // and hold back the third snapshot.
    grow(200, 0, 0x100004);
    tick();
    EXPECT_TRUE(went_to_writer());
    overlay_autocapture_wait_writer_done_for_test();
    tick();
    advance(120, 5000);  // 120 frames but 5 s later
    grow(200, 0, 0x100008);
    tick();
    EXPECT_TRUE(went_to_writer());
}

TEST_F(Autocapture, FailedWriteIsRetriedWithGrowingDelays) {
    g_fail_rename = true;
    grow(200, 0);
    snapshot_and_join();
    for (uint32_t failures = 1; failures <= 11; failures++) {
        SCOPED_TRACE(failures);
        // Six frames more per failure, up to 60: three failures wait 18 frames, ten and eleven
        // both wait 60.
        const uint64_t want = failures >= 10 ? 60 : 6 * failures;
        int retries = 0;
        // The getter writes an unsigned count; accessing an int through its unsigned counterpart
        // is allowed by the aliasing rules.
        overlay_autocapture_get_gates(nullptr, nullptr, nullptr,
                                      reinterpret_cast<uint32_t*>(&retries), nullptr, nullptr);
        ASSERT_EQ(uint32_t(retries), failures);
        ASSERT_TRUE(job_held());
        // Stops one frame short of the delay. The clock stands still, so the retry goes by frames
        // alone.
        advance(want - 1);
        tick();
        EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
        EXPECT_EQ(write_state(), 0) << "too early";
        advance(1);
        // The first write plus one in each of eleven passes makes twelve, so lifting the failure
        // here lets the twelfth succeed.
        if (failures == 11) g_fail_rename = false;
        tick();
        ASSERT_TRUE(went_to_writer()) << "written again after " << want << " frames";
        overlay_autocapture_wait_writer_done_for_test();
        tick();
    }
    EXPECT_FALSE(job_held()) << "the twelfth write succeeded and was handed over";
    EXPECT_EQ(g_provider.requests, 1);
    EXPECT_TRUE(fs::exists(path_));
}

TEST_F(Autocapture, SameCaptureAgainIsFutileAndBacksOff) {
    // The first capture is never futile; it is requested.
    grow(200, 0);
    snapshot_and_join();
    EXPECT_EQ(g_provider.requests, 1);
    EXPECT_EQ(backoff(), 1u);
    // The same RAM and evidence again, with nothing registered since.
    for (uint32_t n = 1; n <= 7; n++) {
        SCOPED_TRACE(n);
        const uint32_t before = backoff();
        advance(before * 300);
        grow(200, 0);
        snapshot_and_join();
        // Doubles with each futile capture up to 64: n = 1 gives 2, n = 5 gives 32, n = 6 and 7
        // both give 64.
        const uint32_t want = n >= 6 ? 64 : 1u << n;
        EXPECT_EQ(backoff(), want);
        EXPECT_EQ(g_provider.requests, 1) << "a futile capture is not sent";
        // The next snapshot waits back-off times the spacing.
        advance(want * 300 - 1, want * 5000 - 1);
        // Growth is sufficient, while frames and milliseconds are each one short of their limit.
        grow(200, 0);
        tick();
        EXPECT_EQ(write_state(), 0);
        advance(1);
        // A failed ASSERT inside snapshot_and_join() returns only from that helper, so the loop
        // has to be ended here.
        ASSERT_FALSE(HasFailure());
    }
    uint32_t futile = 0;
    overlay_autocapture_get_futility(nullptr, &futile);
    EXPECT_EQ(futile, 7u);
    // New code makes a new capture: requested, and the back-off is reset.
    mark_exec(0x120000);
    advance(64 * 300);
    grow(200, 0);
    snapshot_and_join();
    EXPECT_EQ(g_provider.requests, 2);
    EXPECT_EQ(backoff(), 1u);
}

TEST_F(Autocapture, RefusedRequestWaitsForItsRetry) {
    g_provider.accept = 0;
    grow(200, 0);
    snapshot_and_join();
    EXPECT_EQ(g_provider.requests, 1);
    int pending = 0;
    uint32_t attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &attempts);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(attempts, 1u);
    // The retry is due six frames after the refusal: at five the tick only reports the pending
    // request, at six it asks again.
    advance(5);
    tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
    EXPECT_EQ(g_provider.requests, 1);
    g_provider.accept = 1;
    advance(1);
    tick();
    EXPECT_EQ(g_provider.requests, 2);
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &attempts);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(attempts, 0u);
}

TEST_F(Autocapture, NoWriterThreadDropsTheSnapshotAndKeepsTheEvidence) {
    g_fail_thread_create = true;
    grow(200, 0);
    tick();
    EXPECT_EQ(write_state(), 0);
    EXPECT_FALSE(job_held());
    // A snapshot that reaches a writer leaves this bit clear. Here it is still set, so a later
    // sample can capture the same code.
    EXPECT_TRUE(page_bit(0x100000 >> 12));
}

TEST_F(Autocapture, ShutdownWaitsForARunningWrite) {
    grow(200, 0);
    tick();
    ASSERT_TRUE(went_to_writer());
    // No wait or tick comes before this call, so shutdown itself has to join the writer.
    overlay_autocapture_shutdown();
    EXPECT_EQ(write_state(), 0);
    EXPECT_FALSE(job_held());
    EXPECT_TRUE(fs::exists(path_)) << "the write finished before shutdown went on";
}

TEST_F(Autocapture, ShutdownLeavesASnapshotWaitingForItsRetryToPreservation) {
    g_fail_rename = true;
    grow(200, 0);
    snapshot_and_join();
    overlay_autocapture_shutdown();  // idle: nothing to do
    ASSERT_TRUE(job_held());
    g_fail_rename = false;
    // Goes through the capture store and not through a tick: the held job is taken over and
    // written there.
    overlay_capture_wait_pending();
    EXPECT_FALSE(job_held());
    EXPECT_TRUE(fs::exists(path_)) << "the preservation writer wrote it";
}

}  // namespace
