/* Backdrop widening: the x positions the game stores for backdrop layers,
 * spread about the screen centre, and how far beyond the visible edge the
 * game preloads backdrop columns; with a ring of the preload decisions for
 * the debug commands. Emulation thread only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_BACKDROP_WIDENING_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_BACKDROP_WIDENING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One decision of the ring; the comments are the JSON keys. */
typedef struct WsBackdropRingRecord {
    uint32_t f;    /* host frame */
    uint32_t pc;   /* deciding instruction, 0 from the decision itself */
    int32_t o;     /* the game's value (a half-word) */
    int32_t fin;   /* the value used (a half-word) */
    uint32_t base; /* interpreter-supplied guest addresses */
    uint32_t dl;
    int32_t k;  /* 1 left (lowered), 2 right (raised), or the interpreter's kind */
    int32_t wc; /* magnitude of the delta */
    int32_t ext, cam, cnt;
} WsBackdropRingRecord;

#define WS_BACKDROP_RING_SIZE 512u

/* The module's state. g_ws_bd_margin: -2 adaptive, other negatives
 * whole-row, 0 off, positive widen-cols by that many pixels; changed by the
 * mod service and the debug commands. g_ws_bd_from_interp: set by the
 * interpreter before it asks for a preload value, which then writes its own
 * fuller record instead. g_ws_backdrop_lo, g_ws_backdrop_hi: the guest
 * address range of the backdrop table the interpreter last saw in use. */
typedef struct WsBackdropState {
    int32_t g_ws_bd_margin;
    int32_t g_ws_bd_from_interp;
    uint32_t g_ws_backdrop_lo;
    uint32_t g_ws_backdrop_hi;
    WsBackdropRingRecord s_bd_ring[WS_BACKDROP_RING_SIZE];
    uint32_t s_bd_ring_seq; /* records ever written; wraps at 2^32 */
} WsBackdropState;
extern WsBackdropState ws_backdrop;

/* Adaptive preload on (-2) or off (0); returns the mode set. */
int gpu_ws_set_adaptive_backdrop_preload(int on);

/* The preload edge to use for the game's value, on the right side or the
 * left, with the game's column delta. */
int psx_ws_backdrop_value(int value, int right, int delta);
/* The widened x of a backdrop layer (the low half-word of x, signed). */
int psx_ws_backdrop_x(int x);

void psx_ws_backdrop_ring_note(int pc, int kind, int wc, int o, int fin, int ext, int cam, int cnt,
                               int base, int dl);
/* The ring as the members of a JSON object (the caller adds the braces):
 * never past size bytes, stopping once fewer than 200 remain. Returns the
 * characters written. */
int psx_ws_backdrop_ring_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
