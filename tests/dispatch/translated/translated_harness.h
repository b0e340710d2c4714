// A small machine for running translated guest programs: guest RAM loaded
// from a PS-X EXE, a CPU context with RAM bus callbacks, the real clock and
// timed loads, and the game dispatcher driving the translated routines.
#ifndef BRANTOVEX_TESTS_DISPATCH_TRANSLATED_HARNESS_H
#define BRANTOVEX_TESTS_DISPATCH_TRANSLATED_HARNESS_H

#include <cstdint>
#include <string>

#include "runtime/core/cpu_state.h"

// The return address the harness gives the code it calls; no routine lives there.
constexpr uint32_t kHarnessReturn = 0x80000F00u;

class TranslatedMachine {
public:
    CPUState ctx{};
    uint32_t entry = 0;
    uint64_t dispatches = 0;

    // Power-on state: fakes, clock, RAM, context. Loads the program and
    // registers its text as the image the routines were translated from.
    void boot(const std::string& exe_path);
    // Runs from `pc` through the game dispatcher until the code returns to
    // kHarnessReturn, leaves with pc 0 or the dispatcher refuses an address;
    // answers the final pc.
    uint32_t run(uint32_t pc, uint64_t max_dispatches = 100000000ull);
    // The same as a dispatch loop that stops at `stop` runs it, its
    // routines calling each other directly where they may.
    uint32_t run_loop(uint32_t pc, uint32_t stop);
    // Calls the guest function at `address` with kHarnessReturn as its
    // return address and a fresh stack.
    uint32_t call(uint32_t address);

    uint32_t word(uint32_t address) const;
    void set_word(uint32_t address, uint32_t value);
};

std::string guest_image_path(const char* name);

#endif
