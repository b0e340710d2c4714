// The charging-regime word: a charge tests only it, so every writer of the
// regimes behind it (device service, freeze, boot and restore resets, the
// conservative switch, the local accumulator's own pushes into the clock)
// must leave it set exactly when one of them holds.
#include <cstdlib>
#include <functional>

#include "clock_fixture.h"

namespace {

using fake_clock_seams::state;

bool regime_holds() {
    return (g_ls_replay_active | g_event_step_conservative | psx_in_device_service) != 0 ||
           g_psx_cyc_local_acc != nullptr;
}

using CycleRegime = ClockTest;

TEST_F(CycleRegime, EveryWriterKeepsTheWordEqualToTheRegimes) {
    static uint32_t acc;
    static CycleFreezeState saved;
    auto attach = [] {
        acc = 0;
        g_psx_cyc_local_acc = &acc;
        psx_cyc_regime_update();
    };
    // The deadline reached: the next push into the clock services the
    // devices, whose service rewrites the word in the middle of the push.
    auto deadline_now = [] { psx_next_service_cycle = psx_cycle_count; };
    struct Row {
        const char* writer;
        std::function<void()> act;
        bool holds;
    } rows[] = {
        {"a device service ends", [] { psx_devices_service_to_now(); }, false},
        {"a freeze detaches the accumulator",
         [&] {
             attach();
             ASSERT_EQ(psx_cycle_freeze_begin(&saved, 0, nullptr), 1);
         },
         false},
        {"a freeze ends and gives the accumulator back",
         [&] {
             attach();
             ASSERT_EQ(psx_cycle_freeze_begin(&saved, 0, nullptr), 1);
             psx_cycle_freeze_end(&saved);
         },
         true},
        {"a freeze ends with nothing saved",
         [] {
             ASSERT_EQ(psx_cycle_freeze_begin(&saved, 0, nullptr), 1);
             psx_cycle_freeze_end(nullptr);
         },
         false},
        {"the boot reset detaches the accumulator",
         [&] {
             attach();
             psx_cycles_reset_for_boot();
         },
         false},
        {"the restore resync detaches the accumulator",
         [&] {
             attach();
             psx_cycles_resync_after_restore(nullptr);
         },
         false},
        {"the environment switches the conservative regime on",
         [] {
             setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
             psx_event_step_conservative_env_init();
             unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
         },
         true},
        {"the environment switches it off",
         [] {
             g_event_step_conservative = 1;
             psx_cyc_regime_update();
             psx_event_step_conservative_env_init();
         },
         false},
        {"a full accumulator pushes into the clock through a service",
         [&] {
             attach();
             acc = PSX_CYC_LOCAL_ACC_MAX - 1;
             deadline_now();
             psx_cyc_charge(5);
             EXPECT_EQ(acc, 5u);
         },
         true},
        {"a flush pushes the accumulator into the clock through a service",
         [&] {
             attach();
             acc = 9;
             deadline_now();
             psx_cyc_batch_flush();
             EXPECT_EQ(acc, 0u);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.writer);
        SetUp();
        ASSERT_EQ(g_psx_cyc_regime, 0u) << "the fixture starts in the plain regime";
        row.act();
        EXPECT_EQ(regime_holds(), row.holds);
        EXPECT_EQ(g_psx_cyc_regime != 0, regime_holds());
        g_psx_cyc_local_acc = nullptr;
        g_event_step_conservative = 0;
        psx_cyc_regime_update();
    }
}

// Inside a service every charge only moves the clock: the word holds there,
// so the one test in the charge sends it that way.
TEST_F(CycleRegime, TheWordHoldsInsideAServiceAndChargesThereOnlyMoveTheClock) {
    uint32_t inside = 0;
    uint32_t batch_inside = 1;
    state().on_vblank = [&] {
        inside = g_psx_cyc_regime;
        psx_cyc_charge(3);
        batch_inside = g_psx_cyc_batch;
    };
    interrupts_set_cycles_since_vblank(564480 - 10);
    psx_devices_service_to_now();
    psx_advance_cycles(20);
    ASSERT_EQ(state().vblank_ticks, std::vector<uint64_t>{10});
    EXPECT_NE(inside, 0u);
    EXPECT_EQ(batch_inside, 0u) << "the charge went into the clock, not the batch";
    EXPECT_EQ(psx_cycle_count, 23u);
    EXPECT_EQ(g_psx_cyc_regime, 0u);
}

}  // namespace
