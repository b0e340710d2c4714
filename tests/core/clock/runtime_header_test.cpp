// The runtime header of generated code: the step and its batch, the local
// accumulator, the flush, the fast RAM loads (compiled as C++ and as C, and
// compared with the runtime's timed loads) and the unaligned merges.
#include "clock_fixture.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/store_attention.h"

#include <functional>
#include <map>
#include <vector>

extern "C" {
// The C11 copies of the header's inline helpers, each a wrapper that passes its arguments straight
// through. C linkage carries no argument types, so a signature changed here but not in the C file
// would still link and then pass wrong values.
uint32_t c_rt_load_word(CPUState* ctx, uint32_t address, uint32_t d, uint32_t mask);
uint32_t c_rt_load_half(CPUState* ctx, uint32_t address, uint32_t d, uint32_t mask);
void c_rt_step(CPUState* ctx, uint32_t mask);
void c_rt_charge(uint32_t n);
void c_rt_flush(void);
void c_rt_defer_end(void);
uint32_t c_rt_lwl(CPUState* ctx, uint32_t address, uint32_t v, uint32_t d, uint32_t mask);
uint32_t c_rt_lwr(CPUState* ctx, uint32_t address, uint32_t v, uint32_t d, uint32_t mask);
void c_rt_swl(CPUState* ctx, uint32_t address, uint32_t r);
void c_rt_swr(CPUState* ctx, uint32_t address, uint32_t r);
}

namespace {

using fake_clock_seams::state;

// One build of the load and step helpers.
struct Helpers {
    const char* name;
    // Arguments are the context, the address, the destination register and a mask with one bit for
    // each register the instruction reads.
    uint32_t (*load_word)(CPUState*, uint32_t, uint32_t, uint32_t);
    void (*step)(CPUState*, uint32_t);
};

uint32_t cpp_load_word(CPUState* c, uint32_t a, uint32_t d, uint32_t m) {
    return psx_cyc_load_word(c, a, d, m);
}
void cpp_step(CPUState* c, uint32_t m) { psx_cyc_step(c, m); }

// The slow path is a load only, so its row borrows the C++ step. Each scenario must cost the same
// in all three rows.
const Helpers kBuilds[] = {
    {"C++ header", cpp_load_word, cpp_step},
    {"C header", c_rt_load_word, c_rt_step},
    {"runtime slow path", psx_cyc_load_word_slow, cpp_step},
};

// One instruction of a scenario and the cycles it must add. A step has no destination, so its dest
// is zero and is not passed on.
struct Op {
    bool load;
    uint32_t dest;
    uint32_t mask;
    uint64_t cost;
};
constexpr uint32_t kSp = 1u << 29;
Op load(uint32_t d, uint32_t mask, uint64_t cost) { return {true, d, mask, cost}; }
Op step(uint32_t mask, uint64_t cost) { return {false, 0, mask, cost}; }

using RuntimeHeader = ClockTest;

// Runs each scenario from a fresh machine and checks the cost of every instruction, not just the
// total. In the case of instructions run under the wait, the load costs 8, the next step 1, the
// five after it nothing and the last one 1 again, so the load leaves five free steps. In the next
// case the step that reads register 2 is still free, but the one after it pays.
TEST_F(RuntimeHeader, LoadCreditIsTheSameInEveryBuild) {
    struct Scenario {
        const char* name;
        std::function<void(CPUState&)> setup;
        std::vector<Op> ops;
        uint8_t last_load_slot;
    };
    const Scenario scenarios[] = {
        {"nothing pending: 1 + 7", nullptr, {load(2, kSp, 8)}, PSX_NO_REG},
        {"delay slot of another load, other register: 1 + 5",
         nullptr,
         {load(2, kSp, 8), load(3, kSp, 6)},
         2},
        {"same register: 1 + 5", nullptr, {load(2, kSp, 8), load(2, kSp, 6)}, 0},
        {"instructions run under the wait",
         nullptr,
         {load(2, kSp, 8), step(1u << 8, 1), step(1u << 8, 0), step(1u << 8, 0), step(1u << 8, 0),
          step(1u << 8, 0), step(1u << 8, 0), step(1u << 8, 1)},
         PSX_NO_REG},
        {"reading the loaded register ends the credit",
         nullptr,
         {load(2, kSp, 8), step(1u << 8, 1), step(1u << 2, 0), step(1u << 8, 1)},
         PSX_NO_REG},
        {"old wait handed to slot 0 survives a base of r0",
         [](CPUState& c) {
             // Register 6 is both the load still pending and the destination loaded again. The new
             // load's mask is bit 0, so it reads r0, and the three free steps after it show that
             // this read does not wipe the credit kept in slot 0.
             c.pending_load_reg = 6;
             c.pending_load_wait = 5;
             c.credit_slot = 9;
             c.load_credit[9] = 1;
             c.last_load_slot = 6;
         },
         {load(6, 1u, 5), step(0, 0), step(1u << 8, 0), step(1u << 8, 0)},
         PSX_NO_REG},
    };
    for (const Helpers& build : kBuilds) {
        for (const Scenario& sc : scenarios) {
            SCOPED_TRACE(std::string(build.name) + ": " + sc.name);
            SetUp();
            if (sc.setup) sc.setup(cpu);
            uint32_t address = 0x80010000;
            for (const Op& op : sc.ops) {
                // Each load moves on one word within main RAM, the first reading 0x80010004, so
                // the header builds can use their RAM path while the third row takes the slow one.
                uint64_t c =
                    op.load ? cost([&] { build.load_word(&cpu, address += 4, op.dest, op.mask); })
                            : cost([&] { build.step(&cpu, op.mask); });
                EXPECT_EQ(c, op.cost);
            }
            EXPECT_EQ(cpu.last_load_slot, sc.last_load_slot);
        }
    }
}

// With the depth at one, 100 steps stay batched although an event is due at 50 and the batch is
// past the 64 cycles at which steps outside routines commit. The closing flush must still fire the
// event at its own cycle, 50, and not at 100.
TEST_F(RuntimeHeader, StepsInsideRoutinesOnlyBatch) {
    state().cdrom.schedule(50);
    psx_devices_service_to_now();
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 100; i++) psx_cyc_step(&cpu, 0);
    EXPECT_EQ(g_psx_cyc_batch, 100u);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_TRUE(state().cdrom.fired_at.empty());
    c_rt_defer_end();  // the outermost routine exits
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(state().cdrom.fired_at, std::vector<uint64_t>{50});
}

// Leaving level two only lowers the depth, so the 7 cycles wait for the second exit. A call at
// depth zero leaves the depth at zero, and the clock stands at 7 + 3 = 10 afterwards.
TEST_F(RuntimeHeader, DeferEndFlushesOnlyAtTheOutermostExit) {
    g_psx_cyc_bb_defer = 2;
    psx_cyc_charge(7);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 7u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 7u);
    psx_cyc_charge(3);  // outside routines: batched against the deadline
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(psx_cycle_count, 10u);
    // Below zero there is no level to leave: the depth stays, nothing flushes.
    g_psx_cyc_bb_defer = -1;
    // The C++ and the C copy both run at depth -1, and neither may raise the depth, lower it or
    // flush the 3 cycles.
    psx_cyc_charge(3);
    ASSERT_EQ(g_psx_cyc_batch, 3u);
    psx_cyc_bb_defer_end();
    c_rt_defer_end();
    EXPECT_EQ(g_psx_cyc_bb_defer, -1);
    EXPECT_EQ(g_psx_cyc_batch, 3u);
    EXPECT_EQ(psx_cycle_count, 10u);
}

// The commit comes at the smaller of the distance to the deadline and 64. With 200 ahead the 64th
// step commits without firing anything; with 64 ahead the same step also fires the event.
TEST_F(RuntimeHeader, StepsOutsideRoutinesCommitAtTheDeadlineOrAfter64) {
    const struct {
        uint64_t deadline_ahead;
        int commit_at;
    } cases[] = {{10, 10}, {200, 64}, {64, 64}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deadline_ahead);
        SetUp();
        state().sio.schedule(c.deadline_ahead);
        // Servicing after scheduling is what brings the new event into the deadline; the assertion
        // below makes sure of it before any step is counted.
        psx_devices_service_to_now();
        ASSERT_EQ(deadline_ahead(), c.deadline_ahead);
        // Stops one step short of the commit. With a deadline one cycle ahead the loop does not
        // run, and the very first step commits.
        for (int i = 1; i < c.commit_at; i++) c_rt_step(&cpu, 0);
        EXPECT_EQ(psx_cycle_count, 0u);
        EXPECT_EQ(g_psx_cyc_batch, uint32_t(c.commit_at - 1));
        c_rt_step(&cpu, 0);
        EXPECT_EQ(psx_cycle_count, uint64_t(c.commit_at));
        EXPECT_EQ(g_psx_cyc_batch, 0u);
        EXPECT_EQ(state().sio.fired_at.size(), c.deadline_ahead <= 64 ? 1u : 0u);
    }
}

TEST_F(RuntimeHeader, WithTheDeadlineReachedEveryStepCommits) {
    for (int i = 1; i <= 3; i++) {
        // Set again in each round, because the step moves the clock past the value stored here.
        // With no room left before the deadline a step may not leave even one cycle batched.
        psx_next_service_cycle = psx_cycle_count;  // as if the clock had just got there
        psx_cyc_step(&cpu, 0);
        EXPECT_EQ(g_psx_cyc_batch, 0u);
        EXPECT_EQ(psx_cycle_count, uint64_t(i));
    }
}

// While an accumulator is attached, charges go to it and not to the batch, even inside a routine.
// The regime has to be updated after the pointer is set and again after it is cleared.
TEST_F(RuntimeHeader, LocalAccumulatorTakesChargesUntilItIsFull) {
    uint32_t acc = 0;
    g_psx_cyc_local_acc = &acc;
    psx_cyc_regime_update();
    g_psx_cyc_bb_defer = 1;
    psx_cyc_step(&cpu, 0);
    psx_cyc_charge(4);
    EXPECT_EQ(acc, 5u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // The count read includes the 5 uncommitted cycles but does not commit them.
    EXPECT_EQ(psx_get_cycle_count(), 5u);

    // Overwrites the 5 cycles, so the clock must end at exactly the maximum. The full accumulator
    // is committed first, and the step that found it full then starts it again at 1.
    acc = PSX_CYC_LOCAL_ACC_MAX;
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_cycle_count, 5u + PSX_CYC_LOCAL_ACC_MAX - 5u);
    EXPECT_EQ(acc, 1u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);

    g_psx_cyc_batch = 2;  // cycles batched before the accumulator was attached
    const uint64_t before = psx_cycle_count;
    // One flush takes both stores: 2 from the batch and 1 from the accumulator make 3.
    c_rt_flush();
    EXPECT_EQ(psx_cycle_count, before + 3u);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc) << "the accumulator stays attached";
    // The accumulator is a local of this test, so it must be detached before the function returns
    // or later charges would write through a dangling pointer.
    g_psx_cyc_local_acc = nullptr;
    psx_cyc_regime_update();
    g_psx_cyc_bb_defer = 0;
}

// An advance commits the batch along with its own cycles, 5 + 10 = 15, even inside a routine.
TEST_F(RuntimeHeader, AdvanceFoldsTheBatchAndSurvivesItsOverflow) {
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(5);
    psx_advance_cycles(10);
    EXPECT_EQ(psx_cycle_count, 15u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);

    g_psx_cyc_batch = 0xFFFFFFFFu;
    // In 32 bits the sum would wrap to 1 and lose 2^32 cycles. The charge commits instead, and the
    // 64-bit clock receives both amounts in full.
    psx_cyc_charge(2);  // the 32-bit batch would overflow
    EXPECT_EQ(psx_cycle_count, 15u + 0xFFFFFFFFull + 2u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(RuntimeHeader, LoadDelayOffLeavesClockBatchAndCreditAlone) {
    setenv("PSX_LOAD_DELAY", "0", 1);
    // Minus one marks the setting as not yet read, so the next load takes it from the environment;
    // the check for zero at the end shows that it did.
    g_psx_load_delay = -1;
    memory_get_ram_ptr()[0x40] = 0x99;
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(3);
    cpu.pending_load_reg = 4;
    cpu.load_credit[4] = 2;
    // Taken once, before the loop, so the second build is also compared with the state before the
    // first one ran. The pending register and the credit are non-zero so that clearing them would
    // show.
    const CPUState before = cpu;
    for (const Helpers& build : kBuilds) {
        SCOPED_TRACE(build.name);
        if (build.load_word == psx_cyc_load_word_slow) continue;
        EXPECT_EQ(build.load_word(&cpu, 0x80000040, 7, kSp), 0x99u);
        EXPECT_EQ(psx_cycle_count, 0u);
        EXPECT_EQ(g_psx_cyc_batch, 3u);
        EXPECT_EQ(std::memcmp(before.load_credit, cpu.load_credit, sizeof cpu.load_credit), 0);
        EXPECT_EQ(cpu.credit_slot, before.credit_slot);
        EXPECT_EQ(cpu.last_load_slot, before.last_load_slot);
        EXPECT_EQ(cpu.pending_load_reg, before.pending_load_reg);
        EXPECT_EQ(cpu.pending_load_wait, before.pending_load_wait);
    }
    EXPECT_EQ(c_rt_load_half(&cpu, 0x80000040, 7, kSp), 0x99u);
    EXPECT_EQ(g_psx_load_delay, 0);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(RuntimeHeader, FastLoadsReadRamAndLeaveEverythingElseToTheSlowPath) {
    uint8_t* ram = memory_get_ram_ptr();
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(ram + 0x100, bytes, 4);
    // Mirrors of RAM read the same word without the bus.
    for (uint32_t a : {0x00000100u, 0x80200100u, 0xA0600100u}) {
        // All three addresses reduce to offset 0x100 of the 2 MB RAM. The bytes are little-endian,
        // so the halfword two bytes further on is the upper half, 0x1234.
        EXPECT_EQ(psx_cyc_load_word(&cpu, a, 2, 0), 0x12345678u);
        EXPECT_EQ(c_rt_load_half(&cpu, a + 2, 2, 0), 0x1234u);
    }
    EXPECT_TRUE(state().bus_reads.empty());

    // Scratchpad, a hardware port and the BIOS ROM: none is main RAM. The fake bus answers with
    // the address XORed with a pattern, which proves where the value came from, and three
    // addresses with two loads each make six reads.
    const uint32_t elsewhere[] = {0x1F800000u, 0x1F801814u, 0xBFC00000u};
    for (uint32_t a : elsewhere) {
        EXPECT_EQ(psx_cyc_load_word(&cpu, a, 2, 0), a ^ state().bus_pattern);
        EXPECT_EQ(c_rt_load_half(&cpu, a, 2, 0), (a ^ state().bus_pattern) & 0xFFFFu);
    }
    EXPECT_EQ(state().bus_reads.size(), 6u);

    // Each switch through its setter, which keeps its bit of the word the loads test.
    void (*const setters[])(uint32_t) = {psx_ls_mode_set, psx_ds_recording_set};
    // With either switch on, even a RAM address has to go over the bus, giving one read for the
    // word and one for the halfword.
    for (const auto set : setters) {
        state().bus_reads.clear();
        set(1);
        psx_cyc_load_word(&cpu, 0x80000100, 2, 0);
        c_rt_load_half(&cpu, 0x80000100, 2, 0);
        EXPECT_EQ(state().bus_reads.size(), 2u);
        set(0);
    }
}

// A little memory behind the context's word callbacks, for SWL and SWR.
std::map<uint32_t, uint32_t>* g_words;
// Looking up an absent address inserts a zero word, so the map's size also counts addresses that
// were only read. g_words must point to a live map before either callback runs.
uint32_t read_word_cb(uint32_t a) { return (*g_words)[a]; }
void write_word_cb(uint32_t a, uint32_t v) { (*g_words)[a] = v; }

TEST_F(RuntimeHeader, UnalignedMergeTables) {
    uint8_t* ram = memory_get_ram_ptr();
    const uint8_t word[] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(ram + 0x200, word, 4);
    const uint32_t v = 0xAABBCCDD;
    // Each table is indexed by the address's low two bits, with 0x44332211 in memory. LWL at
    // offset 1 puts bytes 0x22 and 0x11 at the top and keeps CCDD from the register; LWR at offset
    // 1 puts the upper three bytes at the bottom and keeps AA.
    const uint32_t lwl[4] = {0x11BBCCDD, 0x2211CCDD, 0x332211DD, 0x44332211};
    const uint32_t lwr[4] = {0x44332211, 0xAA443322, 0xAABB4433, 0xAABBCC44};
    // The stores mirror this: SWL at offset 0 writes only the register's top byte, AA, into the
    // lowest byte of memory, and SWR at offset 1 leaves the lowest byte, 0x11, as it was.
    const uint32_t swl[4] = {0x443322AA, 0x4433AABB, 0x44AABBCC, 0xAABBCCDD};
    const uint32_t swr[4] = {0xAABBCCDD, 0xBBCCDD11, 0xCCDD2211, 0xDD332211};
    std::map<uint32_t, uint32_t> words;
    g_words = &words;
    cpu.read32 = read_word_cb;
    cpu.write32 = write_word_cb;
    for (uint32_t a = 0; a < 4; a++) {
        SCOPED_TRACE(a);
        EXPECT_EQ(psx_lwl(&cpu, 0x80000200 + a, v, 5, 0), lwl[a]);
        EXPECT_EQ(c_rt_lwl(&cpu, 0x80000200 + a, v, 5, 0), lwl[a]);
        EXPECT_EQ(psx_lwr(&cpu, 0x80000200 + a, v, 5, 0), lwr[a]);
        EXPECT_EQ(c_rt_lwr(&cpu, 0x80000200 + a, v, 5, 0), lwr[a]);
        // Restored before every store, since each one merges into the word the store before it
        // changed.
        words[0x1F800200] = 0x44332211;
        psx_swl(&cpu, 0x1F800200 + a, v);
        EXPECT_EQ(words[0x1F800200], swl[a]);
        words[0x1F800200] = 0x44332211;
        c_rt_swr(&cpu, 0x1F800200 + a, v);
        EXPECT_EQ(words[0x1F800200], swr[a]);
    }
    EXPECT_EQ(words.size(), 1u) << "only the aligned word is touched";
}

// LWR at the address and LWL three bytes further on together load an unaligned word. At offset 1,
// LWR supplies bytes 0x11 to 0x13 from the first word and LWL supplies 0x14 from the second,
// giving 0x14131211. The store pair is checked the same way.
TEST_F(RuntimeHeader, UnalignedPairsMoveAWordAtAnyOffset) {
    uint8_t* ram = memory_get_ram_ptr();
    for (int i = 0; i < 8; i++) ram[0x300 + i] = uint8_t(0x10 + i);
    std::map<uint32_t, uint32_t> words;
    g_words = &words;
    cpu.read32 = read_word_cb;
    cpu.write32 = write_word_cb;
    for (uint32_t off = 0; off < 4; off++) {
        SCOPED_TRACE(off);
        const uint32_t a = 0x80000300 + off;
        uint32_t r = psx_lwr(&cpu, a, 0, 2, 0);
        r = psx_lwl(&cpu, a + 3, r, 2, 0);
        const uint32_t expected = uint32_t(0x10 + off) | uint32_t(0x11 + off) << 8 |
                                  uint32_t(0x12 + off) << 16 | uint32_t(0x13 + off) << 24;
        EXPECT_EQ(r, expected);

        words.clear();
        psx_swr(&cpu, 0x1000 + off, 0xA3A2A1A0);
        psx_swl(&cpu, 0x1000 + off + 3, 0xA3A2A1A0);
        // Spreads the two words into bytes in little-endian order, so the stored value can be
        // checked where it lies across the word boundary. If the pair touched only the first word,
        // the lookup yields zero for the second.
        uint8_t mem[8];
        for (int w = 0; w < 2; w++)
            for (int b = 0; b < 4; b++) mem[4 * w + b] = uint8_t(words[0x1000 + 4 * w] >> (8 * b));
        for (uint32_t b = 0; b < 4; b++) EXPECT_EQ(mem[off + b], 0xA0 + b);
    }
}

}  // namespace

// A static copy's multiply/divide set and its MFHI/MFLO wait take the cycles
// the copy still owes and what it knows (nothing batched, no credit in the
// current slot). Clock, ready stamp, credit and device services come out as
// the runtime's set and stall give them once the owed cycles are batched,
// whether or not a device falls due on the way, and nothing stays batched.
// Both answer whether the clock stands before the deadline afterwards (the
// copy then has nothing to commit at an exit right after).
TEST_F(RuntimeHeader, StaticMultiplyDivideSetAndWaitChargeAsTheRuntimeDoes) {
    // Must be at least 3, because the waits below include a ready stamp 3 cycles before the start,
    // which would otherwise wrap below zero.
    constexpr uint64_t kStart = 100;
    constexpr uint64_t kDeadlineReached = ~0ull;
    struct Outcome {
        uint64_t clock, ready;
        uint32_t batch;
        uint8_t credit;
        std::vector<uint64_t> fired;
        int answer;
        bool ahead;
    };
    // Builds the same starting point for both runs of a comparison. The event is scheduled before
    // the service so that the deadline takes it in, while a reached deadline is forced after the
    // service, which would otherwise replace it. A due of zero means no event.
    auto arrange = [&](uint32_t batch, uint64_t due, uint8_t credit, uint64_t ready) {
        SetUp();
        psx_advance_cycles(kStart);
        if (due != 0 && due != kDeadlineReached) state().cdrom.schedule(kStart + due);
        psx_devices_service_to_now();
        if (due == kDeadlineReached) psx_next_service_cycle = psx_cycle_count;
        // Inside a routine, so the batch and the owed cycles stay uncommitted until the call under
        // test.
        g_psx_cyc_bb_defer = 1;
        g_psx_cyc_batch = batch;
        cpu.credit_slot = 3;
        cpu.load_credit[3] = credit;
        cpu.muldiv_ready = ready;
    };
    auto outcome = [&](int answer) {
        Outcome o{psx_get_cycle_count(),
                  cpu.muldiv_ready,
                  g_psx_cyc_batch,
                  cpu.load_credit[3],
                  state().cdrom.fired_at,
                  answer,
                  psx_cycle_count < psx_next_service_cycle};
        g_psx_cyc_bb_defer = 0;
        return o;
    };
    // The answer is checked only for the static copy, against its own clock and deadline; the
    // runtime's functions give none, and the 1 passed for them is a filler.
    auto expect_same = [](const Outcome& got, const Outcome& want) {
        EXPECT_EQ(got.clock, want.clock);
        EXPECT_EQ(got.ready, want.ready);
        EXPECT_EQ(got.batch, 0u);
        EXPECT_EQ(want.batch, 0u);
        EXPECT_EQ(got.credit, want.credit);
        EXPECT_EQ(got.fired, want.fired);
        EXPECT_EQ(got.answer, got.ahead ? 1 : 0);
        EXPECT_EQ(got.ahead, want.ahead);
    };
    // Device events from before the owed cycles to well after the wait.
    const uint64_t dues[] = {0, 1, 6, 9, 10, 30, 44, 45, 46, 400, kDeadlineReached};
    // The dues sit on and beside the edges: a batch of 6 and 3 owed end at 9, and a wait of 36
    // after them ends at 45.
    for (uint32_t batch : {0u, 6u})
        for (uint32_t n : {0u, 3u})
            for (uint64_t due : dues)
                for (uint32_t known : {0u, 1u}) {
                    // The known flag promises that nothing is batched, so it cannot be combined
                    // with a batch of 6.
                    if (known != 0 && batch != 0) continue;
                    for (uint32_t latency : {7u, 37u}) {
                        SCOPED_TRACE(testing::Message()
                                     << "set: batch " << batch << ", owed " << n << ", due " << due
                                     << ", known " << known << ", latency " << latency);
                        arrange(batch, due, 0, 0);
                        // For the reference run the owed cycles are batched by hand; the static
                        // copy gets them as an argument from the same starting point.
                        g_psx_cyc_batch += n;
                        psx_muldiv_set(&cpu, latency);
                        const Outcome want = outcome(1);
                        arrange(batch, due, 0, 0);
                        expect_same(outcome(psx_rt_static_muldiv_set(&cpu, latency, n, known)),
                                    want);
                    }
                    // The waits run from already over to nearly the longest latency above, and the
                    // credits cover none, less than the longest wait and more than it.
                    for (int32_t w : {-3, 0, 1, 2, 36})
                        for (uint8_t credit : {uint8_t(0), uint8_t(4), uint8_t(50)}) {
                            SCOPED_TRACE(testing::Message()
                                         << "wait: batch " << batch << ", owed " << n << ", due "
                                         << due << ", known " << known << ", w " << w << ", credit "
                                         << int(credit));
                            // The wait counts from after the owed cycles: with 6 batched, 3 owed
                            // and w 36 the stamp is 145. A negative w relies on unsigned
                            // wraparound to subtract, so -3 with nothing batched or owed gives 97.
                            const uint64_t ready = kStart + batch + n + uint64_t(int64_t(w));
                            arrange(batch, due, credit, ready);
                            g_psx_cyc_batch += n;
                            psx_muldiv_stall(&cpu);
                            const Outcome want = outcome(1);
                            arrange(batch, due, credit, ready);
                            // The no-credit flag is a promise too, so it is set only when the
                            // current slot really was arranged with zero.
                            const uint32_t flags =
                                known | (credit == 0 ? uint32_t(PSX_RT_MD_NO_CREDIT) : 0u);
                            expect_same(outcome(psx_rt_static_muldiv_wait(&cpu, w, n, flags)),
                                        want);
                        }
                }
}
