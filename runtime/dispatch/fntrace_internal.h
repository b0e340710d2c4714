// The game entry the tracer shares with fntrace_state.cpp, which the
// frontend links without the tracer's neighbours. Whether the game has
// started is g_psx_game_started, kept in the core for the bus.
#pragma once

#include <cstdint>

#include "runtime/core/bios_image.h"

namespace fntrace_detail {

extern uint32_t s_game_entry_phys;  // 0 = not set

}  // namespace fntrace_detail
