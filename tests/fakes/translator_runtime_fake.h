// Fakes of what translated routines and the game dispatcher call in modules
// not built yet (safe point, traps, precise slicer, text guard, mod hooks)
// or kept out of these tests (the GTE, as a plain
// register file), plus RAM-only bus callbacks. Every call is
// recorded so tests can check what the generated code did.
#ifndef BRANTOVEX_TESTS_FAKES_TRANSLATOR_RUNTIME_FAKE_H
#define BRANTOVEX_TESTS_FAKES_TRANSLATOR_RUNTIME_FAKE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

namespace translator_fake {

struct State {
    uint64_t checks = 0;                  // psx_check_interrupts_at calls
    std::vector<uint32_t> check_targets;  // their addresses, the first 256
    // What a check does besides being recorded, as a handler it runs may.
    std::function<void(CPUState*)> on_check;
    uint64_t dispatch_entry_checks = 0;
    // What the safe point's "checked at this pc and cycle" answers at the
    // pc the harness dispatches to (see arrive), while the clock stays
    // where it was then. The entry check above
    // stands for the whole runtime check, so by default the dispatcher's own
    // quiet case counts nothing either.
    bool entry_already_checked = true;
    std::vector<uint32_t> overflow_pcs;  // ctx->pc at each overflow trap
    std::vector<uint32_t> unaligned;     // address, pc pairs
    std::vector<uint32_t> breaks;        // code, pc pairs
    std::vector<uint32_t> syscalls;      // ctx->pc at each call
    int syscall_answer = 0;
    int rfe_escapes = 0;
    std::vector<uint32_t> unknown;  // pc, phys pairs
    std::vector<uint32_t> slices;   // block, count pairs
    int slice_answer = 0;
    uint32_t gte_data[32] = {};  // the GTE as a register file
    uint32_t gte_ctrl[32] = {};
    std::vector<uint32_t> gte_commands;      // gte_execute commands
    std::vector<uint32_t> precision_stores;  // address, register pairs
    // Verdicts kept until the next RAM write (off: every dispatch compares
    // the text), as code watching keeps them until a code word changes.
    bool keep_verdicts = false;
    uint64_t ram_writes = 0;
    std::vector<uint8_t> text;  // reference copy of the game text
    uint32_t text_lo = 0;       // its physical start
};

State& state();
// Clears every record and switch; the registered text stays.
void reset();

// Before the harness dispatches to pc: the last check was made there and
// now, as the dispatcher's in-line test of the pc asks before the safe
// point's.
void arrive(uint32_t pc);

// Keeps a copy of RAM [phys, phys + size) as the text the routines were
// translated from.
void register_text(uint32_t phys, uint32_t size);

// Bus callbacks over guest RAM alone; other regions read 0 and drop writes.
uint32_t ram_read32(uint32_t address);
uint32_t ram_read16(uint32_t address);
uint32_t ram_read8(uint32_t address);
void ram_write32(uint32_t address, uint32_t value);
void ram_write16(uint32_t address, uint32_t value);
void ram_write8(uint32_t address, uint32_t value);

}  // namespace translator_fake

#endif
