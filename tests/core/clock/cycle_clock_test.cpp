// The guest clock: deadlines, the chunked device service, I/O sync, the
// stepping regimes (conservative, lockstep replay, frozen render pass),
// restore, and the multiply/divide and GTE latencies.
#include "clock_fixture.h"
#include "runtime/core/port_load_attention.h"

#include <vector>

namespace {

using fake_clock_seams::Advance;
using fake_clock_seams::state;

std::vector<std::pair<uint32_t, uint64_t>> cdrom_chunks() {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (const Advance& a : state().advances)
        if (a.device == 'c') out.push_back({a.cycles, a.clock});
    return out;
}

using ClockDeadline = ClockTest;

TEST_F(ClockDeadline, DeadlineIsTheNearestHorizonCappedAt16384) {
    struct Case {
        const char* name;
        char device;        // 'c' CD-ROM, 'd' DMA, 's' serial ports, 0 none
        uint64_t ahead;     // cycles to the scripted event
        uint64_t expected;  // deadline minus clock
    };
    const Case cases[] = {
        {"nothing scheduled", 0, 0, 16384},
        {"event one cycle ahead", 'c', 1, 1},
        {"event due now counts as one", 'd', 0, 1},
        {"event 500 ahead", 's', 500, 500},
        {"event exactly at the cap", 'c', 16384, 16384},
        {"event beyond the cap", 'd', 20000, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        psx_advance_cycles(1000);
        psx_devices_mmio_sync();
        auto& s = state();
        fake_clock_seams::ScriptedDevice* d = c.device == 'c'   ? &s.cdrom
                                              : c.device == 'd' ? &s.dma
                                              : c.device == 's' ? &s.sio
                                                                : nullptr;
        if (d) d->schedule(psx_cycle_count + c.ahead);
        psx_devices_service_to_now();
        EXPECT_EQ(deadline_ahead(), c.expected);
    }
}

TEST_F(ClockDeadline, ChargesBelowTheDeadlineTouchNoDevice) {
    state().record_advances = true;
    state().cdrom.schedule(psx_cycle_count + 300);
    psx_devices_service_to_now();
    psx_advance_cycles(299);
    EXPECT_TRUE(state().advances.empty());
    EXPECT_EQ(psx_cycle_count, 299u);
    psx_advance_cycles(1);
    EXPECT_FALSE(state().advances.empty());
}

TEST_F(ClockDeadline, EventAtAChargeBoundaryIsServicedOnce) {
    state().cdrom.schedule(100);
    psx_devices_service_to_now();
    ASSERT_EQ(psx_next_service_cycle, 100u);
    for (int i = 0; i < 10; i++) psx_advance_cycles(10);
    EXPECT_EQ(psx_cycle_count, 100u);
    psx_advance_cycles(50);
    psx_devices_mmio_sync();
    EXPECT_EQ(state().cdrom.fired_at, std::vector<uint64_t>{100});
}

TEST_F(ClockDeadline, ServiceStepsUpToAnEventThenItsOwnCycleAlone) {
    state().record_advances = true;
    state().cdrom.schedule(300);
    psx_devices_service_to_now();
    psx_advance_cycles(1000);  // one charge far past the deadline
    using Chunk = std::pair<uint32_t, uint64_t>;
    EXPECT_EQ(cdrom_chunks(), (std::vector<Chunk>{{299, 299}, {1, 300}, {700, 1000}}));
    EXPECT_EQ(state().cdrom.fired_at, std::vector<uint64_t>{300});
    EXPECT_EQ(psx_cycle_count, 1000u);
    // Every device sees the same chunks, in the order serial, CD-ROM, DMA.
    ASSERT_GE(state().advances.size(), 3u);
    EXPECT_EQ(state().advances[0].device, 's');
    EXPECT_EQ(state().advances[1].device, 'c');
    EXPECT_EQ(state().advances[2].device, 'd');
}

// The devices' next event is kept from one service to the next: polls short
// of it ask no device, and an event moved since (the device says so) is
// neither stepped over nor waited for where it was.
TEST_F(ClockDeadline, TheNextEventIsKeptUntilReachedOrMoved) {
    const struct {
        const char* name;
        uint64_t move_to;  // where the event moves after the first polls (0: stays)
        uint64_t fires_at;
    } cases[] = {
        {"kept", 0, 5000},
        {"moved earlier", 2000, 2000},
        {"moved later", 7000, 7000},
    };
    auto poll = [] {
        psx_advance_cycles(100);
        psx_devices_mmio_sync();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        state().cdrom.schedule(5000);
        poll();
        const uint32_t asks = state().horizon_asks;
        for (int i = 0; i < 5; i++) poll();
        EXPECT_EQ(state().horizon_asks, asks);
        if (c.move_to != 0) state().cdrom.schedule(c.move_to);
        while (psx_cycle_count < 9000) poll();
        EXPECT_EQ(state().cdrom.fired_at, std::vector<uint64_t>{c.fires_at});
    }
}

// A port write that schedules an event nearer than the next service brings
// the service forward to it; one further away leaves the service where it is.
TEST_F(ClockDeadline, APortWriteBringsTheServiceForwardToANearerEvent) {
    const struct {
        uint64_t event_ahead, deadline_ahead;
    } cases[] = {{50, 50}, {3000, 2000}, {20000, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event_ahead);
        SetUp();
        state().dma.schedule(2000);
        psx_devices_mmio_sync();
        state().cdrom.schedule(psx_cycle_count + c.event_ahead);
        psx_devices_port_written();
        EXPECT_EQ(deadline_ahead(), c.deadline_ahead);
    }
}

// A write whose port says it moved nothing leaves the kept horizon standing;
// the say-so lasts only to the end of its access, so one left over from a
// port function called outside an access is forgotten at the next sync.
TEST_F(ClockDeadline, AWriteThatMovesNothingKeepsTheHorizon) {
    const struct {
        const char* what;
        bool said_quiet, synced_between, asks_again;
    } cases[] = {
        {"plain write", false, false, true},
        {"write that moves nothing", true, false, false},
        {"say-so left over from before the access", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        state().cdrom.schedule(5000);
        psx_devices_mmio_sync();
        const uint32_t asks = state().horizon_asks;
        const uint64_t deadline = psx_next_service_cycle;
        if (c.said_quiet) psx_port_write_moves_nothing();
        if (c.synced_between) psx_devices_mmio_sync();
        psx_devices_port_written();
        EXPECT_EQ(state().horizon_asks != asks, c.asks_again);
        EXPECT_EQ(psx_next_service_cycle, deadline);
        EXPECT_EQ(g_psx_port_write_moves_nothing, 0u);
        psx_devices_port_written();
        EXPECT_NE(state().horizon_asks, asks) << "the next write marks again";
    }
}

TEST_F(ClockDeadline, RepeatingEventsEachGetTheirOwnChunk) {
    state().dma.schedule(250, 250);
    psx_devices_service_to_now();
    psx_advance_cycles(1000);
    EXPECT_EQ(state().dma.fired_at, (std::vector<uint64_t>{250, 500, 750, 1000}));
}

TEST_F(ClockDeadline, IoSyncCommitsBatchedCyclesBeforeTheDeviceSeesThem) {
    state().record_advances = true;
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 10; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 10u);
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    uint64_t seen = 0;
    for (const Advance& a : state().advances)
        if (a.device == 'c') seen += a.cycles;
    EXPECT_EQ(seen, 10u);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(ClockDeadline, IoSyncWithDevicesCurrentOnlyRecomputesTheDeadline) {
    psx_advance_cycles(100);
    psx_devices_mmio_sync();
    state().record_advances = true;
    state().sio.schedule(psx_cycle_count + 40);
    psx_devices_mmio_sync();
    EXPECT_TRUE(state().advances.empty());
    EXPECT_EQ(deadline_ahead(), 40u);
}

// A save state or a digest reads the devices through
// psx_devices_settle_to_clock: it finds them at the clock wherever the last
// service left them, so that two runs to one cycle whose services fell apart
// hold the same state, and a state loaded later owes its devices no cycles.
// At the deadline, where the run's own next check services the devices, the
// reader leaves them be: a save there must not fire the event or run a hook
// the run would have met later.
TEST_F(ClockDeadline, AReaderOfDeviceStateFindsTheDevicesAtTheClock) {
    const struct {
        const char* what;
        uint64_t serviced;  // a service on the way at this cycle (0: none)
        bool in_pass;       // the reader runs inside a render pass
        int due;            // at the reader: 1 an event and the watchdog due at the
                            // deadline, 2 the watchdog due short of it
        uint64_t moved;     // CD-ROM cycles stepped once the reader is done
    } cases[] = {
        {"no service on the way", 0, false, 0, 9000},
        {"a service on the way", 4000, false, 0, 9000},
        {"inside a render pass, where no device moves", 4000, true, 0, 4000},
        {"at the deadline, with an event and a hook due", 0, false, 1, 0},
        {"short of the deadline, with a hook due", 0, false, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        psx_devices_service_to_now();  // at cycle 0: the deadline at the cap
        const int checks = state().watchdog_checks;
        state().record_advances = true;
        if (c.serviced != 0) {
            psx_advance_cycles(uint32_t(c.serviced));
            psx_devices_service_to_now();
        }
        if (c.due) {
            // The event (if any) at the watchdog's next run; a block's charge
            // lands the clock there before its exit tests the deadline.
            if (c.due == 1) state().cdrom.schedule(65536);
            while (psx_cycle_count < 61440) {
                psx_advance_cycles(4096);
                psx_devices_service_to_now();
            }
            state().advances.clear();
            ASSERT_EQ(psx_next_service_cycle, c.due == 1 ? 65536u : 61440u + 16384u);
            psx_cycle_count = c.due == 1 ? 65536 : 65600;
        } else {
            psx_advance_cycles(uint32_t(9000 - c.serviced));  // short of the cap: no service
            ASSERT_EQ(psx_cycle_count, 9000u);
        }
        CycleFreezeState freeze;
        if (c.in_pass) ASSERT_EQ(psx_cycle_freeze_begin(&freeze, 0, nullptr), 1);
        psx_devices_settle_to_clock();
        uint64_t moved = 0;
        for (const Advance& a : state().advances)
            if (a.device == 'c') moved += a.cycles;
        EXPECT_EQ(moved, c.moved);
        if (c.due) {
            EXPECT_TRUE(state().cdrom.fired_at.empty());
            EXPECT_EQ(state().watchdog_checks, checks);
        }
        if (c.in_pass) psx_cycle_freeze_end(&freeze);
    }
}

TEST_F(ClockDeadline, ChargesDuringAServiceOnlyMoveTheClock) {
    // The VBLANK tick charges cycles; in every regime they only add to the
    // clock, and the cycles still owed to the devices are not lost.
    size_t nested_advances = 0;
    state().on_vblank = [&] {
        size_t before = state().advances.size();
        psx_advance_cycles(50);
        g_event_step_conservative = 1;
        psx_cyc_regime_update();
        psx_advance_cycles_slow(7);
        g_event_step_conservative = 0;
        psx_cyc_regime_update();
        nested_advances = state().advances.size() - before;
    };
    interrupts_set_cycles_since_vblank(564480 - 10);
    psx_devices_service_to_now();
    state().record_advances = true;
    psx_advance_cycles(20);
    ASSERT_EQ(state().vblank_ticks, std::vector<uint64_t>{10});
    EXPECT_EQ(nested_advances, 0u);
    EXPECT_EQ(psx_cycle_count, 20u + 57u);
    EXPECT_EQ(psx_in_device_service, 0u);
    auto device_time = [] {
        uint64_t sum = 0;
        for (const Advance& a : state().advances)
            if (a.device == 'c') sum += a.cycles;
        return sum;
    };
    EXPECT_EQ(device_time(), 20u);
    psx_devices_mmio_sync();
    EXPECT_EQ(device_time(), 77u) << "the next service catches the devices up";
}

TEST_F(ClockDeadline, ConservativeSteppingStepsEveryCycle) {
    g_event_step_conservative = 1;
    psx_cyc_regime_update();
    state().record_advances = true;
    psx_advance_cycles(5);
    using Chunk = std::pair<uint32_t, uint64_t>;
    EXPECT_EQ(cdrom_chunks(), (std::vector<Chunk>{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}));
    EXPECT_EQ(psx_next_service_cycle, 0u) << "the next charge comes back to the slow path";
}

TEST_F(ClockDeadline, ConservativeSwitchedOffMidwayLandsOnTheVblank) {
    g_event_step_conservative = 1;
    psx_cyc_regime_update();
    interrupts_set_cycles_since_vblank(564480 - 5);
    state().cdrom.schedule(2);
    state().cdrom.on_fire = [] {
        g_event_step_conservative = 0;
        psx_cyc_regime_update();
    };
    state().record_advances = true;
    psx_advance_cycles_slow(10);
    using Chunk = std::pair<uint32_t, uint64_t>;
    EXPECT_EQ(cdrom_chunks(), (std::vector<Chunk>{{1, 1}, {1, 2}, {3, 5}, {5, 10}}));
    EXPECT_EQ(state().vblank_ticks, std::vector<uint64_t>{5});
}

TEST_F(ClockDeadline, FrozenClockRunsButNoDeviceMoves) {
    psx_advance_cycles(100);
    uint32_t acc = 7;
    g_psx_cyc_local_acc = &acc;
    psx_cyc_regime_update();
    g_psx_cyc_bb_defer = 2;
    g_psx_cyc_batch = 3;
    static int overruns;
    overruns = 0;
    CycleFreezeState saved{}, again{};
    ASSERT_EQ(psx_cycle_freeze_begin(&saved, 1000, [] { overruns++; }), 1);
    EXPECT_EQ(psx_cycle_freeze_begin(&again, 0, nullptr), 0) << "a second freeze is refused";
    EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);

    state().record_advances = true;
    g_psx_cyc_bb_defer = 0;
    for (int i = 0; i < 100; i++) psx_advance_cycles(500);
    psx_devices_mmio_sync();
    EXPECT_TRUE(state().advances.empty());
    EXPECT_EQ(overruns, 1) << "the overrun callback runs once";
    EXPECT_TRUE(state().vblank_ticks.empty());

    psx_cycle_freeze_end(&saved);
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(g_psx_cyc_batch, 3u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    EXPECT_EQ(acc, 7u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 2);
    EXPECT_EQ(g_psx_render_pass_active, 0u);
    g_psx_cyc_local_acc = nullptr;
    psx_cyc_regime_update();
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
}

TEST_F(ClockDeadline, FreezeWithinBudgetNeverCallsTheOverrun) {
    static int overruns;
    overruns = 0;
    CycleFreezeState saved{};
    ASSERT_EQ(psx_cycle_freeze_begin(&saved, 50000, [] { overruns++; }), 1);
    for (int i = 0; i < 10; i++) psx_advance_cycles(5000);  // exactly the budget
    psx_devices_service_to_now();
    EXPECT_EQ(overruns, 0);
    psx_advance_cycles(1);
    psx_devices_service_to_now();
    EXPECT_EQ(overruns, 1);
    psx_cycle_freeze_end(nullptr);
}

// A limit shorter than the horizon is watched at the limit itself.
TEST_F(ClockDeadline, FrozenClockCutsAtTheLimitBeforeTheHorizon) {
    static uint64_t fired_at;
    fired_at = 0;
    CycleFreezeState saved{};
    const uint64_t start = psx_cycle_count;
    ASSERT_EQ(psx_cycle_freeze_begin(&saved, 1000, [] { fired_at = psx_cycle_count; }), 1);
    for (int i = 0; i < 20000 && !fired_at; i++) psx_advance_cycles(1);
    EXPECT_EQ(fired_at - start, 1001u);
    psx_cycle_freeze_end(&saved);
}

TEST_F(ClockDeadline, CycleReplayWindowOnlyWhileReplaying) {
    psx_advance_cycles(1234);
    EXPECT_EQ(psx_cycle_replay_begin(50), 0) << "no lockstep replay";
    EXPECT_EQ(psx_cycle_replay_end(), 1234u) << "end without begin leaves the clock";

    g_ls_replay_active = 1;
    psx_cyc_regime_update();
    psx_advance_cycles_slow(10);
    EXPECT_EQ(psx_cycle_count, 1234u) << "replay without a window moves nothing";
    ASSERT_EQ(psx_cycle_replay_begin(50), 1);
    EXPECT_EQ(psx_cycle_replay_begin(60), 0);
    state().record_advances = true;
    psx_cyc_charge(5);
    psx_advance_cycles(5);
    EXPECT_EQ(psx_cycle_count, 60u);
    EXPECT_TRUE(state().advances.empty());
    EXPECT_EQ(psx_cycle_replay_end(), 60u);
    EXPECT_EQ(psx_cycle_count, 1234u);
    g_ls_replay_active = 0;
    psx_cyc_regime_update();
}

TEST_F(ClockDeadline, RestoreForcesAServiceAtTheNextChargeWithoutReplayingTime) {
    psx_advance_cycles(5000);
    psx_cycle_count = 900000;  // a state load put the clock here
    cpu.load_credit[5] = 3;
    cpu.credit_slot = 5;
    cpu.pending_load_reg = 7;
    cpu.last_gte_stall = 9;
    int discards = state().ld_delay_discards;
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(cpu.muldiv_ready, 900000u);
    EXPECT_EQ(cpu.gte_ready, 900000u);
    EXPECT_EQ(cpu.load_credit[5], 0u);
    EXPECT_EQ(cpu.credit_slot, 0u);
    EXPECT_EQ(cpu.pending_load_reg, PSX_NO_REG);
    EXPECT_EQ(cpu.last_load_slot, PSX_NO_REG);
    EXPECT_EQ(cpu.last_gte_stall, 0u);
    EXPECT_EQ(state().ld_delay_discards, discards + 1);

    state().record_advances = true;
    psx_advance_cycles(1);
    ASSERT_FALSE(state().advances.empty());
    EXPECT_EQ(state().advances.front().cycles, 1u) << "devices count as synced at the restore";
    EXPECT_NE(psx_next_service_cycle, 0u);
}

TEST_F(ClockDeadline, BootResetZeroesTheClockAndDetachesTheAccumulator) {
    uint32_t acc = 44;
    g_psx_cyc_local_acc = &acc;
    psx_cyc_regime_update();
    g_psx_cyc_batch = 5;
    psx_advance_cycles(100);
    psx_cycles_reset_for_boot();
    EXPECT_EQ(psx_get_cycle_count(), 0u);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    EXPECT_EQ(psx_next_service_cycle, 0u);
}

TEST_F(ClockDeadline, WatchdogHookRunsEvery65536CyclesOfService) {
    const int first = state().watchdog_checks;
    for (int i = 0; i < 64; i++) {
        psx_advance_cycles(4096);
        psx_devices_mmio_sync();
    }
    // 262,144 cycles serviced in small steps: one run per 65,536 cycles.
    EXPECT_EQ(state().watchdog_checks - first, 4);
    psx_cycle_diag_set(1);
    const uint64_t calls = g_plp_svc_calls;
    psx_advance_cycles(10);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_plp_svc_calls, calls + 1) << "the post-load probe counts services";
}

TEST_F(ClockDeadline, ConservativeSwitchFromEnvironment) {
    const struct {
        const char* value;
        uint32_t on;
    } cases[] = {{nullptr, 0}, {"1", 1}, {"10", 1}, {"0", 0}, {"yes", 0}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_EVENT_STEP_CONSERVATIVE", c.value, 1);
        else
            unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
        psx_event_step_conservative_env_init();
        EXPECT_EQ(g_event_step_conservative, c.on) << (c.value ? c.value : "unset");
    }
    unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
    g_event_step_conservative = 0;
    psx_cyc_regime_update();
}

using Latency = ClockTest;

TEST_F(Latency, MultiplyCostFollowsTheOperandMagnitude) {
    const struct {
        int32_t operand;
        uint32_t cycles;
    } signed_cases[] = {
        {0, 7},  {1, 7},      {0x7FF, 7},   {0x800, 10},     {0xFFFFF, 10},   {0x100000, 14},
        {-1, 7}, {-0x800, 7}, {-0x801, 10}, {-0x100001, 14}, {INT32_MIN, 14}, {INT32_MAX, 14},
    };
    for (const auto& c : signed_cases)
        EXPECT_EQ(psx_mult_latency_s(c.operand), c.cycles) << c.operand;
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFFu), 14u);
    EXPECT_EQ(psx_mult_latency_u(0x000007FFu), 7u);
    EXPECT_EQ(psx_mult_latency_u(0x00000800u), 10u);
}

TEST_F(Latency, GteLatencyByTheLowSixBitsOfTheCommand) {
    const struct {
        uint32_t command;
        uint32_t cycles;
    } cases[] = {{0x01, 14}, {0x06, 7}, {0x13, 18},       {0x16, 43},      {0x30, 22},
                 {0x3F, 38}, {0x02, 0}, {0x4A180001, 14}, {0x4B280030, 22}};
    for (const auto& c : cases) EXPECT_EQ(psx_gte_cmd_latency(c.command), c.cycles) << c.command;
}

TEST_F(Latency, MultiplyDivideStall) {
    const struct {
        const char* name;
        uint64_t ready_ahead;
        uint8_t credit;
        uint64_t charged;
        uint8_t credit_after;
    } cases[] = {
        {"ready already", 0, 4, 0, 4},
        {"one cycle left is free", 1, 4, 0, 4},
        {"three left eat the credit", 3, 2, 3, 0},
        {"credit drops by the wait", 3, 5, 3, 2},
        {"divide", PSX_DIV_LATENCY, 0, PSX_DIV_LATENCY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psx_advance_cycles(10);
        cpu.muldiv_ready = psx_cycle_count + c.ready_ahead;
        cpu.credit_slot = 3;
        cpu.load_credit[3] = c.credit;
        EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), c.charged);
        EXPECT_EQ(cpu.load_credit[3], c.credit_after);
        EXPECT_LE(cpu.muldiv_ready, psx_cycle_count);
    }
}

// The interpreter's in-line forms must leave everything as the out-of-line
// rule does: the clock, the batch, the ready time, the credit and the device
// services, whichever of them takes the case.
TEST_F(Latency, InLineMultiplyDivideFormsMatchTheOutOfLineRule) {
    const struct {
        const char* name;
        uint32_t batch;
        uint64_t ready_ahead;  // from the clock with the batch in it
        uint64_t due_ahead;    // the service deadline, from the clock without the batch
        uint32_t conservative;
    } cases[] = {
        {"ready, nothing batched", 0, 0, 1000, 0},
        {"ready, batch moves", 9, 0, 1000, 0},
        {"one cycle left", 9, 1, 1000, 0},
        {"a wait", 9, 3, 1000, 0},
        {"a divide's wait", 0, PSX_DIV_LATENCY, 1000, 0},
        {"the batch reaches the deadline", 9, 0, 9, 0},
        {"the wait reaches the deadline", 4, 20, 24, 0},
        {"the wait ends just short of it", 4, 20, 25, 0},
        {"a wait past 32 bits", 0, 0x100000005ull, 1000, 0},
        {"conservative stepping", 9, 5, 1000, 1},
    };
    struct After {
        uint64_t clock, ready, due;
        uint32_t batch, limit;
        uint8_t credit;
        size_t services;
        bool operator==(const After&) const = default;
    };
    const auto run = [&](const auto& c, bool stall, bool in_line) {
        SetUp();
        state().record_advances = true;
        g_event_step_conservative = c.conservative;
        psx_cyc_regime_update();
        psx_advance_cycles(100);
        psx_next_service_cycle = psx_cycle_count + c.due_ahead;
        g_psx_cyc_batch = c.batch;
        g_psx_cyc_batch_limit = c.batch != 0 ? 64u : 0u;
        cpu.muldiv_ready = psx_cycle_count + c.batch + c.ready_ahead;
        cpu.credit_slot = 7;
        cpu.load_credit[7] = 5;
        state().advances.clear();
        if (stall)
            in_line ? psx_muldiv_stall_in_line(&cpu) : psx_muldiv_stall(&cpu);
        else
            in_line ? psx_muldiv_set_in_line(&cpu, 10) : (void)psx_muldiv_set(&cpu, 10);
        return After{psx_cycle_count,        cpu.muldiv_ready,      psx_next_service_cycle,
                     g_psx_cyc_batch,        g_psx_cyc_batch_limit, cpu.load_credit[7],
                     state().advances.size()};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool stall : {true, false}) {
            SCOPED_TRACE(stall ? "stall" : "set");
            const After rule = run(c, stall, false), in_line = run(c, stall, true);
            EXPECT_TRUE(rule == in_line)
                << "clock " << rule.clock << " / " << in_line.clock << ", ready " << rule.ready
                << " / " << in_line.ready << ", batch " << rule.batch << " / " << in_line.batch
                << ", credit " << int(rule.credit) << " / " << int(in_line.credit) << ", services "
                << rule.services << " / " << in_line.services;
        }
    }
    g_event_step_conservative = 0;
    psx_cyc_regime_update();
}

TEST_F(Latency, MultiplySetFlushesBatchedCyclesFirst) {
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(6);
    uint64_t ready = psx_muldiv_set(&cpu, 10);
    EXPECT_EQ(ready, 16u);
    EXPECT_EQ(cpu.muldiv_ready, 16u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(Latency, GteBusyTimeIsChargedOnce) {
    psx_gte_set(&cpu, psx_gte_cmd_latency(0x02));
    EXPECT_EQ(cpu.gte_ready, psx_cycle_count) << "a zero-latency command leaves the GTE ready";

    psx_gte_set(&cpu, 20);
    psx_advance_cycles(5);
    EXPECT_EQ(cost([&] { psx_gte_stall(&cpu); }), 15u);
    EXPECT_EQ(cost([&] { psx_gte_stall(&cpu); }), 0u);

    psx_gte_set(&cpu, 8);
    EXPECT_EQ(cost([&] { psx_gte_set(&cpu, 4); }), 8u) << "a command waits for the busy GTE";
    EXPECT_EQ(cost([&] { psx_gte_read(&cpu, 9); }), 4u);
    EXPECT_EQ(cpu.last_gte_stall, 4u);
    EXPECT_EQ(cpu.pending_load_reg, 9u);
    psx_gte_read(&cpu, 10);
    EXPECT_EQ(cpu.last_gte_stall, 0u);
}

}  // namespace
