/* What the safe point and the run loop ask of the subsystems above them:
 * save slots, network play, the determinism self-check, rewind and the mod
 * runtime. The polls and questions are a record the owners fill from static
 * initialisers in the files that can switch them on; a field nobody fills
 * keeps a default that does nothing or answers no, so no call tests a
 * pointer. The two gates that idle skip asks on every idle check are plain
 * words their owners set. */
#ifndef BRANTOVEX_RUNTIME_CORE_SAFE_POINT_HOOKS_H
#define BRANTOVEX_RUNTIME_CORE_SAFE_POINT_HOOKS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The determinism self-check runs (set by the self-check). */
extern int g_psx_selfcheck_on;
/* A network-play session runs (set by network play). */
extern int g_psx_netplay_on;

typedef void (*SafePointPoll)(CPUState* cpu, uint32_t pc);

typedef struct SafePointHooks {
    /* Polled in this order on the safe point's main path. */
    SafePointPoll savestate_poll;
    SafePointPoll netplay_poll;
    SafePointPoll selfcheck_poll;
    SafePointPoll rewind_poll;
    /* A mod's function-entry hook is running guest code: no snapshot now. */
    int (*mod_function_entry_active)(void);
    /* A thread's routine returned with nothing to go on with: 1 and the pc
     * to resume at when network play's rollback has one. */
    int (*netplay_recover_null_pc)(CPUState* cpu, uint32_t* pc);
} SafePointHooks;

extern SafePointHooks g_safe_point_hooks;

/* Fields left NULL keep what is there. */
void psx_safe_point_attach_hooks(const SafePointHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
