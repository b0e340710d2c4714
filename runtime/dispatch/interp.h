/* The guest instruction interpreter: runs R3000 code one instruction at a
 * time against the one CPUState, charging the cycles translated routines
 * charge for the same instructions and reaching memory, the multiplier, the
 * GTE and the traps through the same runtime entries. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_H

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/safe_point.h"
#include "runtime/dispatch/dirty_ram_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs one instruction word fetched at pc. 0: completed in line, *next_out
 * holds the next address. 1: control left the straight line; ctx->pc holds
 * the continuation. With g_unsupported_seen set on return the instruction
 * was not executed and the result means nothing. */
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);

/* Runs the instruction at addr as a branch delay slot. Returns 0, or 1 when
 * the slot could not run (reported, or an address outside RAM that went to
 * the unmatched-target path); ctx->pc then holds what that path left. */
int exec_delay_slot(CPUState* ctx, uint32_t addr);

/* True when the interpreter implements the word. */
bool dirty_ram_word_looks_decodable(uint32_t word);

/* True when a guest address fetches from guest RAM (any of its mirrors in
 * KUSEG, KSEG0 or KSEG1); nothing else may be masked into RAM and run. */
static inline int interp_pc_in_ram(uint32_t pc) {
    return pc <= 0xBFFFFFFFu && (pc & 0x1F800000u) == 0;
}

/* Writes a held load into the context's registers and clears the slot. */
void interp_ld_flush(CPUState* ctx);

/* A stepping and breakpoint interface that nothing calls. */
int interp_init(void);
int interp_step(CPUState* ctx);
int interp_run(CPUState* ctx, uint32_t max_instructions);
int interp_hit_breakpoint(uint32_t pc);
int interp_break_add(uint32_t pc);
int interp_break_remove(uint32_t pc);
int interp_break_clear_all(void);
int interp_trace_enable(int on);
int interp_trace_count(void);
int interp_trace_get(int index, uint32_t* pc, uint32_t* insn);

/* ---- Names this module calls whose owners have no header yet. ---- */

/* Run loop and BIOS threads (runtime/core, scheduler): SYSCALL. 1 means
 * leave now with ctx->pc as the trap left it. */
uint32_t psx_syscall(CPUState* ctx, uint32_t v0);

/* Traps (runtime/core, traps): stop the program; a return is not expected. */
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState* ctx);
/* Unmatched dispatch target; on return ctx->pc says where to continue. */
void psx_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t physical);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
extern uint32_t g_psx_call_bail;

/* Safe point and exception delivery (runtime/core, safe_point / exceptions). */
void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
uint32_t psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* ctx);

/* Code-write watching (runtime/core, code_watch). */
int dirty_ram_is_dirty(uint32_t address);
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);

/* Kernel bless (runtime/core, kernel_bless). */
int psx_kernel_patch_range_ends_at(uint32_t address);
int psx_kernel_bless_dispatchable(uint32_t address);

/* Game dispatcher (runtime/dispatch, game_dispatch). */
int psx_game_text_native_ok(uint32_t pc);
int psx_game_text_native_ok_full(uint32_t pc);
int psx_game_address_in_text(uint32_t pc);
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t pc);

/* BIOS dispatcher (runtime/dispatch): a dispatched call and its depth. */
void psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t ret);
extern int32_t g_psx_dispatch_depth;

/* Precision geometry (runtime/core): an SWC2 stored a GTE data register. */
void gte_precision_store_word(uint32_t address, uint32_t reg);

/* Render passes: precise mode. */
extern int g_precise_mode;

#ifdef __cplusplus
}
#endif

#endif
