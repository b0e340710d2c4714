// Fakes for translated-code tests; see translator_runtime_fake.h.
#include "fakes/translator_runtime_fake.h"

#include <cstring>

#include "runtime/core/code_watch.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/gte.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/precise_slice.h"

namespace translator_fake {

namespace {
State s_state;

// The code stamp moves with every store the fake makes.
void note_ram_write() { g_code_watch_stamp = ++s_state.ram_writes + 1; }

// Finds the byte in guest RAM for an address, or null from physical 0x00800000 up. Segment bits
// are dropped and the offset is aligned down to width, which must be a power of two: a word access
// at 0x80001236 lands at offset 0x1234.
uint8_t* ram_at(uint32_t address, uint32_t width) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    if ((phys & 0x1F800000u) != 0) return nullptr;
    const uint32_t offset = phys & g_psx_ram_mask & ~(width - 1);
    return g_psx_ram + offset;
}
}  // namespace

State& state() { return s_state; }

void reset() {
    // The text is moved out first because assigning a new State would empty it; the callback in
    // on_check is dropped with the rest.
    std::vector<uint8_t> text = std::move(s_state.text);
    const uint32_t text_lo = s_state.text_lo;
    s_state = State{};
    s_state.text = std::move(text);
    s_state.text_lo = text_lo;
    // Matches ram_writes being 0 again, as the stamp is the write count plus 1.
    g_code_watch_stamp = 1;
    g_psx_last_fn_entry = 0;
    g_debug_last_store_pc = 0;
    g_psx_precise_slice = 0;
    g_psx_mod_function_entry_hooks = 0;
    g_psx_mod_instruction_hooks = 0;
    // Every block exit reaches the check, so the tests see each one.
    psx_exit_attention_store(PSX_ATTEND_DEFERRED_SWITCH);
    psx_quiet_exits_set(0);
}

void arrive(uint32_t pc) {
    g_psx_last_check_pc = pc;
    // The cycle is kept along with the pc because the answer "already checked" holds only until
    // the clock moves.
    g_psx_last_check_cycle = psx_cycle_count_now();
}

void register_text(uint32_t phys, uint32_t size) {
    s_state.text_lo = phys;
    // Reads g_psx_ram directly without masking, so phys must be a plain RAM offset and the whole
    // range must fit. A second call replaces the earlier copy.
    s_state.text.assign(g_psx_ram + phys, g_psx_ram + phys + size);
}

uint32_t ram_read32(uint32_t a) {
    const uint8_t* p = ram_at(a, 4);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
             : 0;
}
uint32_t ram_read16(uint32_t a) {
    const uint8_t* p = ram_at(a, 2);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : 0;
}
uint32_t ram_read8(uint32_t a) {
    const uint8_t* p = ram_at(a, 1);
    return p ? p[0] : 0;
}
void ram_write32(uint32_t a, uint32_t v) {
    // Comes before the address test, so a store outside RAM moves the stamp too although its value
    // is dropped.
    note_ram_write();
    if (uint8_t* p = ram_at(a, 4))
        for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void ram_write16(uint32_t a, uint32_t v) {
    note_ram_write();
    if (uint8_t* p = ram_at(a, 2)) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}
void ram_write8(uint32_t a, uint32_t v) {
    note_ram_write();
    if (uint8_t* p = ram_at(a, 1)) p[0] = uint8_t(v);
}

}  // namespace translator_fake

using translator_fake::s_state;

extern "C" {

uint32_t g_debug_last_store_pc;

// The bus's own stores and what its quiet test reads: the callbacks installed
// here are RAM-only fakes, so translated stores always go through them.
uint8_t g_ram_store_lines[PSX_LINE_COUNT];
void psx_write_word(uint32_t a, uint32_t v) { translator_fake::ram_write32(a, v); }
void psx_write_half(uint32_t a, uint32_t v) { translator_fake::ram_write16(a, v); }
void psx_write_byte(uint32_t a, uint32_t v) { translator_fake::ram_write8(a, v); }
uint64_t g_psx_masked_handler_exits;
uint32_t g_dirty_safe_resume_pc;
int32_t g_psx_precise_slice;
int32_t g_psx_mod_function_entry_hooks;
int32_t g_psx_mod_instruction_hooks;

void psx_precise_slice_set(int32_t on) {
    g_psx_precise_slice = on;
    // Keeps the exit gate's slicer flag in step with the switch.
    psx_exit_attention_put(PSX_ATTEND_SLICER, on != 0);
}

int psx_slice_block_impl(CPUState* ctx, uint32_t block, uint32_t count, uint32_t flags) {
    (void)flags;
    s_state.slices.push_back(block);
    s_state.slices.push_back(count);
    // A nonzero answer stands for a block that was run, so pc moves past its instructions of 4
    // bytes each: block 0x80010000 with count 3 gives 0x8001000C. With answer 0, pc stays
    // untouched.
    if (s_state.slice_answer) ctx->pc = block + 4 * count;
    return s_state.slice_answer;
}

void psx_check_interrupts_at(CPUState* ctx, uint32_t next) {
    s_state.checks++;
    // Noted as the safe point notes its checks: an entry there at this
    // cycle counts nothing.
    translator_fake::arrive(next);
    // The cap stops a long guest loop from growing the list; checks still counts beyond it.
    if (s_state.check_targets.size() < 256) s_state.check_targets.push_back(next);
    // Runs last, so the callback sees this check already recorded and its changes to ctx stand.
    if (s_state.on_check) s_state.on_check(ctx);
}

void psx_check_interrupts_dispatch_entry(CPUState*, uint32_t) { s_state.dispatch_entry_checks++; }

// As the safe point answers, once the clock moved on no more.
int psx_interrupts_checked_at_current_cycle(uint32_t) {
    // The address argument is ignored and only the cycle is compared: after arrive() at cycle 100
    // the answer is 1 at cycle 100 and 0 at 101.
    return s_state.entry_already_checked && g_psx_last_check_cycle == psx_cycle_count_now() ? 1 : 0;
}

uint32_t psx_syscall(CPUState* ctx, uint32_t) {
    s_state.syscalls.push_back(ctx->pc);
    return uint32_t(s_state.syscall_answer);
}

void psx_break(CPUState*, uint32_t code, uint32_t pc) {
    s_state.breaks.push_back(code);
    s_state.breaks.push_back(pc);
}

void psx_arith_overflow(CPUState* ctx) { s_state.overflow_pcs.push_back(ctx->pc); }

void psx_unaligned_access(CPUState*, uint32_t address, uint32_t pc) {
    s_state.unaligned.push_back(address);
    s_state.unaligned.push_back(pc);
}

void psx_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t phys) {
    s_state.unknown.push_back(pc);
    s_state.unknown.push_back(phys);
    // Both forms of the address are recorded before this, and clearing pc keeps the unknown
    // address from staying behind as the next place to run.
    ctx->pc = 0;
}

uint32_t psx_rfe_mark_escape(void) {
    s_state.rfe_escapes++;
    return 0;
}

// Never set: no exception runs here to escape from.
uint32_t g_rfe_escape_pending;

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    s_state.precision_stores.push_back(address);
    s_state.precision_stores.push_back(reg);
}

// Only the command is recorded; no GTE register changes, so results a routine reads back must be
// set by the test.
void gte_execute(CPUState*, uint32_t command) { s_state.gte_commands.push_back(command); }
// Masking keeps the index inside the 32 entries: register 33 would read entry 1.
uint32_t gte_read_data(CPUState*, uint32_t reg) { return s_state.gte_data[reg & 31]; }
uint32_t gte_read_ctrl(CPUState*, uint32_t reg) { return s_state.gte_ctrl[reg & 31]; }
void gte_write_data(CPUState*, uint32_t reg, uint32_t value) { s_state.gte_data[reg & 31] = value; }
void gte_write_ctrl(CPUState*, uint32_t reg, uint32_t value) { s_state.gte_ctrl[reg & 31] = value; }

int psx_mod_function_entry(CPUState*, uint32_t) { return 0; }
void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}

// Answers 1 only if every range is non-empty, lies inside the registered text and still equals it
// in RAM. One failing range refuses them all, as does an empty list or no registered text.
int dirty_ram_text_native_ok_ranges(const GameCodeRange* ranges, uint32_t count) {
    if (s_state.text.empty() || count == 0) return 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t start = ranges[i].start & 0x1FFFFFFFu, len = ranges[i].length;
        // Testing the lower bound first keeps the subtraction from wrapping, and the 64-bit sum
        // cannot overflow. With text_lo 0x10000 and 0x100 bytes of text, start 0x100F0 with length
        // 0x10 just fits, while length 0x14 ends at 0x104 and is refused.
        if (len == 0 || start < s_state.text_lo ||
            start - s_state.text_lo + uint64_t(len) > s_state.text.size())
            return 0;
        if (std::memcmp(g_psx_ram + start, s_state.text.data() + (start - s_state.text_lo), len) !=
            0)
            return 0;
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges_from(const GameCodeRange* ranges, uint32_t count, uint32_t) {
    return dirty_ram_text_native_ok_ranges(ranges, count);
}

// Unless asked to keep them, no verdict is kept: every dispatch compares
// the text.
uint64_t dirty_ram_code_verdict_key(const GameCodeRange*, uint32_t) {
    // The added 1 keeps the key from being 0 before the first write. Any store changes the key,
    // even one that touches no code.
    return s_state.keep_verdicts ? s_state.ram_writes + 1 : 0;
}
void dirty_ram_mark_code_ranges(const GameCodeRange*, uint32_t) {}
uint64_t g_code_watch_stamp = 1;
uint64_t dirty_ram_code_stamp(void) { return g_code_watch_stamp; }
int dirty_ram_interp_forced(void) { return 0; }
// The harness hands only the runner loop's token.
int psx_game_direct_enter_bios(CPUState*, uint32_t) { return 0; }

}  // extern "C"
