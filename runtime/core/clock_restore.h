/* What a restore of the clock asks of the interpreter above it: drop the
 * load it holds and start its interrupt pacing afresh. The interpreter
 * attaches its part when the program that holds it starts; fields left NULL
 * keep what they hold, at first nothing to do. Apart from the clock, so that
 * attaching pulls in nothing else. */
#ifndef BRANTOVEX_RUNTIME_CORE_CLOCK_RESTORE_H
#define BRANTOVEX_RUNTIME_CORE_CLOCK_RESTORE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ClockRestoreHooks {
    void (*discard_held_load)(void);
    void (*resync_irq_pacing)(void);
} ClockRestoreHooks;

/* The hooks as attached; never null. */
extern ClockRestoreHooks g_clock_restore_hooks;

void psx_clock_attach_restore_hooks(const ClockRestoreHooks* part);

#ifdef __cplusplus
}
#endif

#endif
