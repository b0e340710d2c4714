// Inside the clock module: what the restore path and the safe point need of
// idle detection.
#ifndef BRANTOVEX_RUNTIME_CORE_IDLE_SKIP_H
#define BRANTOVEX_RUNTIME_CORE_IDLE_SKIP_H

#include <stdint.h>

#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/traps.h"

// The detection state (IdleDetect, g_idle_detect) is in exit_gate.h: the
// block exit reads it.
constexpr uint64_t kIdleMaxQuantum = PSX_IDLE_MAX_QUANTUM;

// How often another check may come back before the candidate does until the
// candidate counts as left behind and that check takes its place; after how
// many checks without coming back a probe gives way to the next check.
constexpr uint32_t kIdleProbeReturns = 8;
constexpr uint32_t kIdleProbeAge = PSX_IDLE_PROBE_AGE;

constexpr int32_t kIdleUnclassified = PSX_IDLE_UNCLASSIFIED;

// Makes pc the candidate, seen at cycle now.
inline void idle_start_candidate(uint32_t pc, uint64_t now) { psx_idle_start_candidate(pc, now); }

// One observation at pc and cycle now, the switch known to be on (the rest
// of psx_idle_note_check).
void idle_note_enabled(CPUState* cpu, uint32_t pc, uint64_t now);

// The same for a check outside an exception, with its two usual cases made
// inline: code that stored or touched I/O since the last observation starts
// over at pc, and a check at another pc within the candidate's iteration,
// once the iteration is known to pass such checks and the candidate has come
// back, changes nothing; before it has, such a check only ages the probe.
// Every block exit is a check, so these are most of them.
inline void idle_note_outside_exception(CPUState* cpu, uint32_t pc, uint64_t now) {
    IdleDetect& d = g_idle_detect;
    const bool observing = pc != 0 && !g_psx_call_bail && !g_precise_mode && !g_ls_mode &&
                           !g_ls_replay_active && !g_idle_note_suppress;
    if (observing) {
        if (g_guest_store_count != d.last_stores || g_mmio_access_count != d.last_mmio) {
            idle_start_candidate(pc, now);
            return;
        }
        if (d.crossed && pc != d.pc && d.pc != 0 && now - d.last_cycle <= kIdleMaxQuantum) {
            if (d.have_snap) return;
            if (pc != d.probe && d.probe_age < kIdleProbeAge) {
                d.probe_age++;
                return;
            }
        }
    }
    idle_note_enabled(cpu, pc, now);
}

// Drops the candidate, streak and snapshot; the idle clock restarts at now.
void idle_skip_forget_after_restore(uint64_t now);

#endif
