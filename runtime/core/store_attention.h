/* What a CPU store to a quiet RAM line or to an I/O port reads before it
 * may skip the bus's full chain: g_psx_store_attention holds a bit for
 * every switch that wants to see all stores, kept by the writer of the
 * switch, and is non-zero while any of them is on. The cache-isolate bit of
 * SR stays read beside it: MTC0 and every whole-CPU restore write SR.
 *
 * A bit set without need only sends the store down the full chain; a bit
 * missing would let a store past a switch, so every writer keeps it. */
#ifndef BRANTOVEX_RUNTIME_CORE_STORE_ATTENTION_H
#define BRANTOVEX_RUNTIME_CORE_STORE_ATTENTION_H

#include <stdint.h>

#include "diagnostics/store_watch.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_store_attention;

/* The bits of g_psx_store_attention and who keeps them. */
enum {
    PSX_STORE_LOCKSTEP = 1u,                    /* psx_ls_mode_set: g_ls_mode != 0 */
    PSX_STORE_DATA_SHARDS = 2u,                 /* psx_ds_recording_set: g_ds_recording != 0 */
    PSX_STORE_RENDER_PASS = 4u,                 /* cycles: g_psx_render_pass_active */
    PSX_STORE_OVERLAY_FLUSH = 8u,               /* psx_overlay_flush_set: a flush is pending */
    PSX_STORE_NATIVE_OVERLAY = 16u,             /* code watch: a native overlay routine runs */
    PSX_STORE_PARITY = DIAG_STORE_WATCH_PARITY, /* the parity trace is armed */
    PSX_STORE_CARD = DIAG_STORE_WATCH_CARD,     /* the card data watch is armed */
};

static inline void psx_store_attention_put(uint32_t bits, int on) {
    g_psx_store_attention = on ? (g_psx_store_attention | bits) : (g_psx_store_attention & ~bits);
}

/* The writers of the lockstep and data-shard switches (g_ls_mode,
 * g_ds_recording); nothing else writes them. Each also keeps its bit of
 * g_psx_load_attention (timed_load.h), lockstep its bit of
 * g_psx_exit_attention (exit_gate.h). */
void psx_ls_mode_set(uint32_t mode);
void psx_ds_recording_set(uint32_t on);

#ifdef __cplusplus
}
#endif

#endif
