// Idle-loop detection and clock skipping at interrupt checks.
#include "clock_fixture.h"
#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/bus.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/traps.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using fake_clock_seams::state;

constexpr uint32_t kLoopPc = 0x80012340;

class IdleSkip : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        setenv("PSX_IDLE_SKIP", "1", 1);
        psx_idle_skip_set_enabled(-1);
    }
    void TearDown() override {
        unsetenv("PSX_IDLE_SKIP");
        psx_idle_skip_set_enabled(-1);
    }

    // Puts the next VBLANK `ahead` cycles away from the current clock.
    void vblank_in(uint64_t ahead) {
        psx_devices_mmio_sync();
        interrupts_set_cycles_since_vblank(uint32_t(g_psx_vblank_cycles - ahead));
        psx_devices_mmio_sync();
    }

    // Runs `iterations` loop iterations of `quantum` cycles, observing at the
    // loop's check each time; `body` changes the machine between checks.
    void spin(int iterations, uint32_t quantum, const std::function<void(int)>& body = {}) {
        for (int i = 0; i < iterations; i++) {
            psx_idle_note_check(&cpu, kLoopPc);
            if (body) body(i);
            psx_advance_cycles(quantum);
        }
    }
};

TEST_F(IdleSkip, SpinLoopSkipsToTheNextVblankAfterFourMatches) {
    vblank_in(1100);
    const uint64_t start = psx_cycle_count;
    const uint64_t skips = g_idle_skip_count, skipped = g_idle_skip_cycles;
    spin(5, 20);  // observations 1-5: candidate, snapshot, three matches
    EXPECT_EQ(g_idle_skip_count, skips);
    EXPECT_EQ(psx_cycle_count, start + 100);
    psx_idle_note_check(&cpu, kLoopPc);  // the fourth match
    EXPECT_EQ(g_idle_skip_count, skips + 1);
    EXPECT_EQ(g_idle_skip_cycles - skipped, 1000u);
    EXPECT_EQ(g_idle_skip_last_pc, kLoopPc);
    EXPECT_EQ(g_idle_skip_last_quantum, 20u);
    EXPECT_EQ(psx_cycle_count, start + 1100);
    EXPECT_EQ(state().vblank_ticks.size(), 1u) << "the skip lands on the VBLANK";
}

TEST_F(IdleSkip, CountdownLoopLeavesOneIterationToRun) {
    vblank_in(100000);
    cpu.gpr[8] = 10;
    const uint64_t skips = g_idle_skip_count, skipped = g_idle_skip_cycles;
    spin(6, 20, [&](int) { cpu.gpr[8]--; });  // 10 .. 5 seen at the checks
    EXPECT_EQ(g_idle_skip_count, skips + 1);
    EXPECT_EQ(g_idle_skip_cycles - skipped, 4u * 20u) << "from 5, at most 4 iterations";
    EXPECT_EQ(cpu.gpr[8], 0u) << "4 skipped from the 4 left after the last body";
}

// A loop that stores on every pass for a long while (an upload to a port)
// and then only polls is taken as soon as one that never stored: the check
// after its last store starts the candidate, and the fifth after that skips.
TEST_F(IdleSkip, ALoopThatStopsStoringIsSkippedFromTheSamePassAsAFreshOne) {
    const struct {
        const char* name;
        int storing;  // passes that store before the loop only polls
        std::function<bool(int)> stores;
    } cases[] = {
        {"one storing pass", 1, [](int) { return true; }},
        {"a few storing passes", 37, [](int) { return true; }},
        {"thousands of storing passes", 4096, [](int) { return true; }},
        {"storing passes with a quiet one now and then", 3000, [](int i) { return i % 64 != 63; }},
        {"storing passes with a quiet one before the last", 1000, [](int i) { return i != 998; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        vblank_in(500000);
        const uint64_t skips = g_idle_skip_count;
        spin(c.storing + 5, 20, [&](int i) {
            if (i < c.storing && c.stores(i)) g_guest_store_count++;
        });
        EXPECT_EQ(g_idle_skip_count, skips) << "the four matches are not all seen yet";
        psx_idle_note_check(&cpu, kLoopPc);
        EXPECT_EQ(g_idle_skip_count, skips + 1) << "the fourth match past the last store";
    }
}

TEST_F(IdleSkip, SkipsMadeAndNotMade) {
    struct Case {
        const char* name;
        uint32_t quantum;
        uint64_t vblank_ahead;
        std::function<void(CPUState&, int)> body;
        std::function<void()> before;
        bool skipped;
    };
    const Case cases[] = {
        {"plain spin", 20, 5000, nullptr, nullptr, true},
        {"a store in the loop", 20, 5000, [](CPUState&, int) { g_guest_store_count++; }, nullptr,
         false},
        {"an I/O access in the loop", 20, 5000, [](CPUState&, int) { g_mmio_access_count++; },
         nullptr, false},
        {"two registers change", 20, 5000,
         [](CPUState& c, int) {
             c.gpr[4]--;
             c.gpr[5]--;
         },
         nullptr, false},
        {"a register counts up", 20, 5000, [](CPUState& c, int) { c.gpr[4]++; }, nullptr, false},
        {"HI changes", 20, 5000, [](CPUState& c, int i) { c.hi = uint32_t(i); }, nullptr, false},
        {"the quantum varies", 20, 5000,
         [](CPUState&, int i) {
             if (i & 1) psx_advance_cycles(1);
         },
         nullptr, false},
        {"quantum not below the horizon", 20, 100 + 20, nullptr, nullptr, false},
        {"inside a guest exception", 20, 5000, nullptr, [] { state().in_exception = 1; }, false},
        {"suppressed", 20, 5000, nullptr, [] { g_idle_note_suppress = 1; }, false},
        {"self-check running", 20, 5000, nullptr, [] { g_psx_selfcheck_on = 1; }, false},
        {"lockstep mode", 20, 5000, nullptr, [] { psx_ls_mode_set(1); }, false},
        {"native-call bail latched", 20, 5000, nullptr, [] { g_psx_call_bail = 1; }, false},
        {"precise render-pass mode", 20, 5000, nullptr, [] { g_precise_mode = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        vblank_in(c.vblank_ahead);
        if (c.before) c.before();
        cpu.gpr[4] = 100;
        cpu.gpr[5] = 100;
        const uint64_t skips = g_idle_skip_count;
        std::function<void(int)> body;
        if (c.body) body = [&](int i) { c.body(cpu, i); };
        spin(6, c.quantum, body);  // the sixth check is the fourth match
        EXPECT_EQ(g_idle_skip_count > skips, c.skipped);
        g_idle_note_suppress = 0;
    }
}

// A loop that polls through a call passes several checks per iteration: a
// check at each stop, then `cycles` to the next one. The safe point's order
// is modelled: a pending line ends the loop before the observation, and a
// skip that makes one pending ends it right after.
struct Stop {
    uint32_t pc;
    uint32_t cycles;
};
struct Seen {
    uint64_t cycle;
    int stop;
    bool operator==(const Seen& o) const { return cycle == o.cycle && stop == o.stop; }
};

class IdleSkipThroughACall : public IdleSkip {
protected:
    // Runs the loop until it sees a line of `lines` (the VBLANK by
    // default); `between(stop, iteration)` runs after each stop's observation.
    Seen run_until_vblank(const std::vector<Stop>& loop,
                          const std::function<void(int, int)>& between = {},
                          uint32_t lines = 1u << PSX_IRQ_VBLANK) {
        i_mask = lines;
        for (int it = 0; it < 100000; it++) {
            for (int s = 0; s < int(loop.size()); s++) {
                if (i_stat & i_mask) return {psx_get_cycle_count(), s};
                psx_idle_note_check(&cpu, loop[s].pc);
                if (i_stat & i_mask) return {psx_get_cycle_count(), s};
                if (between) between(s, it);
                psx_advance_cycles(loop[s].cycles);
            }
        }
        ADD_FAILURE() << "the loop never saw the line";
        return {};
    }

    // The same run with the skip off and on, from the same start.
    void run_both(uint64_t vblank_ahead, const std::vector<Stop>& loop, Seen* off, Seen* on,
                  uint64_t* skips, const std::function<void(int, int)>& between = {}) {
        SetUp();
        psx_idle_skip_set_enabled(0);
        vblank_in(vblank_ahead);
        *off = run_until_vblank(loop, between);
        SetUp();
        vblank_in(vblank_ahead);
        const uint64_t before = g_idle_skip_count;
        *on = run_until_vblank(loop, between);
        *skips = g_idle_skip_count - before;
    }
};

// The wait for the VBLANK through TestEvent: the loop's branch, the call to
// the B0 vector, the dispatcher, the function's return.
const std::vector<Stop> kCallLoop = {
    {0x80010510, 9}, {0x000000B0, 7}, {0x80000548, 13}, {0x80001124, 25}, {0x8001051C, 2}};

TEST_F(IdleSkipThroughACall, SeesTheEventAtTheSameCheckAndCycleAsWithoutTheSkip) {
    const struct {
        const char* name;
        std::vector<Stop> loop;
    } loops[] = {{"one check", {{kLoopPc, 20}}}, {"through a call", kCallLoop}};
    // Distances that put the event at each point of the iteration.
    const uint64_t aheads[] = {5000, 5001, 5007, 5016, 5029, 5054, 5055, 100000, 564000};
    for (const auto& l : loops) {
        for (uint64_t ahead : aheads) {
            SCOPED_TRACE(testing::Message() << l.name << ", VBLANK " << ahead << " ahead");
            Seen off{}, on{};
            uint64_t skips = 0;
            run_both(ahead, l.loop, &off, &on, &skips);
            EXPECT_GT(skips, 0u);
            EXPECT_EQ(on.cycle, off.cycle);
            EXPECT_EQ(on.stop, off.stop);
        }
    }
}

TEST_F(IdleSkipThroughACall, AnEventScheduledSinceTheLastServiceIsSeenAtTheSameCycle) {
    // A root counter programmed after the last service: its interrupt is
    // noticed only at the next service, and the skip must not bring that
    // forward.
    const uint32_t lines = 1u << PSX_IRQ_VBLANK | 1u << PSX_IRQ_TIMER1;
    auto run = [&] {
        vblank_in(100000);
        timers_write(PSX_TIMERS_BASE + 0x18, 3000);
        timers_write(PSX_TIMERS_BASE + 0x14, 0x58);
        EXPECT_GT(deadline_ahead(), 10000u);
        return run_until_vblank(kCallLoop, {}, lines);
    };
    psx_idle_skip_set_enabled(0);
    const Seen off = run();
    SetUp();
    const uint64_t before = g_idle_skip_count;
    const Seen on = run();
    EXPECT_GT(g_idle_skip_count, before);
    EXPECT_EQ(on, off);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER1), 1u << PSX_IRQ_TIMER1);
}

TEST_F(IdleSkipThroughACall, ADivideBusyAcrossTheSkipIsWaitedForAsWithout) {
    // The loop divides before the candidate's check and reads the result
    // after it: the wait for the divider is part of every iteration.
    auto divide = [this](int stop, int) {
        if (stop == 4) psx_muldiv_set(&cpu, 37);
        if (stop == 0) psx_muldiv_stall(&cpu);
    };
    for (uint64_t ahead : {5000u, 100000u}) {
        SCOPED_TRACE(ahead);
        Seen off{}, on{};
        uint64_t skips = 0;
        run_both(ahead, kCallLoop, &off, &on, &skips, divide);
        EXPECT_GT(skips, 0u);
        EXPECT_EQ(on, off);
    }
}

TEST_F(IdleSkipThroughACall, EngagesAfterAOneOffCheckOnTheWayIn) {
    // The first checks after the last store lie before the loop and never
    // come back: once one of the loop's checks has come back often enough
    // without them, the loop's own checks take over, within a few dozen
    // iterations rather than once the way in is older than any loop's
    // period (some 600 iterations of this loop).
    const std::vector<Stop> way_in = {{0x80010400, 30}, {0x80010440, 12}};
    int first_skip = -1;
    uint64_t before = 0;
    auto note_first_skip = [&](int, int it) {
        if (first_skip < 0 && g_idle_skip_count > before) first_skip = it;
    };
    auto run = [&] {
        for (const Stop& s : way_in) {
            psx_idle_note_check(&cpu, s.pc);
            psx_advance_cycles(s.cycles);
        }
        return run_until_vblank(kCallLoop, note_first_skip);
    };
    psx_idle_skip_set_enabled(0);
    vblank_in(200000);
    const Seen off = run();
    SetUp();
    vblank_in(200000);
    before = g_idle_skip_count;
    const Seen on = run();
    EXPECT_GE(first_skip, 0);
    EXPECT_LT(first_skip, 40);
    EXPECT_EQ(on, off);
}

TEST_F(IdleSkipThroughACall, AfterASkipTheLoopMustStillMatchToBeSkippedAgain) {
    // Skips through a call end before the next service and the loop runs on
    // for real from there: each further skip needs its iterations to match
    // again. This one counts a register up from the iteration after its
    // first skip, so it is not skipped again.
    SetUp();
    vblank_in(564000);
    const uint64_t before = g_idle_skip_count;
    const Seen on = run_until_vblank(kCallLoop, [&](int s, int) {
        if (g_idle_skip_count > before && s == 1) cpu.gpr[16]++;
    });
    EXPECT_EQ(g_idle_skip_count, before + 1);
    SetUp();
    psx_idle_skip_set_enabled(0);
    vblank_in(564000);
    EXPECT_EQ(on, run_until_vblank(kCallLoop));
}

TEST_F(IdleSkipThroughACall, LoopsThatDoMoreThanPollAreNotSkipped) {
    const struct {
        const char* name;
        std::function<void(int, int)> between;
    } cases[] = {
        {"the called routine stores", [](int s, int) { g_guest_store_count += s == 3; }},
        {"the called routine reads a device register",
         [](int s, int) { g_mmio_access_count += s == 2; }},
        {"a register counts up", [this](int s, int) { cpu.gpr[16] += s == 1; }},
        {"the call takes longer each time",
         [](int s, int it) {
             if (s == 3) psx_advance_cycles(uint32_t(it & 3));
         }},
        {"an iteration longer than any idle period",
         [](int s, int) {
             if (s == 3) psx_advance_cycles(40000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen off{}, on{};
        uint64_t skips = 0;
        run_both(300000, kCallLoop, &off, &on, &skips, c.between);
        EXPECT_EQ(skips, 0u);
        EXPECT_EQ(on, off);
    }
}

// A loop that polls I_STAT for the VBLANK with the line masked, as the BIOS
// shell waits: one check per pass, at the loop's head, then the read. Its
// code is in RAM for the skip to look at; the fake devices answer the read
// from i_stat once brought up to the clock, as the port does.
class IdleSkipPoll : public IdleSkip {
protected:
    static constexpr uint32_t kPollCode[] = {
        0x8C831070u,  // lw   v1, 0x1070(a0)
        0x00000000u,  // nop
        0x30630001u,  // andi v1, v1, 1
        0x1060FFFCu,  // beqz v1, the lw
        0x2403FFFEu,  // li   v1, -2 (the delay slot)
    };
    struct Outcome {
        uint64_t cycle;  // when the read saw the line
        uint64_t reads;  // I/O accesses counted by then
        bool operator==(const Outcome& o) const { return cycle == o.cycle && reads == o.reads; }
    };

    void put_code(const uint32_t* words, size_t n) {
        std::memcpy(memory_get_ram_ptr() + (kLoopPc & g_psx_ram_mask), words, 4 * n);
    }

    // Passes of `quantum` cycles until the read sees the VBLANK; `pass`
    // adds to what each pass does after its read.
    Outcome poll(uint32_t quantum, const std::function<void()>& pass = {},
                 uint32_t base = 0x1F800000u) {
        i_mask = 0;
        cpu.gpr[4] = base;
        cpu.gpr[3] = 0xFFFFFFFEu;
        for (int it = 0; it < 1000000; it++) {
            psx_idle_note_check(&cpu, kLoopPc);
            psx_advance_cycles(quantum / 2);
            psx_devices_mmio_sync();
            g_mmio_access_count++;
            if (i_stat & (1u << PSX_IRQ_VBLANK))
                return {psx_get_cycle_count(), g_mmio_access_count};
            if (pass) pass();
            psx_advance_cycles(quantum - quantum / 2);
        }
        ADD_FAILURE() << "the poll never saw the VBLANK";
        return {};
    }

    Outcome run(bool on, uint64_t ahead, uint32_t quantum, const std::function<void()>& pass,
                uint64_t* skips) {
        SetUp();
        put_code(kPollCode, std::size(kPollCode));
        if (!on) psx_idle_skip_set_enabled(0);
        vblank_in(ahead);
        const uint64_t before = g_idle_skip_count;
        const Outcome o = poll(quantum, pass);
        *skips = g_idle_skip_count - before;
        return o;
    }
};

TEST_F(IdleSkipPoll, APollOfTheInterruptStatusIsSkippedAndSeesTheVblankAsWithout) {
    for (uint64_t ahead : {3000u, 3001u, 3005u, 20000u, 564000u}) {
        for (uint32_t quantum : {9u, 14u}) {
            SCOPED_TRACE(testing::Message() << "VBLANK " << ahead << " ahead, " << quantum);
            uint64_t skips_off = 0, skips_on = 0;
            const Outcome off = run(false, ahead, quantum, {}, &skips_off);
            const Outcome on = run(true, ahead, quantum, {}, &skips_on);
            EXPECT_GT(skips_on, 0u);
            EXPECT_EQ(on, off) << "the same cycle and the skipped reads counted";
        }
    }
}

TEST_F(IdleSkipPoll, PollsThatDoMoreOrReadOtherRegistersAreNotSkipped) {
    const struct {
        const char* name;
        std::vector<uint32_t> code;
        std::function<void()> pass;
        uint32_t a0 = 0x1F800000u, a1 = 0;
    } cases[] = {
        {"a store each pass",
         {std::begin(kPollCode), std::end(kPollCode)},
         [] { g_guest_store_count++; }},
        {"each read counts a device down",
         {std::begin(kPollCode), std::end(kPollCode)},
         [] { state().istat_reads_count_down = 1; }},
        {"the reads are traced",
         {std::begin(kPollCode), std::end(kPollCode)},
         [] { psx_mmio_trace_set(1); }},
        {"a second read the code does not make",
         {std::begin(kPollCode), std::end(kPollCode)},
         [] { g_mmio_access_count++; }},
        {"the code reads GPUSTAT",
         {0x8C831814u, 0x00000000u, 0x30630001u, 0x1060FFFCu, 0x2403FFFEu},
         {}},
        {"a store in the delay slot",
         {0x8C831070u, 0x00000000u, 0x30630001u, 0x1060FFFCu, 0xAC801000u},
         {}},
        {"the base register is written before the read",
         {0x24840000u, 0x8C831070u, 0x30630001u, 0x1060FFFBu, 0x2403FFFEu},
         {}},
        {"the branch goes elsewhere",
         {0x8C831070u, 0x00000000u, 0x30630001u, 0x1060FFF0u, 0x2403FFFEu},
         {}},
        {"a call in the loop",
         {0x0C000000u, 0x00000000u, 0x8C831070u, 0x1060FFFCu, 0x2403FFFEu},
         {}},
        // KSEG2 mirrors neither the registers nor RAM.
        {"I_STAT read through KSEG2",
         {std::begin(kPollCode), std::end(kPollCode)},
         {},
         0xFF800000u},
        {"a second read in KSEG2",
         {0x8C831070u, 0x8CA20000u, 0x30630001u, 0x1060FFFCu, 0x2403FFFEu},
         {},
         0x1F800000u,
         0xC0001000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put_code(c.code.data(), c.code.size());
        vblank_in(20000);
        cpu.gpr[5] = c.a1;
        const uint64_t before = g_idle_skip_count;
        poll(9, c.pass, c.a0);
        EXPECT_EQ(g_idle_skip_count, before);
    }
}

// One wait routine serves several registers: refused while its base points
// at a DMA channel's control word the controller cannot answer for, it is
// still a poll once it points at I_STAT.
TEST_F(IdleSkipPoll, ASharedWaitRefusedForOneRegisterIsSkippedForI_STAT) {
    put_code(kPollCode, std::size(kPollCode));
    vblank_in(20000);
    uint64_t before = g_idle_skip_count;
    poll(9, {}, 0x1F800078u);  // DMA6's CHCR
    EXPECT_EQ(g_idle_skip_count, before);
    i_stat = 0;
    vblank_in(20000);
    before = g_idle_skip_count;
    poll(9);
    EXPECT_GT(g_idle_skip_count, before);
}

// Code loaded over a poll's way out so that it comes back as well makes two
// ways back: the poll is decoded anew and refused, as it is on first sight.
TEST_F(IdleSkipPoll, AWayOutRewrittenToComeBackRefusesThePoll) {
    const uint32_t jump_back = 0x08000000u | ((kLoopPc >> 2) & 0x03FFFFFFu);
    const uint32_t way_back[2] = {jump_back, 0};  // j pc, nop
    for (bool seen_before : {false, true}) {
        SCOPED_TRACE(seen_before ? "decoded with the way out first" : "first sight");
        SetUp();
        std::memset(memory_get_ram_ptr() + (kLoopPc & g_psx_ram_mask), 0, 0x100);
        put_code(kPollCode, std::size(kPollCode));
        if (seen_before) {
            vblank_in(20000);
            const uint64_t before = g_idle_skip_count;
            poll(9);
            EXPECT_GT(g_idle_skip_count, before) << "the poll as first written";
        }
        std::memcpy(memory_get_ram_ptr() + ((kLoopPc + 20u) & g_psx_ram_mask), way_back, 8);
        vblank_in(20000);
        const uint64_t before = g_idle_skip_count;
        poll(9);
        EXPECT_EQ(g_idle_skip_count, before);
    }
}

// A loop that counts the register it loads through down scans memory: the
// skipped passes would have read other bytes, so it is not skipped. Here a
// backward scan past a space-padded buffer, `while (*--p == ' ');`, with the
// step before the load and after it.
TEST_F(IdleSkipPoll, AScanCountingItsLoadBaseDownEndsAsWithout) {
    constexpr uint32_t kBuffer = 0x80020000u;
    const struct {
        const char* name;
        std::vector<uint32_t> code;
        bool step_first;
    } cases[] = {
        {"step, then load",
         {0x2484FFFFu, 0x90820000u, 0x00000000u, 0x1048FFFCu, 0x00000000u},  // addiu, lbu, beq
         true},
        {"load, then step",
         {0x90820000u, 0x2484FFFFu, 0x00000000u, 0x1048FFFCu, 0x00000000u},
         false},
    };
    struct End {
        uint32_t a0, v0;
        uint64_t cycle;
        bool operator==(const End& o) const { return a0 == o.a0 && v0 == o.v0 && cycle == o.cycle; }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scan = [&](bool on) {
            SetUp();
            if (!on) psx_idle_skip_set_enabled(0);
            put_code(c.code.data(), c.code.size());
            uint8_t* ram = memory_get_ram_ptr();
            std::memset(ram + ((kBuffer - 0x100u) & g_psx_ram_mask), 0, 0x200);
            std::memset(ram + ((kBuffer + 1u) & g_psx_ram_mask), ' ', 64);
            ram[kBuffer & g_psx_ram_mask] = 'x';
            vblank_in(100000);
            cpu.gpr[2] = ' ';
            cpu.gpr[8] = ' ';
            cpu.gpr[4] = c.step_first ? kBuffer + 65u : kBuffer + 64u;
            for (int it = 0; it < 1000; it++) {
                psx_idle_note_check(&cpu, kLoopPc);
                if (c.step_first) cpu.gpr[4]--;
                cpu.gpr[2] = ram[cpu.gpr[4] & g_psx_ram_mask];
                if (!c.step_first) cpu.gpr[4]--;
                psx_advance_cycles(7);
                if (cpu.gpr[2] != ' ') break;
            }
            return End{cpu.gpr[4], cpu.gpr[2], psx_get_cycle_count()};
        };
        const End off = scan(false);
        const End on = scan(true);
        EXPECT_EQ(off.v0, uint32_t('x'));
        EXPECT_EQ(on, off) << "stopped at " << std::hex << on.a0 << " against " << off.a0;
    }
}

// The safe point observes through an inline route that decides the usual
// cases itself. Run from the same start, it must leave detection, the clock
// and the registers exactly as the full observation does, at every check.
class IdleSkipInlineRoute : public IdleSkipThroughACall {
protected:
    struct After {
        IdleDetect d;
        uint64_t cycle;
        uint32_t gpr8;
        bool operator==(const After& o) const {
            return d.pc == o.d.pc && d.state == o.d.state &&
                   d.pattern_crossed == o.d.pattern_crossed &&
                   (!(d.state & PSX_IDLE_HAVE_SNAP) ||
                    std::memcmp(d.gpr, o.d.gpr, sizeof d.gpr) == 0) &&
                   d.hi == o.d.hi && d.lo == o.d.lo && d.last_cycle == o.d.last_cycle &&
                   d.last_stores == o.d.last_stores && d.last_mmio == o.d.last_mmio &&
                   d.quantum == o.d.quantum && d.progress_reg == o.d.progress_reg &&
                   d.progress_delta == o.d.progress_delta && d.streak == o.d.streak &&
                   d.probe == o.d.probe && d.probe_returns == o.d.probe_returns &&
                   d.probe_age == o.d.probe_age && cycle == o.cycle && gpr8 == o.gpr8;
        }
    };

    // The checks of `way_in` once, then `iterations` of the loop.
    std::vector<After> run(bool inline_route, const std::vector<Stop>& loop, int iterations,
                           const std::function<void(int, int)>& between,
                           const std::vector<Stop>& way_in = {}) {
        SetUp();
        g_idle_detect = IdleDetect{};
        g_idle_detect.progress_reg = kIdleUnclassified;
        vblank_in(300000);
        cpu.gpr[8] = 1000;
        std::vector<After> seen;
        auto check = [&](const Stop& stop) {
            if (inline_route)
                idle_note_outside_exception(&cpu, stop.pc, psx_get_cycle_count());
            else
                psx_idle_note_check(&cpu, stop.pc);
            if (after_check) after_check();
            IdleDetect d = g_idle_detect;
            if (settled_view) psx_idle_settle(&d);
            if (fresh_hidden) d.state &= uint8_t(~PSX_IDLE_FRESH);
            seen.push_back({d, psx_get_cycle_count(), cpu.gpr[8]});
        };
        for (const Stop& stop : way_in) {
            check(stop);
            psx_advance_cycles(stop.cycles);
        }
        for (int it = 0; it < iterations; it++) {
            for (int s = 0; s < int(loop.size()); s++) {
                check(loop[s]);
                if (between) between(s, it);
                psx_advance_cycles(loop[s].cycles);
            }
        }
        psx_ls_mode_set(0);
        g_psx_call_bail = 0;
        g_precise_mode = 0;
        g_idle_note_suppress = 0;
        return seen;
    }

    // Run after every check; and whether a check records detection as its
    // next reader sees it (a stale pattern cleared).
    std::function<void()> after_check;
    bool settled_view = false;
    bool fresh_hidden = false;  // the record without its new-candidate bit
};

TEST_F(IdleSkipInlineRoute, LeavesDetectionAsTheFullObservationDoes) {
    const struct {
        const char* name;
        std::vector<Stop> loop;
        std::function<void(int, int)> between;
        std::vector<Stop> way_in;
    } cases[] = {
        {"a loop through a call, skipped", kCallLoop, {}},
        {"a loop entered past a check that never comes back",
         kCallLoop,
         {},
         {{0x80010400, 30}, {0x80010440, 12}}},
        {"a countdown through a call", kCallLoop, [this](int s, int) { cpu.gpr[8] -= s == 2; }},
        {"a store on the way, then none", kCallLoop,
         [](int s, int it) { g_guest_store_count += s == 3 && it < 3; }},
        {"an I/O read every other iteration", kCallLoop,
         [](int s, int it) { g_mmio_access_count += s == 1 && (it & 1); }},
        {"a check at pc 0", {{0x80010510, 9}, {0, 7}, {0x8001051C, 11}}, {}},
        {"an iteration that outgrows the longest period", kCallLoop,
         [](int s, int it) {
             if (s == 3 && it == 5) psx_advance_cycles(40000);
         }},
        {"lockstep mode from the third iteration", kCallLoop,
         [](int, int it) { psx_ls_mode_set(it >= 2); }},
        {"a native-call bail latched for a while", kCallLoop,
         [](int s, int it) { g_psx_call_bail = it == 4 && s > 1; }},
        {"precise mode for one iteration", kCallLoop,
         [](int, int it) { g_precise_mode = it == 3; }},
        {"suppressed for one iteration", kCallLoop,
         [](int, int it) { g_idle_note_suppress = it == 6; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t skips = g_idle_skip_count;
        const int iterations = c.way_in.empty() ? 12 : 24;
        const std::vector<After> full = run(false, c.loop, iterations, c.between, c.way_in);
        const bool skipped = g_idle_skip_count > skips;
        const std::vector<After> quick = run(true, c.loop, iterations, c.between, c.way_in);
        ASSERT_EQ(full.size(), quick.size());
        for (size_t i = 0; i < full.size(); i++) EXPECT_TRUE(full[i] == quick[i]) << "check " << i;
        if (std::string(c.name).find("a loop") == 0) EXPECT_TRUE(skipped);
    }
}

// A new candidate only marks the last one's pattern stale. Check by check,
// detection must read as it did when a new candidate cleared everything at
// once, and make the same skips at the same cycles.
TEST_F(IdleSkipInlineRoute, AStaleCandidateObservesAsAClearedOne) {
    const std::vector<Stop> two_exits = {{0x80005158, 12}, {0x80005144, 9}};
    const std::vector<Stop> one_check = {{0x80010510, 20}};
    const struct {
        const char* name;
        std::vector<Stop> loop;
        std::function<void(int, int)> between;
        std::vector<Stop> way_in;
    } cases[] = {
        {"a loop through a call", kCallLoop, {}, {}},
        {"a loop entered past checks that never come back",
         kCallLoop,
         {},
         {{0x80010400, 30}, {0x80010440, 12}, {0x80010480, 5}}},
        {"a port polled between the two exits of a loop",
         two_exits,
         [](int s, int) { g_mmio_access_count += s == 1; },
         {}},
        {"a port polled for a while, then a loop",
         two_exits,
         [](int s, int it) { g_mmio_access_count += s == 1 && it < 5; },
         {}},
        {"a countdown at one check, a store now and then",
         one_check,
         [this](int, int it) {
             cpu.gpr[8]--;
             g_guest_store_count += it % 7 == 6;
         },
         {}},
        {"a store every third iteration through a call",
         kCallLoop,
         [](int s, int it) { g_guest_store_count += s == 3 && it % 3 == 0; },
         {}},
        {"an I/O read in the call for a while",
         kCallLoop,
         [](int s, int it) { g_mmio_access_count += s == 2 && it < 6; },
         {}},
        {"an iteration that outgrows the longest period",
         kCallLoop,
         [](int s, int it) {
             if (s == 3 && it == 5) psx_advance_cycles(40000);
         },
         {}},
        {"a native-call bail latched for a while",
         kCallLoop,
         [](int s, int it) { g_psx_call_bail = it == 4 && s > 1; },
         {}},
    };
    // What a new candidate cleared before its pattern could be left stale.
    const auto clear_all = [] {
        IdleDetect& d = g_idle_detect;
        if (!(d.state & PSX_IDLE_STALE)) return;
        d.state &= uint8_t(~(PSX_IDLE_STALE | PSX_IDLE_HAVE_SNAP | PSX_IDLE_CROSSED));
        d.streak = 0;
        d.quantum = 0;
        d.progress_delta = 0;
        d.progress_reg = kIdleUnclassified;
        d.probe = 0;
        d.probe_returns = 0;
        d.probe_age = 0;
    };
    settled_view = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int iterations = c.way_in.empty() ? 16 : 30;
        for (bool inline_route : {false, true}) {
            SCOPED_TRACE(inline_route ? "inline route" : "full observation");
            after_check = clear_all;
            const uint64_t skips = g_idle_skip_count;
            const std::vector<After> cleared =
                run(inline_route, c.loop, iterations, c.between, c.way_in);
            const uint64_t cleared_skips = g_idle_skip_count - skips;
            after_check = nullptr;
            const std::vector<After> stale =
                run(inline_route, c.loop, iterations, c.between, c.way_in);
            EXPECT_EQ(g_idle_skip_count - skips - cleared_skips, cleared_skips);
            ASSERT_EQ(stale.size(), cleared.size());
            for (size_t i = 0; i < stale.size(); i++)
                EXPECT_TRUE(stale[i] == cleared[i]) << "check " << i;
        }
    }
    settled_view = false;
}

// A new candidate's first check elsewhere takes a shortcut on one state
// bit. Check by check, detection must read as it does when that bit is
// dropped and the check decides on the snapshot and the probe, and make the
// same skips.
TEST_F(IdleSkipInlineRoute, TheFirstCheckPastANewCandidateDecidesAsWithoutTheShortcut) {
    const std::vector<Stop> two_exits = {{0x80005158, 12}, {0x80005144, 9}};
    const struct {
        const char* name;
        std::vector<Stop> loop;
        std::function<void(int, int)> between;
        std::vector<Stop> way_in;
    } cases[] = {
        {"a loop through a call, skipped", kCallLoop, {}, {}},
        {"a port polled between the two exits of a loop",
         two_exits,
         [](int s, int) { g_mmio_access_count += s == 1; },
         {}},
        {"a store after every check but one",
         kCallLoop,
         [](int s, int) { g_guest_store_count += s != 1; },
         {}},
        {"checks that never come back on the way in",
         kCallLoop,
         [](int s, int it) { g_mmio_access_count += s == 0 && it < 4; },
         {{0x80010400, 30}, {0x80010440, 12}, {0x80010480, 5}}},
        {"the check past a new candidate later than the longest period",
         two_exits,
         [](int s, int it) {
             g_mmio_access_count += s == 1;
             if (s == 0 && it % 3 == 1) psx_advance_cycles(40000);
         },
         {}},
    };
    fresh_hidden = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int iterations = c.way_in.empty() ? 16 : 30;
        for (bool inline_route : {false, true}) {
            SCOPED_TRACE(inline_route ? "inline route" : "full observation");
            uint64_t skips = g_idle_skip_count;
            const std::vector<After> shortcut =
                run(inline_route, c.loop, iterations, c.between, c.way_in);
            const uint64_t shortcut_skips = g_idle_skip_count - skips;
            after_check = [] { g_idle_detect.state &= uint8_t(~PSX_IDLE_FRESH); };
            skips = g_idle_skip_count;
            const std::vector<After> without =
                run(inline_route, c.loop, iterations, c.between, c.way_in);
            after_check = nullptr;
            EXPECT_EQ(g_idle_skip_count - skips, shortcut_skips);
            ASSERT_EQ(shortcut.size(), without.size());
            for (size_t i = 0; i < shortcut.size(); i++)
                EXPECT_TRUE(shortcut[i] == without[i]) << "check " << i;
        }
    }
    fresh_hidden = false;
}

TEST_F(IdleSkip, SkipsAboveTheCapAreNotMade) {
    // A long frame lets the horizon exceed the 1,200,000-cycle cap.
    const struct {
        uint64_t horizon_at_skip;
        bool made;
    } cases[] = {{1200000 - 10, true}, {1200000 + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.horizon_at_skip);
        SetUp();
        g_psx_vblank_cycles = 3000000;
        psx_clock_events_moved();  // as the switch of video standard does
        vblank_in(c.horizon_at_skip + 5 * 20);
        const uint64_t skips = g_idle_skip_count;
        spin(6, 20);
        EXPECT_EQ(g_idle_skip_count > skips, c.made);
        g_psx_vblank_cycles = 564480;
    }
}

TEST_F(IdleSkip, OffByDefaultAndOnlyForALeadingOne) {
    const struct {
        const char* value;
        int on;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"yes", 0}, {"1", 1}, {"1x", 1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_IDLE_SKIP", c.value, 1);
        else
            unsetenv("PSX_IDLE_SKIP");
        psx_idle_skip_set_enabled(-1);
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.on) << (c.value ? c.value : "unset");
    }
    g_psx_selfcheck_on = 1;
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
}

TEST_F(IdleSkip, ObservableHorizonHonoursTheInterruptMask) {
    vblank_in(50000);
    state().cdrom.schedule(psx_cycle_count + 3000);
    state().dma_irq = 2000;
    state().spu_ctrl = 0x40;
    psx_set_midframe_audio_pump([] {});
    i_mask = 0;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 50000u) << "VBLANK always counts";
    i_mask = 1u << PSX_IRQ_CDROM;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 3000u);
    i_mask |= 1u << PSX_IRQ_DMA;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 2000u);
    i_mask |= 1u << PSX_IRQ_SPU;
    EXPECT_LE(psx_idle_cycles_to_next_observable_event(), 768u);
}

TEST_F(IdleSkip, AnInterruptThatFellDueUnservicedStopsTheSkip) {
    // A root counter programmed after the last service falls due inside the
    // loop before the deadline: bringing the devices current raises it, and
    // the loop is not skipped past it.
    vblank_in(100000);
    timers_write(PSX_TIMERS_BASE + 0x18, 50);
    timers_write(PSX_TIMERS_BASE + 0x14, 0x58);
    i_mask = 1u << PSX_IRQ_TIMER1;
    ASSERT_GT(deadline_ahead(), 200u);
    const uint64_t skips = g_idle_skip_count;
    spin(6, 20);
    EXPECT_EQ(g_idle_skip_count, skips);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER1), 1u << PSX_IRQ_TIMER1);
}

}  // namespace

// A run with the skip on made skips, or made none, as its case expects.
static void expect_skipped(uint64_t skips, bool skipped) {
    if (skipped)
        EXPECT_GT(skips, 0u);
    else
        EXPECT_EQ(skips, 0u);
}

// The kernel's wait for a CD-ROM answer: a pass reads the flags register at
// the loop's head and leaves on an answer, then counts a register down and
// branches back, so it passes two checks. The skip takes whole passes up to
// the answer, which the drive times; the pass that meets it runs.
class IdleSkipCdromPoll : public IdleSkipPoll {
protected:
    static constexpr uint32_t kHead = kLoopPc;
    static constexpr uint32_t kCount = kLoopPc + 20u;
    static constexpr uint32_t kCdPollCode[] = {
        0x90821803u,  // lbu  v0, 0x1803(a0)
        0x00000000u,  // nop
        0x30420007u,  // andi v0, v0, 7
        0x1440000Du,  // bnez v0, out
        0x3C058001u,  // lui  a1, 0x8001 (the delay slot)
        0x2463FFFFu,  // addiu v1, v1, -1
        0x1460FFF9u,  // bnez v1, the lbu
        0x00000000u,  // nop
        0x03E00008u,  // jr   ra
    };
    struct Answer {
        uint64_t cycle;  // when the read saw the answer
        uint64_t reads;
        uint32_t left;  // the count then
        bool operator==(const Answer& o) const {
            return cycle == o.cycle && reads == o.reads && left == o.left;
        }
    };

    Answer wait(uint64_t ahead, uint32_t first, uint32_t second, bool on, bool stores,
                uint64_t* skips) {
        SetUp();
        put_code(kCdPollCode, std::size(kCdPollCode));
        if (!on) psx_idle_skip_set_enabled(0);
        vblank_in(900000);
        i_mask = 0;
        state().cdrom_flags = 3;
        state().cdrom_flags_at = psx_get_cycle_count() + ahead;
        cpu.gpr[4] = 0x1F800000u;
        cpu.gpr[3] = 0x00800000u;
        const uint64_t before = g_idle_skip_count;
        for (int it = 0; it < 1000000; it++) {
            psx_idle_note_check(&cpu, kHead);
            psx_advance_cycles(first);
            psx_devices_mmio_sync();
            g_mmio_access_count++;
            uint32_t flags = 0;
            (void)g_core_device_probes.cdrom_flags_steady(&flags);
            if (flags & 7u) {
                *skips = g_idle_skip_count - before;
                return {psx_get_cycle_count(), g_mmio_access_count, cpu.gpr[3]};
            }
            if (stores) g_guest_store_count++;
            psx_idle_note_check(&cpu, kCount);
            psx_advance_cycles(second);
            cpu.gpr[3]--;
        }
        ADD_FAILURE() << "the poll never saw the answer";
        return {};
    }
};

TEST_F(IdleSkipCdromPoll, APollOfTheFlagsPastTwoChecksEndsOnTheAnswerAsWithout) {
    const struct {
        uint64_t ahead;
        uint32_t first, second;
        bool stores;  // a store every pass: not taken
    } cases[] = {
        {3000, 7, 5, false},  {3001, 7, 5, false},   {3011, 4, 9, false},
        {25000, 7, 5, false}, {300000, 6, 6, false}, {25000, 7, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.ahead << " ahead, " << c.first << "+"
                                        << c.second << (c.stores ? ", storing" : ""));
        uint64_t skips_off = 0, skips_on = 0;
        const Answer off = wait(c.ahead, c.first, c.second, false, c.stores, &skips_off);
        const Answer on = wait(c.ahead, c.first, c.second, true, c.stores, &skips_on);
        EXPECT_EQ(on, off) << "the same cycle, reads and count";
        expect_skipped(skips_on, !c.stores);
    }
}

// A wait for a DMA transfer: a loop that polls channel 2's control word for
// its busy bit, counting a register down, while the transfer stores into RAM
// on its own every 14 cycles. The transfer ends some way into a pass.
class IdleSkipDmaPoll : public IdleSkipPoll {
protected:
    static constexpr uint32_t kDmaPollCode[] = {
        0x8C8210A8u,  // lw    v0, 0x10A8(a0)
        0x2463FFFFu,  // addiu v1, v1, -1
        0x00451024u,  // and   v0, v0, a1
        0x1440FFFCu,  // bnez  v0, the lw
        0x00000000u,  // nop
    };
    struct Ended {
        uint64_t cycle;   // when the read saw the channel idle
        uint64_t reads;   // I/O accesses counted by then
        uint64_t polled;  // reads of the control word the controller counted
        uint64_t stores;
        uint32_t left;  // the count then
        bool operator==(const Ended& o) const {
            return cycle == o.cycle && reads == o.reads && polled == o.polled &&
                   stores == o.stores && left == o.left;
        }
    };

    Ended wait(const std::vector<uint32_t>& code, uint64_t ahead, uint32_t quantum, bool on,
               const std::function<void()>& pass, uint64_t* skips) {
        SetUp();
        put_code(code.data(), code.size());
        if (!on) psx_idle_skip_set_enabled(0);
        vblank_in(900000);
        i_mask = 0;
        state().dma_end_at = psx_get_cycle_count() + ahead;
        state().dma_ram_left = uint32_t(ahead / 14u);
        g_dma_ram_storing = state().dma_ram_left != 0;
        cpu.gpr[4] = 0x1F800000u;
        cpu.gpr[5] = 0x01000000u;
        cpu.gpr[6] = 0x80001000u;
        cpu.gpr[3] = 0x00800000u;
        const uint64_t before = g_idle_skip_count;
        for (int it = 0; it < 1000000; it++) {
            // As translated code exits: the header's route first, the
            // runtime's check where it declines (at the candidate's own
            // check, a poll's).
            if (!through_exits || !psx_exit_idle_route(&cpu, kLoopPc))
                psx_idle_note_check(&cpu, kLoopPc);
            psx_advance_cycles(quantum / 2);
            psx_devices_mmio_sync();
            fake_clock_seams::dma_sync();
            g_mmio_access_count++;
            state().dma_reads++;
            uint32_t chcr = 0;
            (void)g_core_device_probes.dma_chcr_steady(0x1F8010A8u, &chcr);
            cpu.gpr[3]--;
            if ((chcr & cpu.gpr[5]) == 0) {
                *skips = g_idle_skip_count - before;
                return {psx_get_cycle_count(), g_mmio_access_count, state().dma_reads,
                        g_guest_store_count, cpu.gpr[3]};
            }
            if (pass) pass();
            psx_advance_cycles(quantum - quantum / 2);
        }
        ADD_FAILURE() << "the poll never saw the channel idle";
        return {};
    }

    bool through_exits = false;
};

TEST_F(IdleSkipDmaPoll, APollOfAChannelEndsWithTheTransferAsWithout) {
    const std::vector<uint32_t> poll(std::begin(kDmaPollCode), std::end(kDmaPollCode));
    std::vector<uint32_t> loads_ram = poll;
    loads_ram[4] = 0x8CC80000u;  // lw t0, 0(a2) in the delay slot
    const struct {
        const char* name;
        const std::vector<uint32_t>& code;
        uint64_t ahead;
        uint32_t quantum;
        std::function<void()> pass;
        bool skipped;
    } cases[] = {
        {"passes of 10 cycles", poll, 3000, 10, {}, true},
        {"a cycle longer", poll, 3001, 10, {}, true},
        {"passes of 9 cycles", poll, 3013, 9, {}, true},
        {"a long transfer", poll, 250000, 14, {}, true},
        {"the loop stores as well", poll, 20000, 9, [] { g_guest_store_count++; }, false},
        {"the loop loads RAM the transfer stores to", loads_ram, 20000, 9, {}, false},
        // The count of words left drops by the one store: no word moved.
        {"the loop's own store cancels a word of the transfer", poll, 20000, 9,
         [] {
             g_guest_store_count++;
             if (state().dma_ram_left != 0) state().dma_ram_left--;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t skips_off = 0, skips_on = 0;
        const Ended off = wait(c.code, c.ahead, c.quantum, false, c.pass, &skips_off);
        const Ended on = wait(c.code, c.ahead, c.quantum, true, c.pass, &skips_on);
        EXPECT_EQ(on, off) << "the same cycle, reads, polls counted, stores and count";
        expect_skipped(skips_on, c.skipped);
    }
}

// The same poll observed from translated code's block exits, the transfer
// storing a word on every pass: each exit sees stores since, which are the
// transfer's, so the poll is still learned and skipped.
TEST_F(IdleSkipDmaPoll, APollSeeingATransferStoreEveryPassIsSkippedFromBlockExits) {
    const std::vector<uint32_t> poll(std::begin(kDmaPollCode), std::end(kDmaPollCode));
    through_exits = true;
    const struct {
        uint64_t ahead;
        uint32_t quantum;
    } cases[] = {{250000, 14}, {250003, 28}, {120000, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ahead << " ahead, passes of " << c.quantum);
        uint64_t skips_off = 0, skips_on = 0;
        const Ended off = wait(poll, c.ahead, c.quantum, false, {}, &skips_off);
        const Ended on = wait(poll, c.ahead, c.quantum, true, {}, &skips_on);
        EXPECT_EQ(on, off) << "the same cycle, reads, polls counted, stores and count";
        EXPECT_GT(skips_on, 0u);
    }
}

// The kernel's wait for a pad's byte: a loop that polls the serial status
// word for a byte received, counting a register down. The byte arrives some
// way into a pass.
class IdleSkipSerialPoll : public IdleSkipPoll {
protected:
    static constexpr uint32_t kSerialPollCode[] = {
        0x8C821044u,  // lw    v0, 0x1044(a0)
        0x00000000u,  // nop
        0x30420002u,  // andi  v0, v0, 2
        0x1040FFFCu,  // beqz  v0, the lw
        0x2463FFFFu,  // addiu v1, v1, -1
    };
    struct Ended {
        uint64_t cycle;   // when the read saw the byte
        uint64_t reads;   // I/O accesses counted by then
        uint64_t polled;  // reads of the status word the port counted
        uint32_t left;    // the count then
        bool operator==(const Ended& o) const {
            return cycle == o.cycle && reads == o.reads && polled == o.polled && left == o.left;
        }
    };

    Ended wait(uint64_t ahead, uint32_t quantum, bool on, const std::function<void()>& pass,
               uint64_t* skips) {
        SetUp();
        put_code(kSerialPollCode, std::size(kSerialPollCode));
        if (!on) psx_idle_skip_set_enabled(0);
        vblank_in(900000);
        i_mask = 0;
        state().sio_rx_at = psx_get_cycle_count() + ahead;
        cpu.gpr[4] = 0x1F800000u;
        cpu.gpr[3] = 1000u;
        const uint64_t before = g_idle_skip_count;
        for (int it = 0; it < 1000000; it++) {
            psx_idle_note_check(&cpu, kLoopPc);
            psx_advance_cycles(quantum / 2);
            psx_devices_mmio_sync();
            g_mmio_access_count++;
            state().sio_reads++;
            uint32_t stat = 0;
            (void)g_core_device_probes.sio_stat_steady(&stat);
            cpu.gpr[3]--;
            if ((stat & 2u) != 0 || cpu.gpr[3] == 0) {
                *skips = g_idle_skip_count - before;
                return {psx_get_cycle_count(), g_mmio_access_count, state().sio_reads, cpu.gpr[3]};
            }
            if (pass) pass();
            psx_advance_cycles(quantum - quantum / 2);
        }
        ADD_FAILURE() << "the poll never ended";
        return {};
    }
};

TEST_F(IdleSkipSerialPoll, APollOfTheStatusEndsOnTheByteAsWithout) {
    const struct {
        const char* name;
        uint64_t ahead;
        uint32_t quantum;
        std::function<void()> pass;
        bool skipped;
    } cases[] = {
        {"a byte's time in passes of 10 cycles", 1088, 10, {}, true},
        {"a cycle longer", 1089, 10, {}, true},
        {"passes of 7 cycles", 1258, 7, {}, true},
        {"the count runs out first", 50000, 9, {}, true},
        {"the loop stores as well", 1088, 9, [] { g_guest_store_count++; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t skips_off = 0, skips_on = 0;
        const Ended off = wait(c.ahead, c.quantum, false, c.pass, &skips_off);
        const Ended on = wait(c.ahead, c.quantum, true, c.pass, &skips_on);
        EXPECT_EQ(on, off) << "the same cycle, reads, polls counted and count";
        if (c.skipped)
            EXPECT_GT(skips_on, 0u);
        else
            EXPECT_EQ(skips_on, 0u);
    }
}

// A loop that polls a word in RAM and reads no I/O while a transfer into RAM
// has words left that it has not stored yet (the MDEC's output waiting on its
// input, a CD-ROM transfer on the drive): the word it polls may arrive at any
// of them, which no line tells, so it is not skipped towards the next event.
TEST_F(IdleSkipDmaPoll, ALoopPollingRamWhileATransferHasWordsLeftIsNotSkipped) {
    static constexpr uint32_t kRamPollCode[] = {
        0x8CC80000u,  // lw   t0, 0(a2)
        0x00000000u,  // nop
        0x1100FFFDu,  // beqz t0, the lw
        0x00000000u,  // nop
    };
    const struct {
        const char* name;
        uint32_t base;  // of the polled word
        uint32_t left;  // words the transfer has yet to store
        bool skipped;
    } cases[] = {
        {"a word in RAM, a transfer under way", 0x80001000u, 100, false},
        {"its mirror through KSEG1", 0xA0001000u, 100, false},
        {"a word in RAM, no transfer", 0x80001000u, 0, true},
        {"the scratchpad, a transfer under way", 0x1F800000u, 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t ended[2] = {}, skips[2] = {};
        for (const bool on : {false, true}) {
            SetUp();
            put_code(kRamPollCode, std::size(kRamPollCode));
            if (!on) psx_idle_skip_set_enabled(0);
            vblank_in(20000);
            i_mask = 1u << PSX_IRQ_VBLANK;
            state().dma_ram_left = c.left;
            g_dma_ram_storing = c.left != 0;
            cpu.gpr[6] = c.base;
            const uint64_t arrives = psx_get_cycle_count() + 5000;
            const uint64_t before = g_idle_skip_count;
            while (psx_get_cycle_count() < arrives) {
                psx_idle_note_check(&cpu, kLoopPc);
                psx_advance_cycles(10);
            }
            ended[on] = psx_get_cycle_count();
            skips[on] = g_idle_skip_count - before;
        }
        if (!c.skipped) EXPECT_EQ(ended[1], ended[0]) << "the loop sees the word as without";
        expect_skipped(skips[1], c.skipped);
    }
}
