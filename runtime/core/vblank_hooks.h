/* What the interrupt controller's VBLANK asks of the GPU above it: the
 * frame's tick (mod hooks, frame timing, the host callback) and, after a
 * restore, dropping a present the GPU deferred. The GPU fills the record
 * from a static initialiser in the file that holds its VBLANK handling; a
 * field nobody fills does nothing, so no call tests a pointer. */
#ifndef BRANTOVEX_RUNTIME_CORE_VBLANK_HOOKS_H
#define BRANTOVEX_RUNTIME_CORE_VBLANK_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VblankHooks {
    void (*tick)(void);
    void (*clear_deferred_present)(void);
} VblankHooks;

extern VblankHooks g_vblank_hooks;

/* Fields left NULL keep what is there. */
void interrupts_attach_vblank_hooks(const VblankHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
