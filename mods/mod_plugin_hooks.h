/* Where compiled-in plugins meet the running game: activation, the per-VBlank
 * run, and the sorted tables of active hooks with their dispatch entry
 * points. The dispatchers test the counts before calling; each entry point
 * tests its own count first. */
#ifndef BRANTOVEX_MODS_MOD_PLUGIN_HOOKS_H
#define BRANTOVEX_MODS_MOD_PLUGIN_HOOKS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"  // the rows of the three tables

#ifdef __cplusplus
extern "C" {
#endif

/* Resets per-run plugin state, runs the activation callbacks and builds the
 * hook tables. Once after the commit (or the netplay clear). */
void mod_runtime_activate_plugins(void);
/* Counts the guest VBlank and runs the VBlank callbacks. */
void mod_runtime_on_vblank(void);
/* 1 when the guest function at `address` is skipped (PC then holds the
 * return address). */
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
/* 1 while a function-entry hook or filter runs. */
int psx_mod_function_entry_active(void);
/* 1 when a guest-function replacement ran (PC holds the return address). */
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address);
/* Runs the instruction hooks at pc whose expected word is `word` and is
 * still the word in guest memory. */
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word);
/* Asks to skip the guest function whose entry hook runs with this CPU
 * context; 1 accepted, 0 refused. */
int psx_mod_finish_function(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
