/* The widescreen debug record: the layer's current decisions and counters in
 * one record, stored per presented frame by the present ring and printed by
 * the debug commands. Reading it changes nothing. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_DEBUG_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_DEBUG_H

#include <stdint.h>

#include "render/widescreen/ws_cone_cull.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Field names are the keys the debug commands print them under. */
typedef struct WsDebugInfo {
    int32_t configured; /* the squeeze ratio is not 1 */
    int32_t active;     /* configured and, unless mode is 0, not shown as native 4:3 */
    int32_t game_mode;
    int32_t present_native_43;
    int32_t x_margin;
    int32_t activation_margin;
    int32_t squash[2]; /* ws_xnum, ws_xden */
    int32_t mode;
    int32_t nw_extra;    /* twice the native-wide offset on a native-wide frame */
    int32_t view_anchor; /* the camera view is configured and applies */
    int32_t view_left, view_right, view_shift;
    int32_t view_padding[2];
    uint64_t cur_frame;
    uint32_t bg2d_generations;
    uint32_t last_tag_frame;
    uint32_t last_3d_frame;
    uint32_t gte_verts; /* projected vertices of the previous frame */
    uint32_t last_world3d_frame;
    uint32_t ovh_prims; /* overhanging gouraud polygons of the previous frame */
    uint32_t last_ovh_frame;
    struct {
        int32_t configured, in_place, dense;
        int32_t ot_rank; /* -1 when none */
        uint64_t candidates, transforms;
    } auto_ui;
    struct {
        WsAspectConeCounts counts;
        uint32_t queue_highwater[3];
    } aspect_cone;
    struct {
        uint64_t calls, identity_43;
        uint32_t max_vanilla, max_widened;
    } terrain_angle;
} WsDebugInfo;

/* Fills the record; a null pointer is ignored. */
void gpu_ws_get_debug(WsDebugInfo* out);

#ifdef __cplusplus
}
#endif

#endif
