/* What the memory bus, the safe point, the scheduler and the GTE ask of the
 * overlay loader above them. The two words native overlay code keeps live
 * here, the loader writes them; the loader's shadow check fills the record
 * from a static initialiser in the file that keeps the shadow's state. A
 * field nobody fills keeps a default for a loader with no shadow run: an
 * escape only hands over the cycles native code still owes, nothing bails
 * and no shadow is active. */
#ifndef BRANTOVEX_RUNTIME_CORE_OVERLAY_HOOKS_H
#define BRANTOVEX_RUNTIME_CORE_OVERLAY_HOOKS_H

#include <stdint.h>

#include "runtime/core/store_attention.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set while a loaded overlay has cycles to hand to the clock; null
 * otherwise. The bus calls it before every store. */
extern void (*g_overlay_flush_pending_cycles)(void);
/* Its only writer: the bus's quiet stores see the flush through the
 * store-attention word. */
static inline void psx_overlay_flush_set(void (*flush)(void)) {
    g_overlay_flush_pending_cycles = flush;
    psx_store_attention_put(PSX_STORE_OVERLAY_FLUSH, flush != 0);
}
/* Depth of interpreter-to-native call units in progress. */
extern int32_t g_call_unit_depth;

typedef struct OverlayRunLoopHooks {
    /* An exception escape unwinds to a jump buffer set at `epoch`. */
    void (*escape_fixup)(uint64_t epoch, uint32_t pc);
    /* The scheduler's escape unwinds every native frame. */
    void (*scheduler_escape_fixup)(void);
    /* 1 refuses a guest thread switch the native side must not make. */
    int (*native_thread_switch_bail)(void);
    /* A shadow comparison of an overlay routine is running. */
    int (*shadow_diff_active)(void);
} OverlayRunLoopHooks;

extern OverlayRunLoopHooks g_overlay_run_loop_hooks;

/* Fields left NULL keep what is there. */
void overlay_attach_run_loop_hooks(const OverlayRunLoopHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
