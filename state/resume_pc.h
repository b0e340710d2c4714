// The pc a loaded state (slot or rewind snapshot) may resume at: a word
// address the dispatcher can enter, and not the reset or exception vectors.
#pragma once

#include <stdint.h>

#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"

inline bool state_restored_pc_usable(uint32_t pc) {
    return pc != 0 && (pc & 3u) == 0 && pc != 0x80000000u && pc != PSX_EXC_VECTOR &&
           pc != PSX_EXC_VECTOR_BEV && psx_is_dispatchable(pc);
}
