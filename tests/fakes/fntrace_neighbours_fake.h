// Fakes of what the BIOS call HLE, segment misses and function-entry tracing
// call in other modules: a small guest memory the CPU context and the bus
// read, the clock's globals, the BIOS dispatcher's call, and a log of the
// hooks tracing reaches, in the order reached.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

namespace fake_fntrace {

struct DispatchCall {
    uint32_t pc, ret, ra, phase;
};

struct State {
    std::map<uint32_t, uint32_t> words;  // guest words by physical address
    std::vector<std::string> log;        // neighbour calls in order
    std::vector<DispatchCall> dispatch_calls;
    std::function<void(CPUState*, uint32_t)> on_dispatch_call;  // runs the "handler"

    uint32_t in_exception = 0;
    int text_registered = 0;
    uint32_t text_lo = 0, text_hi = 0;  // game text, physical [lo, hi)
    int text_native_ok = 1;
    std::vector<uint32_t> parity_targets;
    std::vector<uint32_t> bail_wild_pcs;
};

State& state();
// Clears the state, the clock and the BIOS image copy.
void reset();

uint32_t peek(uint32_t address);
void poke(uint32_t address, uint32_t value);
// A CPU context whose word callbacks use the fake guest memory.
CPUState make_cpu();

}  // namespace fake_fntrace
