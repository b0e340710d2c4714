/* The runtime entries and globals that translated routines reach besides the
 * runtime header's helpers: the safe point, traps, the precise slicer, mod
 * hooks, diagnostics and the text guard of the game dispatcher. Their owners
 * define them; this header gathers their declarations for generated C. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_H
#define BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_H

#include <stdint.h>

#include "diagnostics/debug_globals.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every translated routine: takes the one CPU context, returns nothing. */
typedef void (*PsxRoutine)(CPUState* ctx);

/* Diagnostics: the entry of the latest fresh routine entry (the address of
 * the latest store instruction is in debug_globals.h). */
extern uint32_t g_psx_last_fn_entry;

/* Precise block slicing: non-zero offers every block start to the slicer,
 * which answers non-zero when it ran the block itself (pc set). */
extern int32_t g_psx_precise_slice;
int psx_slice_block_impl(CPUState* ctx, uint32_t block, uint32_t count, uint32_t flags);

/* The safe point (psx_check_interrupts_at, psx_check_interrupts_dispatch_entry,
 * psx_rfe_mark_escape), SYSCALL (psx_syscall) and the traps (psx_break,
 * psx_arith_overflow, psx_unaligned_access, psx_unknown_dispatch) come from
 * the headers above. */

/* GTE precision bookkeeping of an SWC2 store. */
void gte_precision_store_word(uint32_t address, uint32_t gte_reg);

/* Mod hooks, emitted only at the sites game.toml lists. */
extern int32_t g_psx_mod_function_entry_hooks;
extern int32_t g_psx_mod_instruction_hooks;
int psx_mod_function_entry(CPUState* ctx, uint32_t address);
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t insn);

/* Asked before a routine falls through into the next guest function. */
int psx_game_text_native_ok(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
