// Function-entry tracing: the hooks every dispatch reaches, the rings, the
// one-time game start, armed targets, and a function-entry ring that exists
// only once something is traced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "fakes/fntrace_neighbours_fake.h"
#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/lockstep.h"

namespace {

using fake_fntrace::poke;
using Log = std::vector<std::string>;

// Tracing state is global, so the fixture disarms all targets, unnames the game and drops the
// function-entry ring before each test. Tests then drive the full record through dispatch() or
// call the short one directly, and read the results from the global rings and the fake's state.
class FnTrace : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_FNTRACE_ALL");  // read at the first dispatch
        fake_fntrace::reset();
        fntrace_arm(0);
        fntrace_set_game_range(0);
        cpu = fake_fntrace::make_cpu();
        // Registers 29 and 31 are sp and ra in the MIPS convention, and the records copy them from
        // here.
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80001234u;
        // The function-entry ring is made at the first traced entry: each
        // test starts without one, as the program does.
        drop_entry_ring();
        dispatch(0x80001000u);  // settles the remembered sp and bail count
        // What settling noted belongs to the test before.
        log().clear();
        fake_fntrace::state().bail_wild_pcs.clear();
        fake_fntrace::state().parity_targets.clear();
    }
    void TearDown() override { drop_entry_ring(); }
    static void drop_entry_ring() {
        // Freeing null does nothing, so this also suits tests that traced nothing. The pointer
        // must be nulled afterwards, or the next traced entry would write into freed memory
        // instead of making a new ring.
        std::free(g_fntrace_ring);
        g_fntrace_ring = nullptr;
        fntrace_clear();
    }
    void dispatch(uint32_t address) { fntrace_record(&cpu, address); }
    Log& log() { return fake_fntrace::state().log; }

    CPUState cpu{};
};

TEST_F(FnTrace, TheEntryRingExistsOnlyOnceSomethingIsTraced) {
    // The tail's sequence number carries on from earlier tests, so the check is on how far it
    // moves.
    const uint64_t tail = g_disp_tail_seq;
    for (uint32_t i = 0; i < 1000; i++) dispatch(0x80010000u + 4 * i);
    EXPECT_EQ(g_fntrace_ring, nullptr);
    EXPECT_EQ(g_fntrace_seq, 0u);
    EXPECT_EQ(g_disp_tail_seq, tail + 1000);
    // The sequence number is the count of entries written, so the newest entry sits at one less,
    // modulo the ring size.
    const PsxDispTailEntry& last = g_disp_tail[(g_disp_tail_seq - 1) % PSX_DISP_TAIL_SIZE];
    EXPECT_EQ(last.address, 0x80010000u + 4 * 999);
    EXPECT_EQ(last.r31, 0x80001234u);
    EXPECT_EQ(last.sp, 0x801FFF00u);

    fntrace_arm(0x80030000u);
    // Four bytes past the armed target doesn't match, so even with something armed no ring is made
    // yet.
    dispatch(0x80030004u);
    EXPECT_EQ(g_fntrace_ring, nullptr);
    // The frame count is wider than 32 bits while the record keeps the low half: 0x100000007 is
    // stored as 7.
    s_frame_count = 0x100000007ull;
    // Registers 4 to 7 are a0 to a3, so a0 gets 0x44 and a3 gets 0x77. Register 19 below is s3.
    for (uint32_t r = 4; r < 8; r++) cpu.gpr[r] = r * 0x11u;
    cpu.gpr[19] = 0x5353u;
    dispatch(0x80030000u);
    ASSERT_NE(g_fntrace_ring, nullptr);
    ASSERT_EQ(g_fntrace_seq, 1u);
    const PsxFnTraceRecord& r = g_fntrace_ring[0];
    EXPECT_EQ(r.frame, 7u);
    EXPECT_EQ(r.target, 0x80030000u);
    EXPECT_EQ(r.ra, 0x80001234u);
    EXPECT_EQ(r.a0, 0x44u);
    EXPECT_EQ(r.a3, 0x77u);
    EXPECT_EQ(r.s3, 0x5353u);
    EXPECT_EQ(r.sp, 0x801FFF00u);
    fntrace_clear();
    EXPECT_EQ(g_fntrace_seq, 0u);
}

TEST_F(FnTrace, TheHooksAreReachedWhileTheirOwnersWantThem) {
    struct Case {
        uint32_t wanted;
        Log log;
    };
    const Case cases[] = {
        {FNTRACE_WANT_MOD | FNTRACE_WANT_TEXT, {"mod", "text"}},
        {FNTRACE_WANT_MOD, {"mod"}},
        {FNTRACE_WANT_TEXT, {"text"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        // Both bits are cleared first because a want adds to the mask and would otherwise carry
        // over from the previous case.
        fntrace_want(FNTRACE_WANT_MOD | FNTRACE_WANT_TEXT, 0);
        fntrace_want(c.wanted, 1);
        log().clear();
        dispatch(0x80020000u);
        fntrace_record_inline(&cpu, 0x80020004u);
        // One dispatch takes the full record and one the short one, so the hooks must show up
        // twice, in the same order each time.
        Log twice = c.log;
        twice.insert(twice.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(log(), twice) << "wanted " << c.wanted;
    }

    EXPECT_TRUE(fake_fntrace::state().parity_targets.empty());
    // The last case left neither hook wanted, so this shows that the parity trace depends on its
    // own flag in both records.
    g_parity_trace_armed = 1;
    dispatch(0x80020010u);
    fntrace_record_inline(&cpu, 0x80020014u);
    EXPECT_EQ(fake_fntrace::state().parity_targets,
              (std::vector<uint32_t>{0x80020010u, 0x80020014u}));
    g_parity_trace_armed = 0;

    // A bail absorbed by the outermost loop is noted once, at the next dispatch.
    g_psx_bail_flattened++;
    // The bail count is compared with the one last seen. The first dispatch notices the change and
    // remembers it, so the second notes nothing.
    fntrace_record_inline(&cpu, 0x80020020u);
    fntrace_record_inline(&cpu, 0x80020030u);
    EXPECT_EQ(fake_fntrace::state().bail_wild_pcs, std::vector<uint32_t>{0x80020020u});
}

// With nobody wanting a dispatch the short record runs; whatever the steps,
// it must leave the rings, notes and freeze as the full record does.
TEST_F(FnTrace, TheShortRecordLeavesWhatTheFullOneLeaves) {
    // The flags act around a single dispatch: bail raises the flattened count before it, parity
    // sets the trace flag for it, and arm arms the step's own address and disarms it afterwards.
    struct Step {
        uint32_t address, sp;
        bool bail, parity, arm;
    };
    const Step steps[] = {
        {0x80020000u, 0x801FFF00u, false, false, false},
        {0x80020040u, 0x801FFE80u, false, false, false},  // same 64 KiB
        {0x80021000u, 0x800E8000u, false, false, false},  // a thread switch
        {0x80021040u, 0x800E7F00u, false, false, false},
        {0x80022000u, 0x800E7F00u, true, false, false},  // a flattened bail
        {0x80022040u, 0x800E7F00u, false, true, false},  // parity armed
        {0x80022080u, 0x800E7F00u, false, false, true},  // an armed target
        {0x80022080u, 0x800E7F00u, false, false, false},
        {0x80000020u, 0x800E7F00u, false, false, false},  // the vectors freeze the log
        {0x80022000u, 0x801FFF00u, false, false, true},
    };
    struct Result {
        std::vector<uint64_t> tail, spdom;
        std::vector<uint32_t> recent;
        uint64_t fntrace_seq;
        uint32_t frozen;
        std::vector<uint32_t> bails, parity;
        Log log;
    };
    // Plays all steps through one of the two records from the same starting state and copies out
    // what they left, since the second run overwrites the rings.
    auto run = [&](bool inline_record) {
        fake_fntrace::reset();
        fntrace_want(FNTRACE_WANT_MOD | FNTRACE_WANT_TEXT, 0);
        fntrace_arm(0);
        fntrace_clear();
        // With both sequences at zero, ring index and sequence number agree, so the copying loops
        // below can index without a modulo for these few steps.
        g_disp_tail_seq = g_spdom_seq = 0;
        // This is the first step's sp, so that step isn't taken for a thread switch.
        g_fntrace_prev_sp = 0x801FFF00u;
        g_fntrace_last_flat = g_psx_bail_flattened;
        // The short path is meant for dispatches nobody wants. A leftover bit here would weaken
        // the comparison.
        EXPECT_EQ(g_fntrace_wanted, 0u);
        uint64_t cycle = 1000;
        for (const Step& st : steps) {
            cpu.gpr[29] = st.sp;
            cpu.gpr[31] = st.address + 8;
            // Each step gets its own cycle stamp, 1017, 1034 and so on, so a missing or repeated
            // entry changes the copied values.
            psx_cycle_count = cycle += 17;
            if (st.bail) g_psx_bail_flattened++;
            g_parity_trace_armed = st.parity ? 1 : 0;
            if (st.arm) fntrace_arm(st.address);
            if (inline_record)
                fntrace_record_inline(&cpu, st.address);
            else
                dispatch(st.address);
            if (st.arm) fntrace_arm(0);
        }
        Result r{};
        for (uint64_t i = 0; i < g_disp_tail_seq; i++) {
            const PsxDispTailEntry& e = g_disp_tail[i];
            r.tail.insert(r.tail.end(), {e.cycle, e.address, e.r31, e.sp});
            r.recent.push_back(e.address);
        }
        for (uint64_t i = 0; i < g_spdom_seq; i++) {
            const PsxSpDomainEntry& e = g_spdom_ring[i];
            r.spdom.insert(r.spdom.end(), {e.seq, e.cycle, e.prev_sp, e.new_sp, e.address});
        }
        r.fntrace_seq = g_fntrace_seq;
        r.frozen = g_insn_log_frozen;
        r.bails = fake_fntrace::state().bail_wild_pcs;
        r.parity = fake_fntrace::state().parity_targets;
        r.log = log();
        return r;
    };
    // The absolute checks further down look at the full run alone, since the comparisons already
    // tie the short run to it.
    const Result full = run(false), fast = run(true);
    EXPECT_EQ(fast.tail, full.tail);
    EXPECT_EQ(fast.spdom, full.spdom);
    EXPECT_EQ(fast.recent, full.recent);
    EXPECT_EQ(fast.fntrace_seq, full.fntrace_seq);
    EXPECT_EQ(fast.frozen, full.frozen);
    EXPECT_EQ(fast.bails, full.bails);
    EXPECT_EQ(fast.parity, full.parity);
    EXPECT_EQ(fast.log, full.log);
    // Four values are copied per tail entry, so this says that every step left exactly one,
    // including those after the freeze.
    EXPECT_EQ(full.tail.size(), 4 * std::size(steps));
    ASSERT_EQ(full.recent.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); i++) EXPECT_EQ(full.recent[i], steps[i].address);
    // Five values per note, two notes: sp leaves region 0x801F for 0x800E at the third step and
    // returns at the last. Moving from 0x800E8000 to 0x800E7F00 stays within 0x800E and isn't
    // noted.
    EXPECT_EQ(full.spdom.size(), 5u * 2);  // there and back again
    EXPECT_EQ(full.fntrace_seq, 1u);       // the second armed entry comes after the freeze
    EXPECT_EQ(full.frozen, 1u);
}

TEST_F(FnTrace, EntryTracingAndTheGameStartAreWantedOnlyWhileTheyMayAct) {
    auto wants = [](uint32_t bit) { return (g_fntrace_wanted & bit) != 0; };
    EXPECT_FALSE(wants(FNTRACE_WANT_ENTRIES));
    fntrace_arm(0x80040000u);
    EXPECT_TRUE(wants(FNTRACE_WANT_ENTRIES));
    fntrace_arm_clear();
    EXPECT_FALSE(wants(FNTRACE_WANT_ENTRIES));
    // Record-all raises the same bit as a named target, and arming 0 takes both back.
    fntrace_arm(0xFFFFFFFFu);
    EXPECT_TRUE(wants(FNTRACE_WANT_ENTRIES));
    fntrace_arm(0);
    EXPECT_FALSE(wants(FNTRACE_WANT_ENTRIES));

    EXPECT_FALSE(wants(FNTRACE_WANT_GAME_START));  // no entry named
    fntrace_set_game_range(0x80010000u);
    EXPECT_TRUE(wants(FNTRACE_WANT_GAME_START));
    // The short record must also start the game at its entry. Once started, the bit drops, so
    // later dispatches no longer ask for the check.
    fntrace_record_inline(&cpu, 0x80010000u);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_FALSE(wants(FNTRACE_WANT_GAME_START));
    // Restoring a state from before the start raises the bit again, because the entry is still
    // named.
    fntrace_restore_game_started(0);
    EXPECT_TRUE(wants(FNTRACE_WANT_GAME_START));
    fntrace_restore_game_started(1);
    EXPECT_FALSE(wants(FNTRACE_WANT_GAME_START));
    fntrace_set_game_range(0);
    // Not started, but with no entry named there is nothing to wait for, so the bit stays down.
    fntrace_restore_game_started(0);
    EXPECT_FALSE(wants(FNTRACE_WANT_GAME_START));
}

TEST_F(FnTrace, TheGameStartsOnceAtItsEntry) {
    fntrace_set_game_range(0x80010000u);
    dispatch(0x80005000u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    log().clear();
    // 0xA0010000 and 0x80010000 both name physical address 0x00010000.
    dispatch(0xA0010000u);  // the same physical address counts
    EXPECT_EQ(fntrace_is_game_started(), 1);
    // The dispatch hooks come first, then the four steps of the one-time start in this fixed
    // order.
    EXPECT_EQ(log(), (Log{"mod", "text", "baseline", "scratch", "cdrom", "capture"}));
    log().clear();
    dispatch(0x80010000u);
    fntrace_maybe_mark_game_started(&cpu, 0x80010000u);
    fntrace_mark_game_started(&cpu);
    // Of the three calls, the dispatch alone leaves anything, its two hooks. The one-time steps
    // don't run again.
    EXPECT_EQ(log(), (Log{"mod", "text"}));

    // Naming the game again clears the flag; a restored state sets it quietly.
    fntrace_set_game_range(0x80010000u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_restore_game_started(1);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    dispatch(0x80010000u);
    // The log wasn't cleared since the last check, so it holds the hooks of two dispatches. No
    // start steps appear after the restored flag.
    EXPECT_EQ(log(), (Log{"mod", "text", "mod", "text"}));
}

TEST_F(FnTrace, TheGameStartsInItsNativeTextOnlyOnceItsEntryIsKnown) {
    auto& s = fake_fntrace::state();
    // The second way to start: a dispatch anywhere inside registered native text. The bounds are
    // physical, so 0x80018000 lies within 0x10000 to 0x20000 and 0x80028000 outside.
    s.text_registered = 1;
    s.text_lo = 0x10000;
    s.text_hi = 0x20000;
    s.text_native_ok = 1;
    dispatch(0x80018000u);  // no entry named yet
    EXPECT_EQ(fntrace_is_game_started(), 0);

    fntrace_set_game_range(0x80010000u);
    // From here the conditions are withdrawn one at a time, first the native check, then the
    // registration, then the address, and each alone must hold the start back.
    s.text_native_ok = 0;
    dispatch(0x80018000u);
    s.text_native_ok = 1;
    s.text_registered = 0;
    dispatch(0x80018000u);
    s.text_registered = 1;
    dispatch(0x80028000u);  // outside the text
    fntrace_maybe_mark_game_started(&cpu, 0x80028000u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    // With all conditions met, the check starts the game by itself, without a dispatch.
    fntrace_maybe_mark_game_started(&cpu, 0x80018000u);
    EXPECT_EQ(fntrace_is_game_started(), 1);

    fntrace_set_game_range(0x80010000u);
    log().clear();
    // No dispatch is involved, so the log has no hooks, and the second call finds the flag set and
    // adds nothing.
    fntrace_mark_game_started(&cpu);
    fntrace_mark_game_started(&cpu);
    EXPECT_EQ(log(), (Log{"baseline", "scratch", "cdrom", "capture"}));
}

TEST_F(FnTrace, AStackInAnother64KiBRegionIsNoted) {
    // The thread is found through two guest reads: the word at 0x108 points to 0x80003000, and the
    // word there, 0x80004400, is what the note must hold.
    poke(0x108, 0x80003000u);
    poke(0x3000, 0x80004400u);
    const uint64_t seq = g_spdom_seq;
    // 0x801FFF00 and 0x801F0010 share the upper half 0x801F, so nothing is noted. The new sp is
    // still remembered, and it appears as prev_sp in the next note.
    cpu.gpr[29] = 0x801F0010u;  // same region
    dispatch(0x80020000u);
    EXPECT_EQ(g_spdom_seq, seq);
    cpu.gpr[29] = 0x800E8000u;
    s_frame_count = 42;
    dispatch(0x80020040u);
    ASSERT_EQ(g_spdom_seq, seq + 1);
    const PsxSpDomainEntry& e = g_spdom_ring[seq % PSX_SPDOM_RING_SIZE];
    EXPECT_EQ(e.seq, seq);
    EXPECT_EQ(e.prev_sp, 0x801F0010u);
    EXPECT_EQ(e.new_sp, 0x800E8000u);
    EXPECT_EQ(e.address, 0x80020040u);
    EXPECT_EQ(e.thread, 0x80004400u);
    EXPECT_EQ(e.frame, 42u);
    // With a null pointer at 0x108 the second read has nothing to follow, and the thread is given
    // as 0.
    poke(0x108, 0);
    cpu.gpr[29] = 0x801FFF00u;
    dispatch(0x80020080u);
    EXPECT_EQ(g_spdom_ring[(seq + 1) % PSX_SPDOM_RING_SIZE].thread, 0u);
}

TEST_F(FnTrace, ADispatchToTheVectorsFreezesTheLogAfterItsOwnRecord) {
    fntrace_arm(0xFFFFFFFFu);  // record every entry
    const uint64_t seq = g_fntrace_seq;
    dispatch(0x80020000u);
    dispatch(0x80000020u);
    EXPECT_EQ(g_insn_log_frozen, 1u);
    dispatch(0x80020000u);
    // The first dispatch and the one to the vector are recorded and the third is not, so the
    // freeze must come after the vector's own record.
    EXPECT_EQ(g_fntrace_seq, seq + 2);
    EXPECT_EQ(g_fntrace_ring[(seq + 1) % PSX_FNTRACE_RING_SIZE].target, 0x80000020u);
}

TEST_F(FnTrace, ArmedTargets) {
    // Fills every slot, so the repeat and the extra address that follow must both leave the count
    // unchanged.
    for (uint32_t i = 0; i < PSX_FNTRACE_ARM_MAX; i++) fntrace_arm(0x80040000u + 4 * i);
    fntrace_arm(0x80040000u);  // already armed
    fntrace_arm(0x80050000u);  // a 33rd
    EXPECT_EQ(fntrace_arm_count(), int(PSX_FNTRACE_ARM_MAX));
    EXPECT_EQ(fntrace_arm_get(31), 0x80040000u + 4 * 31);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    EXPECT_EQ(fntrace_arm_get(-1), 0u);
    const uint64_t seq = g_fntrace_seq;
    dispatch(0x80050000u);
    // 0x8004007C is 0x80040000 + 4 * 31, the last armed slot. It is recorded, while 0x80050000,
    // which found no slot, is not.
    dispatch(0x8004007Cu);
    EXPECT_EQ(g_fntrace_seq, seq + 1);

    // Record-all needs no slot, so it takes effect even with the list full.
    fntrace_arm(0xFFFFFFFFu);
    dispatch(0x80050000u);
    EXPECT_EQ(g_fntrace_seq, seq + 2);
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0);
    dispatch(0x80050000u);
    dispatch(0x8004007Cu);
    EXPECT_EQ(g_fntrace_seq, seq + 2);
}

TEST_F(FnTrace, ArmedFromTheEnvironment) {
    setenv("BX_TEST_FNTRACE_ARM", "0x80012340, all", 1);
    fntrace_arm_from_env("BX_TEST_FNTRACE_ARM");
    // The word "all" switches on record-all and takes no slot, so one target is counted.
    EXPECT_EQ(fntrace_arm_count(), 1);
    EXPECT_EQ(fntrace_arm_get(0), 0x80012340u);
    const uint64_t seq = g_fntrace_seq;
    dispatch(0x80077770u);  // recorded: record-all is on
    EXPECT_EQ(g_fntrace_seq, seq + 1);

    fntrace_arm(0);
    // Mixes separators, number bases and words: foo and ALLx are passed over, 017 is read as octal
    // 15, and the closing All counts whatever its case.
    setenv("BX_TEST_FNTRACE_ARM", "foo;0x10 ALLx\t017\n\rAll", 1);
    fntrace_arm_from_env("BX_TEST_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 2);
    EXPECT_EQ(fntrace_arm_get(0), 0x10u);
    EXPECT_EQ(fntrace_arm_get(1), 017u);
    dispatch(0x80077770u);
    EXPECT_EQ(g_fntrace_seq, seq + 2);  // "All" at the end counts

    fntrace_arm(0);
    // A word that merely begins with "all" must not switch on record-all, so the dispatch below
    // leaves the sequence where it was.
    setenv("BX_TEST_FNTRACE_ARM", "0x20 ALLx", 1);
    fntrace_arm_from_env("BX_TEST_FNTRACE_ARM");
    dispatch(0x80077770u);
    EXPECT_EQ(g_fntrace_seq, seq + 2);
    unsetenv("BX_TEST_FNTRACE_ARM");
    fntrace_arm_from_env("BX_TEST_FNTRACE_ARM");
    // An unset variable changes nothing: the 0x20 armed above is still there.
    EXPECT_EQ(fntrace_arm_count(), 1);
}

TEST(TraceStamps, ReadTheFrameAndTheGuestWord) {
    s_frame_count = 0x500000009ull;
    // The frame stamp is the low 32 bits of the count, so 0x500000009 reads as 9.
    EXPECT_EQ(parity_host_frame(), 9u);
    fake_fntrace::reset();
    CPUState cpu = fake_fntrace::make_cpu();
    poke(0x1230, 0xCAFEF00Du);
    // The word is poked at physical 0x1230 and read through its 0x80001230 address. Without a CPU
    // the callback answers 0 instead of reading.
    EXPECT_EQ(parity_rw_cb(&cpu, 0x80001230u), 0xCAFEF00Du);
    EXPECT_EQ(parity_rw_cb(nullptr, 0x80001230u), 0u);
}

}  // namespace
