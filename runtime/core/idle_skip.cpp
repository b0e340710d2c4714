// Idle-loop detection: a busy-wait loop that keeps returning to the same
// interrupt check with the same registers (or one register counting down),
// without storing or touching I/O, is skipped forward to the next event that
// could end it.
//
// Every block exit is a check, so a loop that polls through a call (the wait
// for an event through the BIOS) passes several checks per iteration. Checks
// at other pcs that come back to the candidate within the longest quantum,
// with nothing stored and no I/O in between, belong to its iteration. Such a
// loop is skipped only by whole iterations that end before the next device
// service: the rest runs for real, so every event is seen at the same check
// and cycle as without the skip.
#include "runtime/core/idle_skip.h"

#include <cstdlib>
#include <cstring>

#include "generated/psx_runtime.h"
#include "runtime/core/bus.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/timers.h"
#include "runtime/core/traps.h"

extern "C" {
int32_t g_idle_skip_enabled = -1;
int32_t g_idle_note_suppress;
uint64_t g_idle_skip_cycles;
uint64_t g_idle_skip_count;
uint32_t g_idle_skip_last_pc;
uint32_t g_idle_skip_last_quantum;
}

constinit IdleDetect g_idle_detect = [] {
    IdleDetect d{};
    d.progress_reg = PSX_IDLE_UNCLASSIFIED;
    return d;
}();

namespace {

IdleDetect& idle = g_idle_detect;

constexpr int32_t kNoProgressReg = -1;
constexpr uint32_t kStreakToSkip = 4;
constexpr uint32_t kStreakCap = 1000000;
constexpr uint64_t kMaxSkip = 1200000;

void remember_counters() { idle.last_traffic = psx_idle_traffic(); }

void take_snapshot(const CPUState* cpu, uint64_t now) {
    std::memcpy(idle.gpr, cpu->gpr, sizeof idle.gpr);
    idle.hi = cpu->hi;
    idle.lo = cpu->lo;
    idle.last_cycle = now;
    remember_counters();
    idle.state = uint8_t((idle.state & PSX_IDLE_STALE) | PSX_IDLE_HAVE_SNAP);
    idle.probe = 0;
    idle.probe_returns = 0;
    idle.probe_age = 0;
}

void forget_candidate() {
    idle.pc = 0;
    idle.state &= uint8_t(~(PSX_IDLE_FRESH | PSX_IDLE_HAVE_SNAP));
    idle.streak = 0;
}

void reset_pattern() {
    idle.streak = 0;
    idle.quantum = 0;
    idle.progress_delta = 0;
    idle.progress_reg = kIdleUnclassified;
}

// Whether this observation repeats the loop: HI/LO unchanged and either no
// register changed or exactly one went down by one.
bool classify(const CPUState* cpu, int32_t* reg, int32_t* delta) {
    if (cpu->hi != idle.hi || cpu->lo != idle.lo) return false;
    int32_t changed = kNoProgressReg;
    for (int r = 1; r < 32; r++) {
        if (cpu->gpr[r] == idle.gpr[r]) continue;
        if (changed != kNoProgressReg || cpu->gpr[r] != idle.gpr[r] - 1) return false;
        changed = r;
    }
    *reg = changed;
    *delta = changed == kNoProgressReg ? 0 : -1;
    return true;
}

}  // namespace

void idle_skip_forget_after_restore(uint64_t now) {
    psx_idle_catch_up();
    forget_candidate();
    idle.progress_reg = kIdleUnclassified;
    idle.last_cycle = now;
}

extern "C" {

void psx_idle_skip_set_enabled(int32_t on) {
    g_idle_skip_enabled = on;
    psx_exit_attention_put(PSX_ATTEND_IDLE_SKIP, on != 0);
    psx_exit_attention_put(PSX_ATTEND_SKIP_UNREAD, on != 0 && on != 1);
}

int psx_idle_skip_is_enabled(void) {
    if (g_psx_netplay_on || g_psx_selfcheck_on) return 0;
    if (g_idle_skip_enabled < 0) {
        const char* v = std::getenv("PSX_IDLE_SKIP");
        psx_idle_skip_set_enabled((v != nullptr && v[0] == '1') ? 1 : 0);
    }
    return g_idle_skip_enabled;
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    const uint32_t f = psx_clocked_cycles_to_wake(i_mask);
    return f == 0 ? 1 : f;
}

}  // extern "C"

void idle_note_enabled(CPUState* cpu, uint32_t pc, uint64_t now) {
    psx_idle_catch_up();
    if (g_ls_replay_active || g_idle_note_suppress) return;
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        forget_candidate();
        return;
    }
    if (!psx_idle_note_elsewhere(pc, now)) idle_note_repeat(cpu, pc, now);
}

void idle_note_repeat(CPUState* cpu, uint32_t pc, uint64_t now) {
    psx_idle_catch_up();
    psx_idle_settle(&idle);
    if (!(idle.state & PSX_IDLE_HAVE_SNAP)) {
        take_snapshot(cpu, now);
        idle.streak = 0;
        idle.quantum = 0;
        return;
    }

    const bool crossed = (idle.state & PSX_IDLE_CROSSED) != 0;
    int32_t reg = kIdleUnclassified, delta = 0;
    if (!classify(cpu, &reg, &delta)) {
        reset_pattern();
    } else {
        uint64_t d = now - idle.last_cycle;
        if (d < 1 || d > kIdleMaxQuantum) {
            reset_pattern();
        } else if (d == idle.quantum && reg == idle.progress_reg && delta == idle.progress_delta &&
                   crossed == idle.pattern_crossed) {
            if (idle.streak < kStreakCap) idle.streak++;
        } else {
            idle.quantum = uint32_t(d);
            idle.progress_reg = reg;
            idle.progress_delta = delta;
            idle.pattern_crossed = crossed;
            idle.streak = 1;
        }
    }
    take_snapshot(cpu, now);
    if (idle.streak < kStreakToSkip) return;

    const uint32_t quantum = idle.quantum;
    uint64_t k;
    if (idle.pattern_crossed) {
        // A loop that passes other checks may see an event at any of them,
        // and the devices are looked at only when the clock reaches the next
        // service (an event a register access scheduled since is seen there,
        // not before). So bring nothing forward and skip only the whole
        // iterations that end before that service: the loop then meets it,
        // and whatever it raises, at the same check and cycle as without the
        // skip.
        if (psx_next_service_cycle <= now + quantum) return;
        k = (psx_next_service_cycle - now - 1) / quantum;
    } else {
        // Horizons count from the devices' last service: bring them up to
        // the current cycle so the skip ends on the event, not up to a
        // service interval past it. An interrupt that fell due meanwhile is
        // taken first.
        psx_devices_mmio_sync();
        if (i_stat & i_mask & 0x7FFu) return;
        const uint32_t horizon = psx_idle_cycles_to_next_observable_event();
        if (quantum >= horizon) return;
        // Seen only here, the loop takes the event at this check: enough
        // iterations to reach it.
        k = (uint64_t(quantum) + horizon - 1) / quantum;
    }
    uint64_t iterations = k;
    if (idle.progress_reg >= 0) {
        const uint32_t v = cpu->gpr[idle.progress_reg];
        if (v <= 1) return;
        iterations = k < uint64_t(v) - 1 ? k : uint64_t(v) - 1;
    }
    const uint64_t skip = iterations * quantum;
    if (skip > kMaxSkip) return;
    // The loop's counter advances as if the skipped iterations had run; at
    // least one iteration is left to run for real.
    if (idle.progress_reg >= 0) cpu->gpr[idle.progress_reg] -= uint32_t(iterations);
    g_idle_skip_cycles += skip;
    g_idle_skip_count++;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = quantum;
    psx_cyc_batch_flush();
    // A multiply, divide or GTE command still busy here was issued by the
    // loop itself, so it would be as far from done after the skipped
    // iterations: its ready stamp moves with the clock.
    const uint64_t before = psx_get_cycle_count();
    if (cpu->muldiv_ready > before) cpu->muldiv_ready += skip;
    if (cpu->gte_ready > before) cpu->gte_ready += skip;
    psx_advance_cycles(uint32_t(skip));
    // A loop through a call stopped short of the next service; once the
    // iteration that meets it matches again it is skipped to the one after.
    if (!idle.pattern_crossed) idle.streak = 0;
    take_snapshot(cpu, psx_get_cycle_count());
}

extern "C" void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (psx_idle_skip_is_enabled()) idle_note_enabled(cpu, pc, psx_get_cycle_count());
}
