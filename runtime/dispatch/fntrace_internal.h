// The game-start state the tracer shares with fntrace_state.cpp, which the
// bus and the frontend link without the tracer's neighbours.
#pragma once

#include <cstdint>

namespace fntrace_detail {

extern int s_game_started;
extern uint32_t s_game_entry_phys;  // 0 = not set

}  // namespace fntrace_detail
