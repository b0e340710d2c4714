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

constexpr int32_t kIdleUnclassified = PSX_IDLE_UNCLASSIFIED;

// One observation at pc and cycle now, the switch known to be on (the rest
// of psx_idle_note_check).
void idle_note_enabled(CPUState* cpu, uint32_t pc, uint64_t now);

// The observation at the candidate's own check with nothing stored and no
// I/O since the last one, the switch on and the observation not ruled out.
void idle_note_repeat(CPUState* cpu, uint32_t pc, uint64_t now);

// The same for a check outside an exception, with every observation but the
// candidate's own check made inline (every block exit is a check).
inline void idle_note_outside_exception(CPUState* cpu, uint32_t pc, uint64_t now) {
    const bool observing = pc != 0 && !g_psx_call_bail && !g_precise_mode && !g_ls_mode &&
                           !g_ls_replay_active && !g_idle_note_suppress;
    if (!observing) {
        idle_note_enabled(cpu, pc, now);
        return;
    }
    if (!psx_idle_note_elsewhere(cpu, pc, now)) {
        idle_note_repeat(cpu, pc, now);
    }
}

// Drops the candidate, streak and snapshot; the idle clock restarts at now.
void idle_skip_forget_after_restore(uint64_t now);

#endif
