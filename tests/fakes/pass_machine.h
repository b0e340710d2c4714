// A machine powered on without a disc, the CPU on the bus, with the drawing
// program of guest/tests/render_pass loaded at its link address, for the
// render-pass tests and bench.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Where the program's functions and its counter are.
struct PassDrawProgram {
    uint32_t draw, spin, frames_drawn;
};

// Where a span's drawing returns to: past the program, so that the span
// covers all of it.
constexpr uint32_t kPassSpanStop = 0x80100000u;

// Powers the machine on and loads the program; false when the BIOS or the
// program cannot be read.
bool pass_machine_power_on(CPUState* cpu, const char* bios, const char* program,
                           PassDrawProgram* out);
