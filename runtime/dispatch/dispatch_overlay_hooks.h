/* The overlay loader as dirty-RAM dispatch and the interpreter's call-outs
 * reach it: run an address or a called function natively. The loader fills
 * the record when it starts; the defaults run nothing (0), as an inactive
 * loader answers, so no call tests a pointer. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_OVERLAY_HOOKS_H
#define BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_OVERLAY_HOOKS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DispatchOverlayHooks {
    /* Nonzero when the loader ran the address natively. */
    int (*dispatch)(CPUState* ctx, uint32_t pc);
    /* Nonzero when the loader ran the called function natively. */
    int (*call_native)(CPUState* ctx, uint32_t target);
} DispatchOverlayHooks;

extern DispatchOverlayHooks g_dispatch_overlay_hooks;

/* The default of both fields: runs nothing. A caller may skip a field that
 * still holds it, and with it the call. */
int dispatch_overlay_runs_nothing(CPUState* ctx, uint32_t pc);

/* Takes the non-null fields of `hooks` and keeps the rest; null does nothing. */
void dispatch_attach_overlay_hooks(const DispatchOverlayHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
