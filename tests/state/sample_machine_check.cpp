// The sample game's machine, booted in-process from its disc through the
// bundled open BIOS (as brantovex-runner --disc does) and stopped after a few
// hundred frames: real device states mid-game. Saving it, wrecking the
// machine and loading the state gives back the same digests, and saving
// again gives the same bytes; running on from a loaded state ends where
// running on without it does. Both memory sinks.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <cstdlib>
#include <string>

#include "reports/debug_server.h"
#include "runtime/core/bus.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/console.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/gpu/gpu_backend.h"
#include "state/savestate_slots.h"
#include "state/rewind.h"
#include "state/rewind_internal.h"
#include "state/rewind_machine.h"
#include "state/selfcheck.h"
#include "state/selfcheck_internal.h"
#include "overlays/overlays.h"
#include "state_fixture.h"

namespace {

uint64_t s_frames, s_frame_limit;

void on_vblank() {
    if (savestate_take_load_completed()) s_frames = 0;  // count from the loaded moment
    if (++s_frames < s_frame_limit) return;
    g_sched_escape.kind = PSX_ESCAPE_EXIT;
    std::longjmp(g_scheduler_jmpbuf, 1);
}

class SampleMachine : public ::testing::Test {
protected:
    static CPUState cpu;
    static bool booted;

    // Boots once for every case: the game runs interpreted.
    static void SetUpTestSuite() {
        setenv("PSX_FORCE_INTERP", "1", 1);
        const PsxBiosBackend* bundled = psx_bios_bundled();
        if (!bundled || !psx_bios_activate(bundled)) return;
        psx_kernel_bless_reset_for_boot();
        memory_init(BX_OPENBIOS_IMAGE);
        psx_cycles_reset_for_boot();
        gr_set_backend(0);
        const MachineSetup setup = {BX_SAMPLE_CUE, nullptr};
        console_power_on(&setup);
        s_frames = 0;
        s_frame_limit = 300;
        gpu_set_vblank_callback(on_vblank);
        if (!cdrom_has_disc()) return;
        cpu = CPUState{};
        psx_cpu_attach_bus(&cpu);
        cpu.pending_load_reg = PSX_NO_REG;
        cpu.last_load_slot = PSX_NO_REG;
        cpu.pc = PSX_RESET_PC;
        cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV;
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        debug_cpu_ptr = &cpu;
        psx_scheduler_run(&cpu);
        booted = s_frames == s_frame_limit;
        gte_canonicalize_cpu_state(&cpu);
    }

    // Runs n more frames, through the resynchronisation a load is followed by.
    static bool run_frames(uint64_t n) {
        s_frames = 0;
        s_frame_limit = n;
        psx_cycles_resync_after_restore(&cpu);
        interrupts_resync_after_restore();
        psx_scheduler_run(&cpu);
        return s_frames == n;
    }

    // Every part of the machine a state holds, made different.
    void wreck() {
        for (uint32_t i = 0; i < memory_get_ram_bytes(); i += 61) memory_get_ram_ptr()[i] ^= 0x5A;
        for (uint32_t i = 0; i < 1024 * 512; i += 7) gpu_get_vram()[i] ^= 0x1234;
        for (uint32_t i = 0; i < spu_get_ram_bytes(); i += 13) spu_get_ram_ptr()[i] ^= 0xA5;
        memory_get_scratchpad_ptr()[100] ^= 1;
        cpu.gpr[8] ^= 0x100;
        g_psx_icache_tv[1] ^= 8;
        psx_cycle_count += 12345;
        timers_init();
        gpu_init();
        dma_init();
        mdec_init();
        fntrace_restore_game_started(!fntrace_is_game_started());
    }
};

CPUState SampleMachine::cpu;
bool SampleMachine::booted = false;

TEST_F(SampleMachine, LoadGivesBackTheSameMachineAndTheSameBytes) {
    ASSERT_TRUE(booted) << "the sample disc did not boot to frame " << s_frame_limit;
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "compressed");
        const Digests before = digests_of(cpu);
        const uint64_t cycles = psx_cycle_count;
        const Bytes state = save_state(cpu, raw);
        wreck();
        ASSERT_FALSE(digests_of(cpu) == before);
        ASSERT_EQ(boot_state_load_buffer(state.data(), state.size(), kBios, kEntry, &cpu), 1);
        EXPECT_TRUE(digests_of(cpu) == before);
        EXPECT_EQ(psx_cycle_count, cycles);
        EXPECT_EQ(save_state(cpu, raw), state);
    }
}

// Continuing from a loaded state is continuing from the saved moment: the
// run is stopped, saved and resumed for M frames; the state is loaded and
// the same M frames run again; both ends are the same machine, to the byte.
// Both resumptions go through the resynchronisation a load is followed by.
TEST_F(SampleMachine, ContinuingFromALoadedStateMatchesContinuingWithout) {
    ASSERT_TRUE(booted);
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "compressed");
        const Digests saved = digests_of(cpu);
        const Bytes state = save_state(cpu, raw);
        ASSERT_TRUE(run_frames(60));
        const Digests went_on = digests_of(cpu);
        ASSERT_FALSE(went_on == saved);  // the game ran on
        const uint64_t cycles = psx_cycle_count;
        const Bytes end = save_state(cpu, true);

        ASSERT_EQ(boot_state_load_buffer(state.data(), state.size(), kBios, kEntry, &cpu), 1);
        ASSERT_TRUE(run_frames(60));
        EXPECT_TRUE(digests_of(cpu) == went_on);
        EXPECT_EQ(psx_cycle_count, cycles);
        EXPECT_TRUE(save_state(cpu, true) == end);
    }
}

// A slot saved at a safe point of the running game is loaded at a later
// safe point of the running game and resumed through the scheduler: the game
// runs on from the saved moment, and two loads of the slot run on to the
// same machine, to the cycle.
TEST_F(SampleMachine, ASlotLoadedInTheRunResumesTheSavedMoment) {
    ASSERT_TRUE(booted);
    const std::string root = testing::TempDir() + "bx_sample_slots_" + std::to_string(getpid());
    savestate_set_disc_scope(0);
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0);
    // The save is written at the run's first safe point, before any frame.
    const uint64_t saved_at = psx_cycle_count;
    ASSERT_EQ(savestate_request_save(3), 1);
    ASSERT_TRUE(run_frames(60));
    ASSERT_EQ(savestate_take_save_failed(), 0);
    ASSERT_EQ(savestate_slot_exists(3), 1);
    ASSERT_NE(savestate_last_save_pc(), 0u);
    const uint64_t went_on_cycles = psx_cycle_count;
    ASSERT_TRUE(run_frames(30));  // somewhere else entirely
    const Digests elsewhere = digests_of(cpu);

    Digests after_load[2];
    uint64_t cycles[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(savestate_request_load(3), 1);
        ASSERT_TRUE(run_frames(60));  // the first safe point loads and resumes
        EXPECT_EQ(savestate_take_load_failed(), 0);
        after_load[i] = digests_of(cpu);
        cycles[i] = psx_cycle_count;
    }
    EXPECT_FALSE(after_load[0] == elsewhere);
    EXPECT_TRUE(after_load[0] == after_load[1]);
    EXPECT_EQ(cycles[0], cycles[1]);
    // Sixty frames on from the saved moment, within one frame of the run
    // that went on without the load.
    EXPECT_GT(cycles[0], saved_at);
    EXPECT_LT(cycles[0] > went_on_cycles ? cycles[0] - went_on_cycles : went_on_cycles - cycles[0],
              600000u);
}

// A slot save asked for while the self-check records its window spoils the
// recording: the window is given up with its reason, the self-check goes
// back to waiting for the next window, and the save itself still happens.
TEST_F(SampleMachine, ASlotSaveWhileTheSelfcheckRecordsAbortsTheWindow) {
    ASSERT_TRUE(booted);
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_SPAN", "4", 1);
    psx_selfcheck_init(&cpu, kBios, kEntry);
    unsetenv("PSX_RB_SELFCHECK");
    unsetenv("PSX_RB_SELFCHECK_SPAN");
    ASSERT_EQ(psx_selfcheck_enabled(), 1);
    const int started = fntrace_is_game_started();
    fntrace_restore_game_started(1);  // windows open only once the game runs
    for (int i = 0; i < 900; ++i) psx_selfcheck_finish_frame(0);  // the first window opens
    EXPECT_EQ(psx_selfcheck_defer_present(), 1);
    EXPECT_EQ(psx_selfcheck_input_locked(), 0);
    EXPECT_EQ(overlay_loader_load_frozen(), 1);
    // Its snapshot is taken at the first safe point with a usable pc.
    for (int i = 0; i < 10 && !psx_selfcheck_input_locked(); i++) ASSERT_TRUE(run_frames(1));
    EXPECT_EQ(psx_selfcheck_input_locked(), 1);
    EXPECT_EQ(psx_selfcheck_replay_input(), 0);

    const std::string root = testing::TempDir() + "bx_sample_selfcheck_" + std::to_string(getpid());
    savestate_set_disc_scope(0);
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0);
    ASSERT_EQ(savestate_request_save(5), 1);
    testing::internal::CaptureStderr();
    psx_selfcheck_finish_frame(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brantovex: selfcheck win#1 aborted (user savestate during record)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_selfcheck_enabled(), 1);
    EXPECT_EQ(psx_selfcheck_input_locked(), 0);
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
    ASSERT_TRUE(run_frames(1));
    EXPECT_EQ(savestate_take_save_failed(), 0);
    EXPECT_EQ(savestate_slot_exists(5), 1);
    bx_selfcheck::selfcheck_reset_for_tests();
    fntrace_restore_game_started(started);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
}

// Writes slot 3 of the running sample game, under the open BIOS's checksum,
// into the folder BX_SLOT_DIR names; the program then loads it at start-up
// through PSX_LOAD_SLOT (tests/state/scripts/load_slot_at_start.cmake).
TEST_F(SampleMachine, DISABLED_SavesSlotThreeForTheProgram) {
    ASSERT_TRUE(booted);
    const char* dir = std::getenv("BX_SLOT_DIR");
    ASSERT_NE(dir, nullptr);
    savestate_set_disc_scope(0);
    savestate_configure(dir, memory_get_bios_checksum(), 0x80010000u, "openbios", 0);
    ASSERT_EQ(savestate_request_save(3), 1);
    ASSERT_TRUE(run_frames(1));
    ASSERT_EQ(savestate_take_save_failed(), 0);
    ASSERT_EQ(savestate_slot_exists(3), 1);
}

// Rewind on the running game: five captures ten frames apart; loading the
// third-newest gives back exactly the machine captured then and forgets the
// two newer ones; a damaged snapshot, or one that would resume at an
// unusable pc, leaves machine, ring and strip alone.
TEST_F(SampleMachine, RewindLoadsTheThirdNewestAndDropsTheNewer) {
    ASSERT_TRUE(booted);
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_INTERVAL", "1", 1);
    setenv("PSX_HLE_SCHEDULER", "1", 1);
    bx_rewind::rewind_reset_for_tests();
    psx_rewind_configure(kBios, kEntry);
    ASSERT_TRUE(psx_rewind_enabled());
    bx_rewind::Rewind& r = bx_rewind::rewind_state();
    std::vector<Digests> at;
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(run_frames(10));
        r.s_frame += 10;  // frames as the frontend would count them
        // Stopped between routines (pc 0): the return address is where the
        // machine resumes, the hint a safe point would pass.
        CPUState resumed = cpu;
        resumed.pc = cpu.pc ? cpu.pc : cpu.gpr[31];
        ASSERT_EQ(bx_rewind::rewind_capture(&cpu, resumed.pc), 1) << i;
        at.push_back(digests_of(resumed));
        ticks.push_back(r.s_frame);
    }
    ASSERT_EQ(rbe_snap_ring_count(r.s_ring), 5u);
    ASSERT_EQ(r.s_count, 5u);
    ASSERT_TRUE(run_frames(7));
    const Digests now = digests_of(cpu);

    // A damaged snapshot: refused, rolled back, nothing forgotten.
    RbeSnapRingEntry* e = nullptr;
    for (uint32_t i = 0; i < r.s_ring->capacity; ++i)
        if (r.s_ring->entries[i].used && r.s_ring->entries[i].tick == ticks[1])
            e = &r.s_ring->entries[i];
    ASSERT_NE(e, nullptr);
    static_cast<uint8_t*>(e->blob)[0] ^= 0xFF;
    EXPECT_EQ(bx_rewind::rewind_load(&cpu, ticks[1]), bx_rewind::LoadResult::kFailed);
    EXPECT_TRUE(digests_of(cpu) == now);
    EXPECT_EQ(rbe_snap_ring_count(r.s_ring), 5u);
    EXPECT_EQ(r.s_count, 5u);
    EXPECT_EQ(r.s_frame, ticks[4]);

    // A snapshot that restores the exception vector as its pc: rolled back.
    {
        CPUState bad = cpu;
        bad.pc = 0x80000080u;
        const Bytes blob = save_state(bad, true);
        void* copy = std::malloc(blob.size());
        std::memcpy(copy, blob.data(), blob.size());
        std::free(e->blob);
        e->blob = copy;
        e->size = blob.size();
        EXPECT_EQ(bx_rewind::rewind_load(&cpu, ticks[1]), bx_rewind::LoadResult::kFailed);
        EXPECT_TRUE(digests_of(cpu) == now);
        EXPECT_EQ(rbe_snap_ring_count(r.s_ring), 5u);
    }

    EXPECT_EQ(bx_rewind::rewind_load(&cpu, ticks[2]), bx_rewind::LoadResult::kLoaded);
    EXPECT_TRUE(digests_of(cpu) == at[2]);
    EXPECT_EQ(rbe_snap_ring_count(r.s_ring), 3u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.s_ring), ticks[2]);
    EXPECT_EQ(r.s_count, 3u);
    EXPECT_EQ(r.s_ticks[2], ticks[2]);
    EXPECT_EQ(r.s_frame, ticks[2]);

    // The game runs on from there; the next capture takes the following tick.
    ASSERT_TRUE(run_frames(1));
    psx_rewind_note_frame();
    EXPECT_TRUE(r.s_capture_due);
    ASSERT_EQ(bx_rewind::rewind_capture(&cpu, cpu.pc ? cpu.pc : cpu.gpr[31]), 1);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.s_ring), ticks[2] + 1);
    EXPECT_EQ(r.s_ticks[r.s_count - 1], ticks[2] + 1);
    psx_rewind_shutdown();
    unsetenv("PSX_REWIND");
    unsetenv("PSX_REWIND_INTERVAL");
}

}  // namespace
