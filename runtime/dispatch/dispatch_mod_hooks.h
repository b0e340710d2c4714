/* The mod runtime's hooks as the dispatchers and the interpreter call them:
 * the row counts of its three tables and the entry points behind them. The
 * counts live here, below the mod runtime, which sets them when it builds
 * its tables and fills the record first. A caller tests the count, then
 * calls the record; the defaults run nothing, so no call tests a pointer. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_MOD_HOOKS_H
#define BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_MOD_HOOKS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows in the mod runtime's tables of active hooks; 0 means none. */
extern int32_t g_psx_mod_function_entry_hooks;
extern int32_t g_psx_mod_guest_functions;
extern int32_t g_psx_mod_instruction_hooks;

typedef struct DispatchModHooks {
    /* 1 when the function at the address is skipped (pc holds the return). */
    int (*function_entry)(CPUState* ctx, uint32_t address);
    /* 1 when a guest-function replacement ran (pc holds the return). */
    int (*guest_function)(CPUState* ctx, uint32_t address);
    /* The instruction hooks at pc for the instruction word. */
    void (*instruction)(CPUState* ctx, uint32_t pc, uint32_t insn);
} DispatchModHooks;

extern DispatchModHooks g_dispatch_mod_hooks;

/* Takes the non-null fields of `hooks` and keeps the rest; null does nothing. */
void dispatch_attach_mod_hooks(const DispatchModHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
