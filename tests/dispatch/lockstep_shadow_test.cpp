// The bus trace of the overlay shadow check through its hooks: a recording
// replayed exactly, replays that go wrong in each way, the trace limit, and
// who may start what, block lockstep included.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "runtime/core/bus.h"
#include "runtime/core/bus_internal.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/lockstep.h"

namespace {

struct ReplayEnd {
    int ok;
    uint32_t replayed, kind, pc, address, expected, actual;
};

ReplayEnd end_replay() {
    ReplayEnd e{};
    e.ok = ls_shadow_replay_end(&e.replayed, &e.kind, &e.pc, &e.address, &e.expected, &e.actual);
    return e;
}

// A read of 7 at 0x100, a half-word write of 9 at 0x104, a byte read of 3.
void record_three() {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(g_ls_mode, 1u);
    EXPECT_EQ(ls_read_hook(0x100, 4, 7), 7u);
    ls_write_hook(0x104, 2, 9);
    EXPECT_EQ(ls_read_hook(0x108, 1, 3), 3u);
    uint32_t ops = 0, devices = 9;
    ASSERT_EQ(ls_shadow_record_end(&ops, &devices), 1);
    EXPECT_EQ(ops, 3u);
    EXPECT_EQ(devices, 0u);
    EXPECT_EQ(g_ls_mode, 0u);
}

TEST(LockstepShadow, ReplaysServeRecordedReadsAndCatchEachKindOfMismatch) {
    struct Case {
        const char* what;
        std::function<void()> replay;
        int ok;
        uint32_t replayed, kind, address, expected, actual;
    } cases[] = {
        {"exact",
         [] {
             EXPECT_EQ(ls_read_hook(0x100, 4, 0), 7u);
             ls_write_hook(0x104, 2, 9);
             EXPECT_EQ(ls_read_hook(0x108, 1, 0), 3u);
         },
         1, 3, 0, 0, 0, 0},
        {"one read fewer",
         [] {
             ls_read_hook(0x100, 4, 0);
             ls_write_hook(0x104, 2, 9);
         },
         0, 2, 0, 0, 0, 0},
        {"other value written",
         [] {
             ls_read_hook(0x100, 4, 0);
             ls_write_hook(0x104, 2, 10);
             ls_read_hook(0x108, 1, 0);
         },
         0, 3, 3, 0x104, 9, 10},
        {"read elsewhere", [] { EXPECT_EQ(ls_read_hook(0x200, 4, 0), 0u); }, 0, 0, 1, 0x200, 0x100,
         0x200},
        {"write where a read was", [] { ls_write_hook(0x100, 4, 7); }, 0, 0, 2, 0x100, 0x100,
         0x100},
        {"past the end",
         [] {
             ls_read_hook(0x100, 4, 0);
             ls_write_hook(0x104, 2, 9);
             ls_read_hook(0x108, 1, 0);
             EXPECT_EQ(ls_read_hook(0x10C, 4, 0), 0u);
         },
         0, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record_three();
        ASSERT_EQ(ls_shadow_replay_begin(), 1);
        EXPECT_EQ(g_ls_mode, 2u);
        EXPECT_EQ(g_ls_replay_active, 1u);
        EXPECT_NE(g_psx_cyc_regime, 0u) << "charges take the replay's path";
        c.replay();
        const ReplayEnd e = end_replay();
        EXPECT_EQ(e.ok, c.ok);
        EXPECT_EQ(e.replayed, c.replayed);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.address, c.address);
        EXPECT_EQ(e.expected, c.expected);
        EXPECT_EQ(e.actual, c.actual);
        EXPECT_EQ(g_ls_mode, 0u);
        EXPECT_EQ(g_ls_replay_active, 0u);
        EXPECT_EQ(g_psx_cyc_regime, 0u);
    }
}

TEST(LockstepShadow, TheTraceHoldsSixtyFiveThousandFiveHundredThirtySixOperations) {
    for (uint32_t extra : {0u, 1u}) {
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        for (uint32_t i = 0; i < 65536 + extra; i++) ls_read_hook(i * 4, 4, i);
        uint32_t ops = 0;
        EXPECT_EQ(ls_shadow_record_end(&ops, nullptr), int(!extra)) << extra;
        EXPECT_EQ(ops, 65536u);
        // An overflowing recording is not replayed.
        EXPECT_EQ(ls_shadow_replay_begin(), int(!extra));
        ls_shadow_abort();
        EXPECT_EQ(g_psx_cyc_regime, 0u) << "an aborted replay leaves the plain regime";
    }
}

TEST(LockstepShadow, OneActivityAtATimeAndSideEffectsSpoilTheRecording) {
    // No replay without a recording, and none while one is made.
    ls_shadow_abort();
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    // The device watch is on while recording and back as it was after.
    EXPECT_EQ(g_shadow_mmio_watch, 1);
    ls_shadow_abort();
    EXPECT_EQ(g_shadow_mmio_watch, 0);
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);  // an aborted recording is gone

    // A side effect that cannot be replayed.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_record_unreplayable();
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
    // A guest exception taken during the recording counts as a device
    // access; MMIO accesses are counted through the watch.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_note_exception_entry();
    g_shadow_mmio_hits += uint64_t(g_shadow_mmio_watch) * 2;
    uint32_t devices = 0;
    EXPECT_EQ(ls_shadow_record_end(nullptr, &devices), 1);
    EXPECT_EQ(devices, 3u);
    // Outside any activity the hooks pass values through and record nothing.
    EXPECT_EQ(ls_read_hook(0x100, 4, 5), 5u);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    const ReplayEnd e = end_replay();
    EXPECT_EQ(e.ok, 1);
    EXPECT_EQ(e.replayed, 0u);
}

// The bus reaches the shadow through its hook record, which the lockstep
// files fill when the program starts: a recording made through the bus
// replays, a replayed read is served from the trace rather than from RAM,
// and a store to the isolated cache spoils the recording.
TEST(LockstepShadow, TheBusOffersItsAccessesToTheShadow) {
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    const uint32_t at = 0x80040100u;
    uint8_t* ram = memory_get_ram_ptr() + (at & 0x1FFFFFu);
    ls_shadow_abort();

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_write_word(at, 0x11223344u);
    EXPECT_EQ(psx_read_half(at + 2), 0x1122u);
    uint32_t ops = 0;
    ASSERT_EQ(ls_shadow_record_end(&ops, nullptr), 1);
    EXPECT_EQ(ops, 2u);

    std::memset(ram, 0, 4);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(at, 0x11223344u);
    EXPECT_EQ(psx_read_half(at + 2), 0x1122u) << "served from the trace";
    const ReplayEnd e = end_replay();
    EXPECT_EQ(e.ok, 1);
    EXPECT_EQ(e.replayed, 2u);
    EXPECT_EQ(ram[0], 0u) << "a replayed store does not reach RAM";

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_bus_isolated_store(at, 1, 4);
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
}

TEST(Lockstep, TheShadowCheckWaitsWhileABlockIsRecorded) {
    CPUState cpu{};
    s_frame_count = 3;
    ls_set_window(0, 10);
    ls_set_record_only(1);
    ls_at_leader(0x80012000u, &cpu);
    EXPECT_EQ(g_ls_mode, 1u);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    // Closing the window ends the recording; the shadow check may start.
    ls_set_window(0, 0);
    EXPECT_EQ(g_ls_mode, 0u);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // ... and while it owns the trace, block leaders leave it alone.
    ls_set_window(0, 10);
    ls_at_leader(0x80012000u, &cpu);
    ls_shadow_abort();
    EXPECT_EQ(g_ls_mode, 0u);
    ls_set_window(0, 0);
    ls_set_record_only(0);
}

}  // namespace
