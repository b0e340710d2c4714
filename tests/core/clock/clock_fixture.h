// Puts the clock, interrupt controller, root counters and their fakes back
// to power-on before every test, so that tests do not depend on their order.
#ifndef BRANTOVEX_TESTS_CORE_CLOCK_CLOCK_FIXTURE_H
#define BRANTOVEX_TESTS_CORE_CLOCK_CLOCK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "fakes/clock_seams_fake.h"
#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/timers.h"

class ClockTest : public ::testing::Test {
protected:
    CPUState cpu{};

    void SetUp() override {
        fake_clock_seams::reset();
        psx_video_timing_set_pal(0);
        g_psx_vblank_cycles = 564480;
        timers_init();
        psx_cycles_reset_for_boot();
        g_event_step_conservative = 0;
        psx_cyc_regime_update();
        psx_render_pass_set(0);
        psx_cycle_freeze_end(nullptr);
        psx_cycle_replay_end();
        psx_set_midframe_audio_pump(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        interrupts_init();
        psx_cycles_resync_after_restore(nullptr);
        unsetenv("PSX_LOAD_DELAY");
        g_psx_load_delay = -1;
        g_idle_note_suppress = 0;
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_BYTES_2MB);
        cpu = CPUState{};
        cpu.pending_load_reg = PSX_NO_REG;
        cpu.last_load_slot = PSX_NO_REG;
        // The first service computes a real deadline.
        psx_devices_service_to_now();
    }

    // Cycles that `fn` adds to the exact clock.
    template <typename Fn>
    uint64_t cost(Fn fn) {
        uint64_t before = psx_get_cycle_count();
        fn();
        return psx_get_cycle_count() - before;
    }

    uint64_t deadline_ahead() const { return psx_next_service_cycle - psx_cycle_count; }
};

#endif
