/* Rewind's capture and load steps, for the safe point and for tests that
 * drive them on a booted machine. Internal to state/. */
#ifndef BRANTOVEX_STATE_REWIND_MACHINE_H
#define BRANTOVEX_STATE_REWIND_MACHINE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

namespace bx_rewind {

/* 1 when a snapshot of the current frame was stored. */
int rewind_capture(CPUState* cpu, uint32_t hint);

enum class LoadResult { kNothing, kFailed, kLoaded };
/* Loads the snapshot of tick and drops every newer one; the caller resumes
 * the guest at cpu->pc. A failure puts the machine back as it was. */
LoadResult rewind_load(CPUState* cpu, uint32_t tick);

}  // namespace bx_rewind

#endif
