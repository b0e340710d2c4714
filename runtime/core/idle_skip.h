// Inside the clock module: what the restore path and the safe point need of
// idle detection.
#ifndef BRANTOVEX_RUNTIME_CORE_IDLE_SKIP_H
#define BRANTOVEX_RUNTIME_CORE_IDLE_SKIP_H

#include <stdint.h>

#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/traps.h"

// Detection state: the candidate loop and what it was last seen with.
struct IdleDetect {
    uint32_t pc;  // the candidate, 0 = none
    bool have_snap;
    // Set while the candidate's iteration is known to pass checks at other
    // pcs: one more such check changes nothing.
    bool crossed;
    bool pattern_crossed;  // whether the learned iteration passes other checks
    uint32_t gpr[32];      // r1..r31 used
    uint32_t hi, lo;
    uint64_t last_cycle;
    uint64_t last_stores;
    uint64_t last_mmio;
    uint32_t quantum;
    int32_t progress_reg;
    int32_t progress_delta;
    uint32_t streak;
    // While the candidate has not come back: another check that may belong
    // to a loop the candidate is not part of, how often it came back, and
    // the checks seen since it last did.
    uint32_t probe;
    uint32_t probe_returns;
    uint32_t probe_age;
};
extern IdleDetect g_idle_detect;

// The longest iteration a loop may take between two of its checks.
constexpr uint64_t kIdleMaxQuantum = 32768;

// How often another check may come back before the candidate does until the
// candidate counts as left behind and that check takes its place; after how
// many checks without coming back a probe gives way to the next check.
constexpr uint32_t kIdleProbeReturns = 8;
constexpr uint32_t kIdleProbeAge = 32;

constexpr int32_t kIdleUnclassified = -2;

// Makes pc the candidate, seen at cycle now.
inline void idle_start_candidate(uint32_t pc, uint64_t now) {
    IdleDetect& d = g_idle_detect;
    d.pc = pc;
    d.streak = 0;
    d.quantum = 0;
    d.have_snap = false;
    d.progress_delta = 0;
    d.progress_reg = kIdleUnclassified;
    d.crossed = false;
    d.probe = 0;
    d.probe_returns = 0;
    d.probe_age = 0;
    d.last_cycle = now;
    d.last_stores = g_guest_store_count;
    d.last_mmio = g_mmio_access_count;
}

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
