/* Aspect-cone culling: at a configured SLTI or SLT that culls objects by the
 * cosine between the camera's forward direction and the object, the compare
 * is decided again against a cone widened sideways by the cull margin, with
 * hysteresis per object and a guard on the fill of the game's object queues.
 * Emulation thread only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_CONE_CULL_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_CONE_CULL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The decision counters, kept globally and per site in this order. */
typedef struct WsAspectConeCounts {
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep,
        outside_reject, queue_reject;
} WsAspectConeCounts;

/* One site as the debug commands read it: the address with bit 31 set. */
typedef struct WsAspectConeSiteDebug {
    uint32_t address;
    WsAspectConeCounts counts;
} WsAspectConeSiteDebug;

/* Called once by the start-up. Null register arrays give register 0, null
 * thresholds leave 0 (the cone then never contains), null queue guards
 * guard every site; a null queue array is zeroed. */
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                            const uint32_t* thresholds, const uint8_t* object_regs,
                            const uint8_t* x_regs, const uint8_t* z_regs, const uint8_t* y_regs,
                            const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            int32_t object_type_offset, int32_t hysteresis_pixels,
                            int32_t queue_reserve, const uint32_t count_addrs[3],
                            const uint32_t capacities[3], const uint32_t type_masks[3]);

/* The interpreter at SLTI and SLT: 1 when a site matches pc (and word,
 * unless word is 0); *out then holds the compare result to write. */
int psx_ws_aspect_cone_site(const uint32_t regs[32], uint32_t pc, uint32_t word, int result,
                            int* out);
/* The compare result to use: 0 keeps the object, 1 culls it. */
int psx_ws_aspect_cone_result(uint32_t pc, int result, uint32_t object, int x, int z, int y);
/* 1 when (px, pz, py) lies in the cone around forward (fx, fz, fy), whose
 * cosine is cos_q10 / 1024, widened sideways by margin pixels of 160. */
int psx_ws_aspect_cone_contains(int px, int pz, int py, int fx, int fz, int fy, int cos_q10,
                                int margin);
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, WsAspectConeSiteDebug* out);

/* The global counters and the largest fill count seen per queue. */
void ws_aspect_cone_totals(WsAspectConeCounts* counts, uint32_t highwater[3]);

#ifdef __cplusplus
}
#endif

#endif
