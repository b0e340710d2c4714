// Fakes of the interpreter's neighbours; see interp_neighbours_fake.h.
#include "fakes/interp_neighbours_fake.h"

#include <cstdio>
#include <map>

#include "runtime/core/code_watch.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/interp.h"

namespace fake_interp {
namespace {
// The one record behind the fakes below. Tests reach it through state(), set its callbacks and
// answers, then read its lists.
State s_state;
}
State& state() { return s_state; }
void reset() {
    // A fresh State drops the callbacks as well as the logs, so a test installs its callbacks
    // after the reset. The globals below live outside State and have to be cleared one by one.
    s_state = State{};
    g_async_rfe_resume_pc = 0;
    g_psx_dispatch_depth = 0;
    g_psx_mod_function_entry_hooks = 0;
    g_psx_mod_instruction_hooks = 0;
}
}  // namespace fake_interp

using fake_interp::s_state;

namespace {
// The mask removes the segment bits, so 0x80010000 and 0xA0010000 both compare as 0x00010000. The
// bounds must therefore be physical addresses. The upper one is exclusive, and the default 0, 0
// matches nothing.
bool in_text(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    return p >= s_state.text_lo && p < s_state.text_hi;
}
std::string hex(const char* what, uint32_t v) {
    char b[64];
    std::snprintf(b, sizeof b, "%s 0x%08X", what, v);
    return b;
}
// The call is logged before the test's callback runs, so it is on record even if the callback
// throws. With no callback the answer is 0, and the function is not skipped.
int mod_function_entry(CPUState* ctx, uint32_t address) {
    s_state.mod_calls.push_back(hex("entry", address));
    return s_state.mod_entry ? s_state.mod_entry(ctx, address) : 0;
}
void mod_instruction(CPUState* ctx, uint32_t pc, uint32_t insn) {
    s_state.mod_calls.push_back(hex("insn", pc));
    if (s_state.mod_instruction) s_state.mod_instruction(ctx, pc, insn);
}
// The mod runtime's place in the dispatch hooks, taken by the recording fakes.
[[maybe_unused]] const bool s_mod_hooks_attached = [] {
    // Static, so the pointer handed over stays valid after this lambda returns. The lambda itself
    // runs during static initialisation, which puts the hooks in place without any call from a
    // test.
    static const DispatchModHooks hooks = {mod_function_entry, nullptr, mod_instruction};
    dispatch_attach_mod_hooks(&hooks);
    return true;
}();
}  // namespace

extern "C" {

int32_t g_psx_dispatch_depth;
int g_psx_game_started;
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
uint64_t s_frame_count;

// With no callback set, a syscall is only counted and answers 0.
uint32_t psx_syscall(CPUState* ctx, uint32_t) {
    s_state.syscalls++;
    return s_state.syscall ? s_state.syscall(ctx) : 0;
}
void psx_break(CPUState*, uint32_t code, uint32_t pc) {
    // Both values go into one entry: pc 0x80010000 with code 1 is stored as "BREAK 0x80010000 code
    // 0x00000001".
    s_state.traps.push_back(hex("BREAK", pc) + hex(" code", code));
}
void psx_arith_overflow(CPUState* ctx) { s_state.traps.push_back(hex("OVERFLOW", ctx->pc)); }
// Returns to the caller instead of throwing. Since pc is cleared, the address that failed is found
// only in the list.
void psx_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t) {
    s_state.unknown_dispatches.push_back(pc);
    ctx->pc = 0;
}
void psx_bail_record(uint32_t, uint32_t, uint32_t wild_pc, uint32_t) {
    s_state.bails.push_back(wild_pc);
}

void psx_check_interrupts(CPUState* ctx) {
    // Counted before the callback, so on_check sees the current check included: it reads 1 during
    // the first one and can act on the n-th.
    s_state.interrupt_checks++;
    if (s_state.on_check) s_state.on_check(ctx);
}
void psx_check_interrupts_at(CPUState* ctx, uint32_t) { psx_check_interrupts(ctx); }
int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
uint32_t psx_rfe_mark_escape(void) {
    s_state.rfe_marks++;
    return 0;
}
void psx_rfe_escape_check(CPUState*) {}
// Throwing keeps the rule that control does not come back to the caller, while stack unwinding
// still runs destructors on the way to the test.
void psx_exception_longjmp(void) { throw fake_interp::Halt("exception longjmp"); }
// What the call/return watch reads of the safe point and the BIOS dispatcher.
uint32_t g_rfe_escape_pending;
uint32_t g_exc_escape_reason;
uint64_t psx_interrupt_total_checks(void) { return s_state.interrupt_checks; }
uint64_t g_dispatch_static_hits;

uint32_t g_dirty_ram_code_gen = 1;
int dirty_ram_is_dirty(uint32_t address) {
    // 0x80012345 and 0xA0012345 both reduce to page 0x12, so one entry in clean_pages covers each
    // of these mirrors.
    return s_state.clean_pages.count((address & 0x1FFFFFFFu) >> 12) == 0;
}
void dirty_ram_mark_executable_range(uint32_t address, uint32_t) {
    s_state.marked_executable.push_back(address);
}
int dirty_ram_interp_forced(void) { return 0; }
// The fake's pages change verdict without telling: a stamp of 0 lets
// nothing be kept on it.
uint64_t g_code_watch_stamp;
// The code watching faked here reads nothing its providers attach.
void code_watch_attach_dispatch(const CodeWatchDispatch*) {}
int code_watch_exec_records_are(const uint32_t*, const uint32_t*) { return 0; }
void code_watch_attach_overlay_loader(const CodeWatchOverlayLoader*) {}
// The line bytes the interpreter's notes read; marking them is code watching's.
uint8_t g_ram_store_lines[PSX_LINE_COUNT];
void code_watch_mark_exec_page(uint32_t) {}
void code_watch_clear_exec_page(uint32_t) {}
// The bus's own stores, which the block road tells a context's from: no
// context here stores through them.
void psx_write_word(uint32_t, uint32_t) {}
void psx_write_half(uint32_t, uint32_t) {}
void psx_write_byte(uint32_t, uint32_t) {}
void psx_bios_attach_hle(void (*)(uint32_t, uint32_t)) {}
int psx_kernel_patch_range_ends_at(uint32_t) { return 0; }
int psx_kernel_bless_dispatchable(uint32_t) { return 0; }

// The set is searched with the address as given, without the masking in_text does: an entry for
// 0x80010000 does not answer for 0x00010000.
int psx_game_text_native_ok(uint32_t pc) { return s_state.native.count(pc) != 0; }
int psx_game_text_native_ok_full(uint32_t pc) { return s_state.native.count(pc) != 0; }
int psx_game_address_in_text(uint32_t pc) { return in_text(pc); }
int psx_game_is_function_entry(uint32_t pc) { return s_state.function_entries.count(pc) != 0; }
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t pc) {
    // Logged even when no run_native is set. In that case the 0 returned says that nothing ran.
    s_state.native_runs.push_back(pc);
    return s_state.run_native ? s_state.run_native(ctx, pc) : 0;
}
int psx_dispatch_game_bios_loop(CPUState* ctx, uint32_t pc, uint32_t) {
    return psx_dispatch_game_compiled(ctx, pc);
}
// A record per address the fake runs natively, made when first asked for.
const GameDispatchEntry* psx_game_native_entry(uint32_t pc) {
    // A std::map keeps its elements in place as it grows, so record pointers handed out earlier
    // stay valid. The records outlive reset(), but the check against native comes first, so an
    // address no longer listed still gets null.
    static std::map<uint32_t, GameDispatchEntry> records;
    if (s_state.native.count(pc) == 0) return nullptr;
    GameDispatchEntry& e = records[pc];
    e.pc = pc;
    return &e;
}
int psx_dispatch_game_entry(CPUState* ctx, const GameDispatchEntry* e, uint64_t) {
    return psx_dispatch_game_compiled(ctx, e->pc);
}
int psx_dispatch_game_native(CPUState* ctx, uint32_t pc, uint64_t token) {
    const GameDispatchEntry* e = psx_game_native_entry(pc);
    // The -1 means there is no native code at pc, which a caller can tell from the 0 of a run that
    // declined.
    return e != nullptr ? psx_dispatch_game_entry(ctx, e, token) : -1;
}
void psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t ret) {
    s_state.dispatch_calls.push_back(target);
    if (s_state.dispatch_call) s_state.dispatch_call(ctx, target, ret);
}

void gte_execute(CPUState*, uint32_t word) { s_state.gte_commands.push_back(word); }
uint32_t gte_read_data(CPUState* cpu, uint32_t reg) { return cpu->gte_data[reg & 31]; }
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) { return cpu->gte_ctrl[reg & 31]; }
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    cpu->gte_data[reg & 31] = value;
    // The log keeps the register number as passed, while the register file uses its low five bits:
    // register 33 writes slot 1 and is logged as 33.
    s_state.gte_data_writes.push_back({reg, value});
}
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    cpu->gte_ctrl[reg & 31] = value;
    s_state.gte_ctrl_writes.push_back({reg, value});
}
void gte_precision_store_word(uint32_t address, uint32_t) {
    s_state.precision_stores.push_back(address);
}
// No correction cache behind the GTE fake.
int gte_geometry_correction_lookup(uint32_t, int32_t*, int32_t*) { return 0; }

// The reason becomes the exception's text, so it must not be null: std::runtime_error cannot be
// built from a null pointer.
void psx_fatal_halt(const char* reason) { throw fake_interp::Halt(reason); }
void debug_server_poll(void) { s_state.debug_polls++; }

}  // extern "C"
