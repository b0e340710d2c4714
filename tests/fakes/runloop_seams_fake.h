// Fakes of what the run loop, safe point, traps and code-write watching call
// in modules that do not exist yet: counters a test can read, switches a test
// can set, and a tiny guest dispatcher that runs hand-written routines.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

namespace fake_runloop {

// A hand-written routine following the contract of translated routines:
// entered with pc 0 (fresh) or a resume label; leaves its continuation in pc.
using Routine = std::function<void(CPUState*)>;

struct State {
    std::map<uint32_t, Routine> routines;  // by physical entry or label address
    std::vector<uint32_t> unknown;         // addresses the dispatcher had no routine for
    int savestate_polls = 0;
    int selfcheck_polls = 0;
    int rewind_polls = 0;
    int debug_polls = 0;
    int thread_switch_notes = 0;
    int shadow_bail = 0;  // answer of the overlay loader's thread-switch refusal
    int hle_configures = 0;
    std::vector<std::string> events;
};

State& state();
void reset();
// RAM-backed bus callbacks for the CPU context.
void attach_bus(CPUState* cpu);
uint32_t ram_word(uint32_t address);
void set_ram_word(uint32_t address, uint32_t value);

}  // namespace fake_runloop
