// Watches the debug commands arm: the dirty-RAM break, the cycle watch,
// the BIOS-call recorder, watchpoints and the fingerprint reset.
#include <gtest/gtest.h>

#include <cstdlib>

#include "diagnostics/debug_reply.h"
#include "reports/debug_watch.h"
#include "runtime/core/cycles.h"

namespace {

// Drives the debug arms directly, with hand-built CPU contexts and a hand-set cycle counter, then
// reads the results back through state pointers and getters. The arms keep their state outside the
// fixture, so SetUp resets it before each test. The dirty break and the cycle watch are both fed
// by debug_server_dirty_break_maybe_pause, called with the address about to be reached. An arm
// call must come first, and an arm that has used up its hits ignores further calls until it is
// armed again.
class DebugWatch : public ::testing::Test {
protected:
    void SetUp() override { debug_watches_reset_for_tests(); }
};

TEST_F(DebugWatch, DirtyBreakFiresOncePerArming) {
    CPUState cpu{};
    // Registers 31, 4, 7 and 29 are ra, a0, a3 and sp in the MIPS calling convention. Each gets a
    // different value so that a swapped capture shows up below.
    cpu.gpr[31] = 0x80010010u;
    cpu.gpr[4] = 4;
    cpu.gpr[7] = 7;
    cpu.gpr[29] = 0x801FFF00u;
    debug_dirty_break_arm(0x80020000u, 0x80030000u);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030000u, &cpu), 0);  // high end is outside
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x8001FFFCu, &cpu), 0);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020000u, &cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020000u, &cpu), 0);  // disarmed
    const DebugDirtyBreak* b = debug_dirty_break_state();
    EXPECT_EQ(b->s_dirty_break_hits, 1u);
    EXPECT_EQ(b->s_dirty_break_target, 0x80020000u);
    EXPECT_EQ(b->s_dirty_break_ra, 0x80010010u);
    EXPECT_EQ(b->s_dirty_break_a0, 4u);
    EXPECT_EQ(b->s_dirty_break_a3, 7u);
    EXPECT_EQ(b->s_dirty_break_sp, 0x801FFF00u);
    // Arming again keeps the hit count, which therefore goes from 1 to 2, but the captured
    // registers are overwritten by the next hit.
    debug_dirty_break_arm(0x80020000u, 0x80030000u);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020004u, nullptr), 1);  // no context: zeros
    EXPECT_EQ(b->s_dirty_break_hits, 2u);
    EXPECT_EQ(b->s_dirty_break_ra, 0u);
}

TEST_F(DebugWatch, CycleWatchRecordsCompletedRegions) {
    debug_cyc_watch_arm(0x80010000u, 0x80010100u, 2);
    const DebugCycleWatch* c = debug_cyc_watch_state();
    struct Step {
        uint64_t cycle;
        uint32_t target;
    };
    const Step steps[] = {
        {100, 0x80010100u},  // the end before any anchor: nothing
        {200, 0x80010000u},  // opens
        {250, 0x80012000u},
        {260, 0xA0010000u},  // the anchor again inside: no restart (same physical)
        {500, 0x00010100u},  // closes: 300 cycles
        {600, 0x80010000u},
        {600, 0x80010000u},  // the same pair twice is one sighting
        {650, 0x80010100u},  // closes: 50 cycles, the second hit disarms
        {700, 0x80010000u},
        {900, 0x80010100u},
    };
    for (const Step& s : steps) {
        psx_cycle_count = s.cycle;
        // The return value is ignored here because only the cycle watch is under test. It compares
        // physical addresses, so 0x80010000 and 0xA0010000 are the same anchor.
        debug_server_dirty_break_maybe_pause(s.target, nullptr);
    }
    // The first region runs from 200 to 500, not from the repeat at 260. The second runs from 600
    // to 650. The pair at 700 and 900 would add a third hit if the watch were still armed.
    EXPECT_EQ(c->hits, 2u);
    EXPECT_EQ(c->armed, 0);
    EXPECT_EQ(c->s_cyc_watch_ring[0].cycles, 300u);
    EXPECT_EQ(c->s_cyc_watch_ring[0].phys, 0x00010100u);
    EXPECT_EQ(c->s_cyc_watch_ring[1].hit, 1u);
    EXPECT_EQ(c->s_cyc_watch_ring[1].cycles, 50u);

    // Without an end address every anchor sighting is recorded at its cycle.
    debug_cyc_watch_arm(0x80010000u, 0, 5000);
    EXPECT_EQ(c->max_hits, 1024u);  // clamped
    ::setenv("PSX_CYC_WATCH", "0x80010000", 1);
    ::unsetenv("PSX_CYC_WATCH_N");
    ASSERT_EQ(debug_cyc_watch_arm_from_env(), 1);
    EXPECT_EQ(c->max_hits, 16u);
    EXPECT_EQ(c->end, 0u);
    // With no end address, cycles holds the absolute counter and not a length. Sixteen sightings
    // fill the limit, the last at 1000 + 15, and the remaining four find the watch disarmed.
    for (uint64_t i = 0; i < 20; i++) {
        psx_cycle_count = 1000 + i;
        debug_server_dirty_break_maybe_pause(0x80010000u, nullptr);
    }
    EXPECT_EQ(c->hits, 16u);
    EXPECT_EQ(c->armed, 0);
    EXPECT_EQ(c->s_cyc_watch_ring[15].cycles, 1015u);
    psx_cycle_count = 0;

    ::setenv("PSX_CYC_WATCH", "0x80010000-0xA0010100", 1);
    ::setenv("PSX_CYC_WATCH_N", "0", 1);
    // A limit of 0 is raised to 1. The end address is kept both as written and reduced to its
    // physical form, which is the one compared.
    ASSERT_EQ(debug_cyc_watch_arm_from_env(), 1);
    EXPECT_EQ(c->anchor, 0x00010000u);
    EXPECT_EQ(c->end_raw, 0xA0010100u);
    EXPECT_EQ(c->end, 0x00010100u);
    EXPECT_EQ(c->max_hits, 1u);
    ::unsetenv("PSX_CYC_WATCH");
    ::unsetenv("PSX_CYC_WATCH_N");
    EXPECT_EQ(debug_cyc_watch_arm_from_env(), 0);
}

TEST_F(DebugWatch, BiosCallsCountDistinctPairs) {
    EXPECT_EQ(debug_bioscall_seq(), 0u);
    int a = psx_bioscall_record(0xA0, 0x3F, 0xBFC01000u, 1, 2, 3, 4, 0x80010000u);
    int b = psx_bioscall_record(0xB0, 0x3F, 0xBFC02000u, 0, 0, 0, 0, 0);
    // The same table and index give the same slot even though the arguments differ.
    EXPECT_EQ(psx_bioscall_record(0xA0, 0x3F, 0xBFC01000u, 0, 0, 0, 0, 0), a);
    EXPECT_NE(a, b);
    EXPECT_EQ(debug_bioscall_unique_count(), 2u);
    EXPECT_EQ(debug_bioscall_unique_hits(0xA0, 0x3F), 2u);
    EXPECT_EQ(debug_bioscall_unique_hits(0xC0, 0x3F), 0u);
    // Index 0 of table 0 is a real pair, not a free slot.
    psx_bioscall_record(0, 0, 0, 0, 0, 0, 0, 0);
    psx_bioscall_record(0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(debug_bioscall_unique_hits(0, 0), 2u);
    DebugBiosCall r{};
    // Records are fetched by sequence number. Number 0 still holds the first call's arguments, so
    // the repeated call added a record and did not overwrite it. The sequence counts all five
    // calls, not the distinct pairs.
    debug_bioscall_get(&r, 0);
    EXPECT_EQ(r.table, 0xA0u);
    EXPECT_EQ(r.a3, 4u);
    EXPECT_EQ(r.ra, 0x80010000u);
    EXPECT_EQ(debug_bioscall_seq(), 5u);
}

TEST_F(DebugWatch, WatchpointsStayQuietWithoutAPersistentClient) {
    ASSERT_EQ(debug_watchpoint_set(0x80000100u), 0);
    // Opening a reply first means that anything the check wrote would show in the length.
    debug_reply_begin();
    debug_server_check_watchpoints();
    EXPECT_EQ(debug_reply_length(), 0u);
    debug_reply_end();
    debug_watchpoints_clear();
}

TEST_F(DebugWatch, FingerprintResetsOnlyWhenAsked) {
    DebugFingerprint& f = g_debug_fingerprint;
    EXPECT_EQ(f.words[0], 0x14650FB0739D0383ull);
    EXPECT_EQ(f.words[2], 0u);
    EXPECT_EQ(debug_server_note_savestate_loaded(), 0);
    f.words[0] = 1;
    f.words[8] = 9;
    f.s_fp_total = 3;
    // The flag is one-shot: the load that honours it also clears it, so the next load returns 0
    // and leaves the words alone.
    f.s_fp_reset_on_load = 1;
    EXPECT_EQ(debug_server_note_savestate_loaded(), 1);
    EXPECT_EQ(f.words[0], 0x14650FB0739D0383ull);
    EXPECT_EQ(f.words[6], 0x14650FB0739D0383ull);
    EXPECT_EQ(f.words[8], 0u);
    EXPECT_EQ(f.s_fp_total, 0u);
    EXPECT_EQ(f.s_fp_reset_on_load, 0);
    EXPECT_EQ(debug_server_note_savestate_loaded(), 0);
}

}  // namespace
