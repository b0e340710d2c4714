// The safe point: which checks deliver, defer or refuse an interrupt, where the
// handler is found, the EPC it gets, what the interrupted code gets back,
// the cooldowns and the maintenance polls.
#include <cstring>
#include <functional>
#include <vector>

#include "core/runloop/runloop_fixture.h"
#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/game_dispatch.h"

using namespace runloop_test;

namespace {

constexpr uint32_t kHandler = 0x80012000;  // where the vector's LUI/ADDIU lead
constexpr uint32_t kResume = 0x80010000;

class SafePoint : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        fake_runloop::set_ram_word(PSX_EXC_VECTOR, 0x3C1A8001u);      // lui k0, 0x8001
        fake_runloop::set_ram_word(PSX_EXC_VECTOR + 4, 0x275A2000u);  // addiu k0, k0, 0x2000
        routine(kHandler, [this](CPUState* c) { handler(c); });
        routine(PSX_EXC_VECTOR_BEV, [this](CPUState* c) {
            bev_entries++;
            handler(c);
        });
    }

    // A guest handler: notes what it saw, clobbers registers, acknowledges
    // what it is told to and returns through RFE to the EPC.
    void handler(CPUState* c) {
        c->pc = 0;
        entries++;
        seen_epc = c->cop0[PSX_COP0_EPC];
        seen_sr = c->cop0[PSX_COP0_SR];
        seen_k0 = c->gpr[26];
        seen_in_exception = psx_get_in_exception();
        if (nested_check && entries <= 3) {
            c->cop0[PSX_COP0_SR] |= 0x401;
            psx_check_interrupts_at(c, kHandler + 0x40);
        }
        if (on_handler) on_handler(c);
        i_stat &= ~ack;
        c->gpr[2] = 0xDEAD;
        c->gpr[31] = 0xBAD;
        c->hi = 0x1234;
        c->cop0[PSX_COP0_SR] = psx_sr_pop(c->cop0[PSX_COP0_SR]);
        psx_rfe_mark_escape();
        c->pc = c->cop0[PSX_COP0_EPC];
    }

    void raise(uint32_t lines, uint32_t mask) {
        i_stat = lines;
        i_mask = mask;
    }

    int entries = 0, bev_entries = 0;
    uint32_t seen_epc = 0, seen_sr = 0, seen_k0 = 0, seen_in_exception = 0;
    uint32_t ack = 0xFFFFFFFFu;
    bool nested_check = false;
    std::function<void(CPUState*)> on_handler;
};

TEST_F(SafePoint, DeliveryDependsOnSrAndThePendingLines) {
    struct Case {
        const char* what;
        uint32_t sr, istat, imask, cause;
        bool delivered;
    };
    const Case cases[] = {
        {"line pending, IEc and IM2 set", 0x401, 0x1, 0x1, 0, true},
        {"IM2 clear", 0x001, 0x1, 0x1, 0, false},
        {"IEc clear", 0x400, 0x1, 0x1, 0, false},
        {"line not unmasked", 0x401, 0x1, 0x4, 0, false},
        {"line 11 only counts as pending", 0x401, 0x800, 0x800, 0, true},
        {"software interrupt enabled and raised", 0x101, 0, 0, 0x100, true},
        {"software interrupt not enabled", 0x201, 0, 0, 0x100, false},
        {"software interrupt but IEc clear", 0x100, 0, 0, 0x100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        entries = 0;
        raise(c.istat, c.imask);
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = c.cause;
        on_handler = [](CPUState* h) { h->cop0[PSX_COP0_CAUSE] &= ~0x300u; };
        psx_check_interrupts_at(&cpu, kResume);
        EXPECT_EQ(entries, c.delivered ? 1 : 0);
        EXPECT_EQ(psx_get_in_exception(), 0u);
    }
}

TEST_F(SafePoint, TheHandlerRunsWithPushedSrAndTheInterruptedCodeGetsItsRegistersBack) {
    raise(1, 1);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    for (uint32_t r = 1; r < 32; r++) cpu.gpr[r] = 0x1000 + r;
    cpu.hi = 7;
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(entries, 1);
    EXPECT_EQ(seen_epc, kResume);
    EXPECT_EQ(seen_sr, 0x404u) << "IEc moved to IEp";
    EXPECT_EQ(seen_k0, kHandler) << "the vector's register gets the handler address";
    EXPECT_EQ(seen_in_exception, 1u);
    EXPECT_EQ(cpu.gpr[2], 0x1002u);
    EXPECT_EQ(cpu.gpr[31], 0x101Fu);
    EXPECT_EQ(cpu.hi, 7u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(cpu.pc, kResume);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u) << "the check point's pc is put back";
}

TEST_F(SafePoint, BevSelectsTheRomVectorWhateverRamHolds) {
    raise(1, 1);
    cpu.cop0[PSX_COP0_SR] = 0x401 | PSX_SR_BEV;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(bev_entries, 1);
    EXPECT_EQ(entries, 1);
}

TEST_F(SafePoint, AResumePcOutsideRamGetsTheSentinelEpc) {
    struct Case {
        uint32_t resume, epc;
    };
    const Case cases[] = {
        {0x80010000, 0x80010000}, {0x1F801000, PSX_EXC_SENTINEL}, {0x80010002, PSX_EXC_SENTINEL},
        {0xBFC01000, 0xBFC01000}, {0x80300000, PSX_EXC_SENTINEL},  // beyond 2 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resume);
        fake_runloop::set_ram_word(PSX_EXC_SENTINEL, 0xFFFFFFFFu);
        raise(1, 1);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        cpu.gpr[4] = 0x44;
        on_handler = [](CPUState* h) { h->gpr[4] = 0x99; };
        const int before = entries;
        psx_check_interrupts_at(&cpu, c.resume);
        ASSERT_EQ(entries, before + 1);
        EXPECT_EQ(seen_epc, c.epc);
        if (c.epc == PSX_EXC_SENTINEL) {
            EXPECT_EQ(fake_runloop::ram_word(PSX_EXC_SENTINEL), 0u) << "made a NOP";
            EXPECT_EQ(cpu.gpr[4], 0x44u) << "registers restored";
        }
        psx_cycle_count += 10000;  // past any cooldown
    }
}

TEST_F(SafePoint, NestedDeliveryIsTakenAtDepthOneAndRefusedAtDepthTwo) {
    raise(1, 1);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    nested_check = true;
    ack = 0;  // the line stays pending through every handler
    const uint64_t refused_before = g_nestgate_depth;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(g_nestgate_depth, refused_before + 1);
    EXPECT_EQ(psx_get_in_exception(), 0u);
}

TEST_F(SafePoint, CooldownsAfterTheHandler) {
    struct Case {
        const char* what;
        uint32_t lines, ack;
        uint64_t wait;
    };
    const Case cases[] = {
        {"nothing acknowledged", 0x1, 0x0, 8192},
        {"line 0 acknowledged", 0x1, 0x1, 128},
        {"line 7 acknowledged", 0x81, 0x81, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        entries = 0;
        raise(c.lines, c.lines);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        ack = c.ack;
        psx_check_interrupts_at(&cpu, kResume);
        ASSERT_EQ(entries, 1);
        i_stat |= c.lines;  // raised again
        ack = 0xFFFFFFFFu;
        if (c.wait > 0) {
            psx_cycle_count += c.wait - 1;
            psx_check_interrupts_at(&cpu, kResume);
            EXPECT_EQ(entries, 1) << "still cooling down";
            psx_cycle_count += 1;
        }
        psx_check_interrupts_at(&cpu, kResume);
        EXPECT_EQ(entries, 2);
    }
}

TEST_F(SafePoint, DeliveryNeededAnswersWithoutDelivering) {
    struct Case {
        uint32_t sr, istat, imask;
        int needed;
    };
    const Case cases[] = {{0x401, 1, 1, 1}, {0x400, 1, 1, 0}, {0x401, 0, 1, 0}, {0x401, 4, 4, 1}};
    for (const Case& c : cases) {
        raise(c.istat, c.imask);
        cpu.cop0[PSX_COP0_SR] = c.sr;
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), c.needed);
    }
    EXPECT_EQ(entries, 0);
}

TEST_F(SafePoint, EverySixteenThousandThreeHundredAndEightyFourthFastCheckPolls) {
    raise(1, 1);
    cpu.cop0[PSX_COP0_SR] = 0x400;  // interrupts off: the fast path
    for (int i = 0; i < 16383; i++) psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(fake_runloop::state().savestate_polls, 0);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(fake_runloop::state().savestate_polls, 1);
    EXPECT_EQ(fake_runloop::state().rewind_polls, 1);
    EXPECT_EQ(fake_runloop::state().debug_polls, 1);
    EXPECT_EQ(entries, 0);
}

// With idle skip on, a block exit that nothing else asks about takes a short
// route through the check. It must leave what the full check leaves at
// every exit: the idle detection, the last check the dispatcher's entry
// check reads, the exit count behind the maintenance polls, and the VBLANK
// taken at the same check and cycle, whether the line falls due at a
// service inside an iteration or a skip brings the clock onto it.
TEST_F(SafePoint, AnIdleSkipExitLeavesWhatTheFullCheckLeaves) {
    struct Stop {
        uint32_t pc, cycles;
    };
    // The check's path counters, as the diagnostics read them.
    struct Paths {
        uint64_t entry, fast_sr, fast_none, total, eval, delivered;
        int32_t dispatches;
        bool operator==(const Paths& o) const {
            return entry == o.entry && fast_sr == o.fast_sr && fast_none == o.fast_none &&
                   total == o.total && eval == o.eval && delivered == o.delivered &&
                   dispatches == o.dispatches;
        }
    };
    auto paths = [] {
        Paths p{};
        psx_interrupt_check_path_diag(&p.entry, &p.fast_sr, &p.fast_none, &p.total, &p.eval,
                                      &p.delivered);
        psx_get_freeze_diag(nullptr, &p.dispatches, nullptr, nullptr, nullptr, nullptr);
        return p;
    };
    struct After {
        uint64_t cycle, quiet_exits, skips;
        IdleDetect d;
        uint32_t last_pc;
        uint64_t last_cycle;
        bool checked_here;
        int entries;
        Paths paths;
        bool operator==(const After& o) const {
            return cycle == o.cycle && quiet_exits == o.quiet_exits && skips == o.skips &&
                   d.pc == o.d.pc && d.state == o.d.state &&
                   d.pattern_crossed == o.d.pattern_crossed &&
                   (!(d.state & PSX_IDLE_HAVE_SNAP) ||
                    std::memcmp(d.gpr, o.d.gpr, sizeof d.gpr) == 0) &&
                   d.last_cycle == o.d.last_cycle && d.last_stores == o.d.last_stores &&
                   d.last_mmio == o.d.last_mmio && d.quantum == o.d.quantum &&
                   d.progress_reg == o.d.progress_reg && d.streak == o.d.streak &&
                   d.probe == o.d.probe && d.probe_returns == o.d.probe_returns &&
                   d.probe_age == o.d.probe_age && last_pc == o.last_pc &&
                   last_cycle == o.last_cycle && checked_here == o.checked_here &&
                   entries == o.entries && paths == o.paths;
        }
    };
    const std::vector<Stop> call_loop = {
        {0x80010510, 9}, {0x000000B0, 7}, {0x80000548, 13}, {0x80001124, 25}, {0x8001051C, 2}};
    std::vector<Stop> long_loop;
    for (uint32_t i = 0; i < 40; i++) long_loop.push_back({0x80010600 + 8 * i, 8 + i % 4});
    const struct {
        const char* name;
        std::vector<Stop> way_in, loop;
        std::function<void(size_t)> between;  // after exit i
        bool skipped;                         // a skip is made, most exits stay inline
    } loops[] = {
        {"one check", {}, {{0x80010510, 20}}, {}, true},
        {"through a call", {}, call_loop, {}, true},
        {"past checks that never come back",
         {{0x80010400, 30}, {0x80010440, 12}, {0x80010480, 5}},
         call_loop,
         {},
         true},
        {"stores in the first iterations, then none",
         {},
         call_loop,
         [](size_t i) { g_guest_store_count += i < 40 && i % 5 == 3; },
         true},
        // An upload to a port: every exit sees a store since, for thousands of
        // passes, and then none.
        {"one check storing on every pass for a long while, then polling",
         {},
         {{0x80012D60, 20}},
         [](size_t i) { g_guest_store_count += i < 3000; },
         true},
        {"one check storing on all but every 64th pass, then polling",
         {},
         {{0x80012D60, 20}},
         [](size_t i) { g_guest_store_count += i < 3000 && i % 64 != 63; },
         true},
        {"an I/O read every other iteration for a while",
         {},
         call_loop,
         [](size_t i) { g_mmio_access_count += i < 400 && i % 10 == 1; },
         true},
        {"a port polled in every iteration of a two-exit loop",
         {},
         {{0x80005158, 12}, {0x80005144, 9}},
         [](size_t i) { g_mmio_access_count += i % 2 == 1; },
         false},
        {"a port polled in every iteration of a two-exit loop, the check past the new "
         "candidate now and then later than the longest period",
         {},
         {{0x80005158, 12}, {0x80005144, 9}},
         [](size_t i) {
             g_mmio_access_count += i % 2 == 1;
             if (i % 6 == 0) psx_advance_cycles(40000);
         },
         false},
        {"a port polled in every iteration through a call, one iteration outgrowing the "
         "longest period",
         {},
         call_loop,
         [](size_t i) {
             g_mmio_access_count += i % 5 == 2;
             if (i == 600) psx_advance_cycles(40000);
         },
         false},
        {"a port polled once in more checks than a probe lives",
         {},
         long_loop,
         [](size_t i) { g_mmio_access_count += i % 40 == 7; },
         false},
        {"a check at pc 0", {}, {{0x80010510, 9}, {0, 7}, {0x8001051C, 11}}, {}, false},
        {"an iteration outgrowing the longest period",
         {},
         call_loop,
         [](size_t i) {
             if (i == 33) psx_advance_cycles(40000);
         },
         true},
        {"a native-call bail for one iteration",
         {},
         call_loop,
         [](size_t i) { g_psx_call_bail = i >= 20 && i < 25; },
         true},
        {"the periodic maintenance falls due",
         {},
         call_loop,
         [](size_t i) {
             if (i == 10)
                 psx_quiet_exits_set(psx_quiet_exits() | (PSX_QUIET_EXIT_MAINTENANCE_MASK - 3));
         },
         true},
    };
    enum Route { kFull, kRuntime, kHeader, kStatic };
    // The full check (the slicer's bit sends every exit the full way and
    // changes nothing else), the runtime's short route, the exit as
    // translated code makes it, the header deciding the usual cases, and
    // the same exit made by a static copy going on inside its routine.
    auto run = [&](const auto& l, Route route, size_t* inline_exits) {
        SetUp();
        entries = 0;
        psx_idle_skip_set_enabled(1);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        i_mask = 1;
        psx_devices_mmio_sync();
        interrupts_set_cycles_since_vblank(uint32_t(g_psx_vblank_cycles - 100000));
        psx_devices_mmio_sync();
        g_idle_detect = IdleDetect{};
        idle_skip_forget_after_restore(psx_get_cycle_count());
        g_guest_store_count = 0;
        g_mmio_access_count = 0;
        const uint64_t skips = g_idle_skip_count;
        const Paths start = paths();
        std::vector<After> seen;
        for (size_t i = 0; i < 20000 && entries == 0; i++) {
            const size_t n = l.way_in.size();
            const Stop& s = i < n ? l.way_in[i] : l.loop[(i - n) % l.loop.size()];
            if (route == kFull) psx_exit_attention_store(g_psx_exit_attention | PSX_ATTEND_SLICER);
            if (route == kFull || route == kRuntime) {
                psx_check_interrupts_at(&cpu, s.pc);
            } else if (!psx_exit_gate_pass_loose(&cpu)) {
                // Declined, the header's route leaves everything as it was.
                if (route == kStatic) {
                    if (psx_rt_static_exit_check(&cpu, s.pc)) ++*inline_exits;
                } else if (psx_exit_idle_route(&cpu, s.pc)) {
                    ++*inline_exits;
                } else {
                    psx_rt_exit_check_exact(&cpu, s.pc);
                }
            }
            psx_exit_attention_store(g_psx_exit_attention & ~uint32_t(PSX_ATTEND_SLICER));
            Paths now = paths();
            now = {now.entry - start.entry,
                   now.fast_sr - start.fast_sr,
                   now.fast_none - start.fast_none,
                   now.total - start.total,
                   now.eval - start.eval,
                   now.delivered - start.delivered,
                   now.dispatches - start.dispatches};
            seen.push_back({psx_get_cycle_count(), psx_quiet_exits(), g_idle_skip_count - skips,
                            psx_idle_seen(), psx_last_irq_check_pc(), psx_last_irq_check_cycle(),
                            psx_interrupts_checked_at_current_cycle(s.pc) != 0, entries, now});
            if (l.between) l.between(i);
            psx_advance_cycles(s.cycles);
        }
        g_psx_call_bail = 0;
        psx_idle_skip_set_enabled(0);
        return seen;
    };
    for (const auto& l : loops) {
        SCOPED_TRACE(l.name);
        size_t inline_exits = 0;
        const std::vector<After> full = run(l, kFull, &inline_exits);
        ASSERT_FALSE(full.empty());
        EXPECT_EQ(full.back().entries, 1);
        EXPECT_EQ(full.back().skips > 0, l.skipped);
        for (Route route : {kRuntime, kHeader, kStatic}) {
            SCOPED_TRACE(route == kRuntime  ? "runtime's route"
                         : route == kHeader ? "header's route"
                                            : "static copy's route");
            const std::vector<After> quick = run(l, route, &inline_exits);
            ASSERT_EQ(quick.size(), full.size());
            for (size_t i = 0; i < full.size(); i++) {
                if (!(quick[i] == full[i])) {
                    ADD_FAILURE() << "first difference at exit " << i;
                    break;
                }
            }
        }
        // Most exits of a loop through a call stay in the header.
        if (l.skipped && l.loop.size() > 1) EXPECT_GT(inline_exits, full.size() / 2);
    }
}

// A static copy's exit past the candidate leaves its observation for later.
// Whatever comes next must find the record as if it had been made at once:
// the runtime's check, a restore, the run loop arming a resume pc, the
// candidate's own check, a second such exit, or a store and a start-over.
TEST_F(SafePoint, AnExitsDeferredObservationIsMadeBeforeAnythingReadsIt) {
    constexpr uint32_t kLoop = 0x80005158, kPast = 0x80005144, kOther = 0x80005170;
    const struct {
        const char* name;
        std::function<void(CPUState*)> next;
    } cases[] = {
        {"the runtime's check elsewhere",
         [](CPUState* c) {
             psx_exit_attention_store(g_psx_exit_attention | PSX_ATTEND_SLICER);
             psx_check_interrupts_at(c, kOther);
             psx_exit_attention_store(g_psx_exit_attention & ~uint32_t(PSX_ATTEND_SLICER));
         }},
        {"a restore", [](CPUState*) { idle_skip_forget_after_restore(psx_get_cycle_count()); }},
        {"a resume pc armed", [](CPUState*) { psx_irq_arm_compiled_resume_pc(kOther); }},
        {"the latches cleared", [](CPUState*) { psx_irq_clear_resume_latches(); }},
        {"the candidate's own check",
         [](CPUState* c) {
             if (!psx_exit_gate_pass_loose(c)) (void)psx_rt_static_exit_check(c, kLoop);
         }},
        {"a second exit elsewhere",
         [](CPUState* c) {
             if (!psx_exit_gate_pass_loose(c)) (void)psx_rt_static_exit_check(c, kOther);
         }},
        {"a store, then an exit",
         [](CPUState* c) {
             g_guest_store_count++;
             if (!psx_exit_gate_pass_loose(c)) (void)psx_rt_static_exit_check(c, kOther);
         }},
    };
    struct After {
        IdleDetect d;
        uint32_t last_pc;
        uint64_t last_cycle, quiet_exits, cycle;
        bool operator==(const After& o) const {
            return d.pc == o.d.pc && d.state == o.d.state && d.last_cycle == o.d.last_cycle &&
                   d.last_stores == o.d.last_stores && d.last_mmio == o.d.last_mmio &&
                   d.probe == o.d.probe && d.probe_returns == o.d.probe_returns &&
                   d.probe_age == o.d.probe_age && d.streak == o.d.streak &&
                   d.quantum == o.d.quantum && d.progress_reg == o.d.progress_reg &&
                   last_pc == o.last_pc && last_cycle == o.last_cycle &&
                   quiet_exits == o.quiet_exits && cycle == o.cycle;
        }
    };
    // The loop's two exits (a port read between them), then the next step;
    // deferring or not, through a static copy's exits or the runtime's.
    auto run = [&](const auto& k, bool statics) {
        SetUp();
        psx_idle_skip_set_enabled(1);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        g_idle_detect = IdleDetect{};
        idle_skip_forget_after_restore(psx_get_cycle_count());
        g_guest_store_count = 0;
        g_mmio_access_count = 0;
        for (int it = 0; it < 3; it++) {
            for (uint32_t pc : {kLoop, kPast}) {
                if (pc == kLoop) g_mmio_access_count++;
                if (statics) {
                    if (!psx_exit_gate_pass_loose(&cpu)) (void)psx_rt_static_exit_check(&cpu, pc);
                } else {
                    psx_check_interrupts_at(&cpu, pc);
                }
                psx_advance_cycles(11);
            }
        }
        const bool deferred = (g_idle_detect.state & PSX_IDLE_DEFERRED) != 0;
        k.next(&cpu);
        const After a{psx_idle_seen(), g_psx_last_check_pc, g_psx_last_check_cycle,
                      psx_quiet_exits(), psx_get_cycle_count()};
        psx_idle_skip_set_enabled(0);
        return std::pair{a, deferred};
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto [made, made_deferred] = run(k, false);
        const auto [left, left_deferred] = run(k, true);
        EXPECT_FALSE(made_deferred);
        EXPECT_TRUE(left_deferred);
        EXPECT_TRUE(left == made);
    }
}

// Inside a handler that runs with interrupts masked, a block exit's check
// only counts its entry, and the header counts it without the runtime. Exit
// by exit, the header's way must leave what the runtime's check leaves, also
// where the header has to decline: the delivery's held recording at the
// first exit, cycles left to charge, a local accumulator attached at all, a
// render pass, interrupts unmasked.
TEST_F(SafePoint, AMaskedHandlerExitLeavesWhatTheFullCheckLeaves) {
    struct After {
        uint64_t entry, fast_none, total, eval, quiet_exits, cycle;
        uint32_t attention, in_exception;
        int32_t suppress_record;
        uint32_t idle_pc;
        bool operator==(const After& o) const {
            return entry == o.entry && fast_none == o.fast_none && total == o.total &&
                   eval == o.eval && quiet_exits == o.quiet_exits && cycle == o.cycle &&
                   attention == o.attention && in_exception == o.in_exception &&
                   suppress_record == o.suppress_record && idle_pc == o.idle_pc;
        }
    };
    static uint32_t local_acc;
    const struct {
        const char* name;
        bool idle_skip;
        std::function<void(CPUState*, int)> before_exit;  // before exit i
        bool masked_only;                                 // every exit masked, nothing else
    } cases[] = {
        {"interrupts masked", false, {}, true},
        {"interrupts masked, idle skip on", true, {}, true},
        {"cycles left in a local accumulator", false,
         [](CPUState*, int i) {
             if (i == 2) {
                 local_acc = 3;
                 g_psx_cyc_local_acc = &local_acc;
                 psx_cyc_regime_update();
             } else if (i == 3) {
                 g_psx_cyc_local_acc = nullptr;
                 psx_cyc_regime_update();
             }
         },
         false},
        {"a local accumulator attached with nothing in it", true,
         [](CPUState*, int i) {
             if (i == 2) {
                 local_acc = 0;
                 g_psx_cyc_local_acc = &local_acc;
                 psx_cyc_regime_update();
             } else if (i == 4) {
                 g_psx_cyc_local_acc = nullptr;
                 psx_cyc_regime_update();
             }
         },
         false},
        {"a render pass", true,
         [](CPUState*, int i) {
             psx_render_pass_set(i == 2 || i == 3);
             psx_exit_attention_put(PSX_ATTEND_RENDER_PASS, g_psx_render_pass_active);
         },
         false},
        {"the handler unmasks interrupts once nothing is pending", true,
         [](CPUState* h, int i) {
             if (i != 4) return;
             i_stat = 0;
             psx_exit_attention_note_lines();
             h->cop0[PSX_COP0_SR] |= 1u;
         },
         false},
    };
    // way: 0 the runtime's check, 1 the header's exit, 2 a static copy's
    // exit going on inside its routine.
    auto run = [&](const auto& k, int way, uint64_t* counted) {
        SetUp();
        entries = 0;
        psx_idle_skip_set_enabled(k.idle_skip ? 1 : 0);
        g_idle_detect = IdleDetect{};
        idle_skip_forget_after_restore(psx_get_cycle_count());
        raise(1, 1);
        psx_exit_attention_note_lines();
        cpu.cop0[PSX_COP0_SR] = 0x401;
        const uint64_t masked = g_psx_masked_handler_exits;
        After start{};
        psx_interrupt_check_path_diag(&start.entry, nullptr, &start.fast_none, &start.total,
                                      &start.eval, nullptr);
        std::vector<After> seen;
        on_handler = [&](CPUState* h) {
            for (int i = 0; i < 6; i++) {
                if (k.before_exit) k.before_exit(h, i);
                const uint32_t pc = kHandler + 0x10u * uint32_t(i + 1);
                if (way == 0) {
                    psx_check_interrupts_at(h, pc);
                } else if (!psx_exit_gate_pass_loose(h)) {
                    if (way == 2)
                        (void)psx_rt_static_exit_check(h, pc);
                    else
                        psx_rt_exit_check_exact(h, pc);
                }
                After a{};
                psx_interrupt_check_path_diag(&a.entry, nullptr, &a.fast_none, &a.total, &a.eval,
                                              nullptr);
                a.entry -= start.entry;
                a.fast_none -= start.fast_none;
                a.total -= start.total;
                a.eval -= start.eval;
                a.quiet_exits = psx_quiet_exits();
                a.cycle = psx_get_cycle_count();
                a.attention = g_psx_exit_attention;
                a.in_exception = psx_get_in_exception();
                a.suppress_record = g_ls_suppress_record;
                a.idle_pc = psx_idle_seen().pc;
                seen.push_back(a);
                psx_advance_cycles(5);
            }
        };
        psx_check_interrupts_at(&cpu, kResume);
        *counted = g_psx_masked_handler_exits - masked;
        on_handler = nullptr;
        psx_render_pass_set(0);
        psx_idle_skip_set_enabled(0);
        return seen;
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        uint64_t runtime_counted = 0, header_counted = 0, static_counted = 0;
        const std::vector<After> full = run(k, 0, &runtime_counted);
        ASSERT_EQ(entries, 1);
        EXPECT_EQ(runtime_counted, 0u);
        for (int way : {1, 2}) {
            SCOPED_TRACE(way == 1 ? "header's exit" : "static copy's exit");
            const std::vector<After> quick =
                run(k, way, way == 1 ? &header_counted : &static_counted);
            ASSERT_EQ(entries, 1);
            ASSERT_EQ(quick.size(), full.size());
            for (size_t i = 0; i < full.size(); i++) {
                if (!(quick[i] == full[i])) {
                    ADD_FAILURE() << "first difference at exit " << i;
                    break;
                }
            }
        }
        EXPECT_EQ(static_counted, header_counted);
        // The first exit puts down the delivery's held recording itself.
        EXPECT_EQ(full[0].suppress_record, 0);
        if (k.masked_only)
            EXPECT_EQ(header_counted, full.size() - 1);
        else
            EXPECT_GT(header_counted, 0u);
    }
}

// A direct call enters its callee through the inline entry check, the loop
// through the runtime's: in every state both must leave the same clock, exit
// count, last check and delivery.
TEST_F(SafePoint, TheInlineEntryCheckLeavesWhatTheRuntimeEntryCheckLeaves) {
    struct After {
        uint64_t clock, quiet_exits;
        uint32_t last_pc, batch, acc;
        int entries;
        bool operator==(const After& o) const {
            return clock == o.clock && acc == o.acc && quiet_exits == o.quiet_exits &&
                   last_pc == o.last_pc && batch == o.batch && entries == o.entries;
        }
    };
    constexpr uint32_t kEntry = 0x80010870u;
    static uint32_t local_acc;
    const struct {
        const char* name;
        std::function<void(CPUState*)> arrange;
    } cases[] = {
        {"nothing asking", [](CPUState*) {}},
        {"a batch open",
         [](CPUState*) {
             g_psx_cyc_bb_defer = 1;
             g_psx_cyc_batch = 3;
         }},
        {"an empty local accumulator attached",
         [](CPUState*) {
             local_acc = 0;
             g_psx_cyc_local_acc = &local_acc;
         }},
        {"cycles in a local accumulator",
         [](CPUState*) {
             local_acc = 4;
             g_psx_cyc_local_acc = &local_acc;
         }},
        {"a software line SR does not let in",
         [](CPUState* c) { c->cop0[PSX_COP0_CAUSE] |= 0x100u; }},
        {"a line pending with interrupts off",
         [this](CPUState* c) {
             raise(1, 1);
             c->cop0[PSX_COP0_SR] = 0x400;
             psx_exit_attention_note_lines();
         }},
        {"a line pending and let in",
         [this](CPUState* c) {
             raise(1, 1);
             c->cop0[PSX_COP0_SR] = 0x401;
             psx_exit_attention_note_lines();
         }},
        {"the exit that polls maintenance",
         [](CPUState*) {
             psx_quiet_exits_set(psx_quiet_exits() | PSX_QUIET_EXIT_MAINTENANCE_MASK);
         }},
        {"already checked at this pc and cycle",
         [](CPUState*) {
             g_psx_last_check_pc = kEntry;
             g_psx_last_check_cycle = psx_get_cycle_count();
         }},
        {"checked at this pc an earlier cycle",
         [](CPUState*) {
             g_psx_last_check_pc = kEntry;
             g_psx_last_check_cycle = psx_get_cycle_count() - 2;
         }},
    };
    auto run = [&](const auto& k, bool inline_check) {
        SetUp();
        entries = 0;
        k.arrange(&cpu);
        if (inline_check)
            psx_game_entry_check(&cpu, kEntry);
        else
            psx_check_interrupts_dispatch_entry(&cpu, kEntry);
        const After a{psx_cycle_count,
                      psx_quiet_exits(),
                      g_psx_last_check_pc,
                      g_psx_cyc_batch,
                      g_psx_cyc_local_acc != nullptr ? *g_psx_cyc_local_acc : 0u,
                      entries};
        g_psx_cyc_local_acc = nullptr;
        g_psx_cyc_batch = 0;
        g_psx_cyc_bb_defer = 0;
        return a;
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const After runtime = run(k, false);
        const After quick = run(k, true);
        EXPECT_TRUE(quick == runtime)
            << "quiet exits " << quick.quiet_exits << " vs " << runtime.quiet_exits << ", clock "
            << quick.clock << " vs " << runtime.clock << ", entries " << quick.entries << " vs "
            << runtime.entries;
    }
}

TEST_F(SafePoint, ASwitchRequestedByTheHandlerWaitsForTheNextCheck) {
    make_threads(2, 0);
    const uint32_t a = tcb_address(0), b = tcb_address(1);
    set_tcb_word(a, 0x88, kResume);
    set_tcb_word(b, 0x88, 0x80020000);
    std::vector<uint32_t> current_seen;
    bool b_ran = false;
    on_handler = [b](CPUState* h) { fake_runloop::set_ram_word(kPcb, b); };
    routine(kResume, [&](CPUState* c) {
        c->pc = 0;
        raise(1, 1);
        c->cop0[PSX_COP0_SR] = 0x401;
        c->gpr[16] = 0x5150;
        psx_check_interrupts_at(c, kResume + 0x100);
        current_seen.push_back(psx_sched_current_tcb(c));  // the old thread goes on
        current_seen.push_back(c->gpr[16]);
        psx_check_interrupts_at(c, kResume + 0x200);  // performs the switch
        current_seen.push_back(0xDEADu);              // never reached
    });
    routine(0x80020000, [&](CPUState* c) {
        c->pc = 0;
        b_ran = true;
    });
    psx_scheduler_run(&cpu);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(current_seen, (std::vector<uint32_t>{a, 0x5150}));
    EXPECT_TRUE(b_ran);
    EXPECT_EQ(tcb_word(a, 0x88), kResume + 0x200) << "A resumes at the check that switched";
    EXPECT_EQ(tcb_word(a, 0x08 + 4 * 16), 0x5150u);
}

TEST_F(SafePoint, ChangeThreadInsideAHandlerReturnsIntoTheCurrentThread) {
    make_threads(2, 0);
    const uint32_t a = tcb_address(0);
    set_tcb_word(a, 0x88, kResume);
    set_tcb_word(a, 0x08 + 4 * 2, 0x2222);
    set_tcb_word(a, 0x94, 0x0000040Cu);
    raise(1, 1);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    int after_syscall = 0;
    on_handler = [&](CPUState* h) {
        i_stat = 0;
        h->gpr[4] = 3;
        h->gpr[5] = tcb_address(1);
        h->pc = kHandler + 0x10;
        psx_syscall(h, 0);  // leaves the exception through its delivery point
        after_syscall = 1;
    };
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(after_syscall, 0);
    EXPECT_EQ(psx_get_in_exception(), 0u);
    EXPECT_EQ(cpu.pc, kResume) << "the thread goes on at its TCB's pc";
    EXPECT_EQ(psx_sched_current_tcb(&cpu), a);
}

TEST_F(SafePoint, ARestoreClearsTheExceptionState) {
    raise(1, 1);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    ack = 0;
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(entries, 1);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(entries, 1) << "cooling down";
    interrupts_resync_after_restore();
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(entries, 2) << "a restored machine has no cooldown";
    EXPECT_EQ(psx_last_irq_check_pc(), kResume);
    interrupts_init();
    EXPECT_EQ(psx_last_irq_check_pc(), 0u);
    EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
    EXPECT_EQ(psx_interrupt_total_checks(), 0u);
}

TEST_F(SafePoint, RfeOutsideAnExceptionIsNoEscape) {
    EXPECT_EQ(psx_rfe_mark_escape(), 0u);
    EXPECT_EQ(g_rfe_escape_pending, 0u);
    EXPECT_EQ(psx_restore_state_escape(), 0);
}

// An RFE escape is only pending inside an exception, whose attention bit
// holds the block-exit gate's countdown at 1: a direct call that passed the
// loose gate knows none is pending without a test of its own.
TEST_F(SafePoint, AnEscapePendingKeepsTheLooseGateShut) {
    raise(1, 1);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_quiet_exits_set(5);  // far from a maintenance exit
    int passed = -1;
    on_handler = [&](CPUState* h) {
        ASSERT_NE(psx_rfe_mark_escape(), 0u);
        passed = psx_exit_gate_pass_loose(h);
    };
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(passed, 0);
    EXPECT_EQ(g_rfe_escape_pending, 0u) << "none outlives the exception";
}

TEST_F(SafePoint, TheSentinelReachedInsideAHandlerEndsTheException) {
    raise(1, 1);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    uint32_t after_sentinel = 0;
    on_handler = [&](CPUState* h) {
        i_stat = 0;
        psx_unknown_dispatch(h, PSX_EXC_SENTINEL, PSX_EXC_SENTINEL & 0x1FFFFFFFu);
        after_sentinel = 1;
    };
    psx_check_interrupts_at(&cpu, 0x1F801000);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(after_sentinel, 0u);
    EXPECT_EQ(psx_get_in_exception(), 0u);
}

TEST_F(SafePoint, SnapshotSafety) {
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kResume), 1);
    psx_snapshot_host_call_begin();
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kResume), 0);
    EXPECT_EQ(psx_snapshot_host_call_end(), 0u);
    EXPECT_EQ(psx_snapshot_host_call_end(), 0u) << "never below 0";
    g_cosim_dirty_pump_site = 5;
    g_dirty_safe_resume_pc = kResume;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kResume), 0);
    g_cosim_dirty_pump_site = 2;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kResume | 0xA0000000u), 1);
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kResume + 4), 0);
}

extern "C" uint32_t runloop_c_rfe(uint32_t sr);

TEST(SrStack, RfeKeepsBits4And5) {
    EXPECT_EQ(psx_sr_pop(0x3Cu), 0x3Fu);
    EXPECT_EQ(runloop_c_rfe(0x3Cu), 0x3Fu) << "the same from C, outside an exception";
    EXPECT_EQ(psx_sr_pop(0x0000040Cu), 0x00000403u);
    EXPECT_EQ(psx_sr_push(0x0000040Fu), 0x0000043Cu);
    EXPECT_EQ(psx_sr_pop(psx_sr_push(0x401u)) & 0xFu, 0x1u);
}

}  // namespace
