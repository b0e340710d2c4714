/* Backdrop classification of the packet being executed and its per-frame
 * diagnostic counters. The classification itself, psx_ws_prim_in_backdrop,
 * and the stretch switches are declared with the software rasteriser that
 * reads them (runtime/gpu/sw/sw_wide_services.h). */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_BACKDROP_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_BACKDROP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The GP0 executor's phase bookkeeping for one opcode: a new frame restarts
 * the phase, a gouraud polygon ends it. */
void ws_bg_phase_note(uint32_t opcode);

/* Per-frame match counters of the debug gate and their published copies. */
extern uint32_t s_dbg_match_n, s_dbg_match_tagged;
extern uint32_t g_dbg_match_n, g_dbg_match_tagged;
/* Publishes the live counters and restarts them; once per presented frame. */
void psx_ws_dbg_gate_frame_snapshot(void);

/* The backdrop stretch's phase settings (read by the OpenGL renderer's
 * backdrop gate) and the debug stretch filter (mode, 29-bit address range,
 * CLUT), changed only by the debug commands; the filter is kept and read
 * back. The stretch diagnostics, defined by the OpenGL renderer, describe
 * the last presented frame: batches stretched, primitives drawn, whether a
 * wide surface was current with its base, width and offset, and the guest
 * source range of the backdrop primitives and of all gated ones (0 when
 * none). */
extern int32_t g_ws_bd_phase_thresh, g_ws_bd_phase_mode;
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
typedef struct WsStretchDiag {
    int32_t applied, prims, wide_cur, base, wide_w, off;
    uint32_t bd_lo, bd_hi, src_lo, src_hi;
} WsStretchDiag;
void psx_ws_bd_stretch_diag(WsStretchDiag* out);

#ifdef __cplusplus
}
#endif

#endif
