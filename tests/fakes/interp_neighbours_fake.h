// Fakes of what the interpreter and dirty-RAM dispatch call and that is not
// built yet: traps, the safe point, code-write watching, kernel bless, the
// game and BIOS dispatchers, overlays, the GTE and precision geometry. The
// clock's own neighbours come from clock_seams_fake.
#ifndef BRANTOVEX_TESTS_FAKES_INTERP_NEIGHBOURS_FAKE_H
#define BRANTOVEX_TESTS_FAKES_INTERP_NEIGHBOURS_FAKE_H

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

namespace fake_interp {

// psx_fatal_halt and the stopping traps throw this, so a test sees the stop.
struct Halt : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct State {
    // Code-write watching: every RAM address is dirty unless its 4 KiB page
    // (physical address >> 12) is listed as clean.
    std::set<uint32_t> clean_pages;
    std::vector<uint32_t> marked_executable;

    // Game dispatcher: addresses with translated code, the text range, and
    // what running one of them does (returns nonzero when it ran).
    std::set<uint32_t> native;
    uint32_t text_lo = 0, text_hi = 0;
    std::set<uint32_t> function_entries;
    std::function<int(CPUState*, uint32_t)> run_native;
    std::vector<uint32_t> native_runs;

    // BIOS dispatcher's call.
    std::function<void(CPUState*, uint32_t, uint32_t)> dispatch_call;
    std::vector<uint32_t> dispatch_calls;

    // Traps and the run loop.
    std::function<uint32_t(CPUState*)> syscall;
    uint32_t syscalls = 0;
    std::vector<std::string> traps;
    std::vector<uint32_t> unknown_dispatches;
    std::vector<uint32_t> bails;  // wild pc of each recorded bail

    // Safe point.
    uint32_t interrupt_checks = 0;
    std::function<void(CPUState*)> on_check;
    uint32_t rfe_marks = 0;

    // GTE.
    std::vector<uint32_t> gte_commands;
    std::vector<std::pair<uint32_t, uint32_t>> gte_data_writes;
    std::vector<std::pair<uint32_t, uint32_t>> gte_ctrl_writes;
    std::vector<uint32_t> precision_stores;

    uint32_t debug_polls = 0;

    // Mod hooks: every call in order ("entry 0x..." or "insn 0x..."); an
    // entry hook answering 1 skips the function.
    std::vector<std::string> mod_calls;
    std::function<int(CPUState*, uint32_t)> mod_entry;
    std::function<void(CPUState*, uint32_t, uint32_t)> mod_instruction;
};

State& state();
// Also sets the two mod hook counts to 0.
void reset();

}  // namespace fake_interp

#endif
