/* The widescreen values the GP0 path reads as it composes primitives. The
 * GPU owns them, so that its per-primitive path reads plain fields; the
 * widescreen layer's setters and taggers write them. */
#ifndef BRANTOVEX_RUNTIME_GPU_GPU_WS_INPUTS_H
#define BRANTOVEX_RUNTIME_GPU_GPU_WS_INPUTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A scene predicate; null when not installed. */
typedef int (*WsScenePredicate)(void);

/* Tag records: a packet, known by its guest RAM address, with the frame it
 * was tagged in; a tag applies while it is 0 to 2 frames old. */
typedef struct WsPrimitiveRole {
    uint32_t key; /* ordering-table node; 0: empty */
    uint32_t frame;
    uint8_t hud_role; /* 1 right, 255 left, 0 none */
    uint8_t world;    /* 1 world geometry */
} WsPrimitiveRole;

/* A tag guarded by the packet's word count and hash. */
typedef struct WsPacketTag {
    uint32_t key; /* address of the packet's first command word */
    uint32_t frame;
    uint8_t role; /* HUD side in ws_hud_anchor_tags: 1 right, 255 left, 0 centre */
    uint8_t used;
    uint32_t count;
    uint64_t hash;
} WsPacketTag;

typedef struct WsRepeatRectTag {
    uint32_t key;
    uint32_t frame;
    uint32_t period; /* guest pixels, 1 to 4096 */
    uint8_t used;
    uint32_t count;
    uint64_t hash;
} WsRepeatRectTag;

typedef struct WsRadialMaskTag {
    uint32_t key;
    uint32_t frame;
    uint8_t role;
    uint8_t used;
    uint32_t count; /* 5 or 8 */
    uint64_t hash;
    float factor; /* 1 to 64 */
} WsRadialMaskTag;

typedef struct WsTagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
} WsTagStats;

/* One UI item the automatic grouping found in the list about to be drawn. */
typedef struct WsUiPrepassEntry {
    uint32_t key; /* grouping key: band, family, texture */
    int32_t x;    /* left edge relative to the displayed picture */
    int32_t w, y, h;
    int32_t anchor; /* guest x the item is squashed toward */
    int32_t root;   /* group representative */
    uint32_t src;   /* address of the packet's first word */
    uint16_t rank;  /* ordering-table rank of its node */
    int32_t y2, h2;
    uint8_t op;
    uint8_t full_width; /* drawing area spanned the display */
    uint8_t centred;    /* shared split-screen UI: drawn once per half */
    uint8_t not_axis;
    uint32_t words;
    uint64_t hash;
} WsUiPrepassEntry;
enum { kWsUiPrepassCapacity = 2048 };

#ifdef __cplusplus
}
#endif

// The layer's settings as the GPU reads them, at their power-on values: the
// layer off, a 4:3 display, no squeeze.
struct GpuWsInputs {
    // Geometry: mode 0 off, 1 squeeze, 2 native wide; display aspect;
    // squeeze ratio of x distances from the centre.
    uint32_t ws_mode = 0;
    int32_t ws_cfg_num = 4, ws_cfg_den = 3;
    int32_t ws_xnum = 1, ws_xden = 1;
    uint32_t ws_anchor_addr = 0, ws_hud_sprt = 0;
    uint32_t ws_view_camera_addr = 0, ws_view_min_addr = 0, ws_view_max_addr = 0,
             ws_view_active_addr = 0;
    WsScenePredicate s_ws_world_scene_predicate = nullptr;
    // Switches copied from game.toml.
    uint32_t ws_full_2d = 0, ws_clear_reveal = 0;
    uint32_t ws_gte_game_mode_cfg = 0, ws_precise_nclip_cfg = 0;
    uint32_t ws_gameplay_state_addr = 0, ws_gameplay_state_value_count = 0;
    uint32_t ws_gameplay_state_values[16] = {};
    uint32_t ws_nw_backdrop = 0;
    uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
    // Split-screen local viewport (network play only) and its state gate.
    uint32_t ws_local_viewport_cfg = 0, ws_local_viewport_slot = 0;
    uint32_t ws_local_viewport_state_addr = 0, ws_local_viewport_state_value_count = 0;
    uint32_t ws_local_viewport_state_values[16] = {};
    // The background host area (size 0: none) and its refill count.
    uint32_t g_bg2d_host_base = 0, g_bg2d_host_size = 0, g_bg2d_host_generation = 0;
    // The backdrop stretch of the wide pass; a percentage of 0 or less
    // stretches to the whole wide width.
    int32_t g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0;
    int32_t ws_shared_ui_copy = -1;  // -1, or the shared UI copy being drawn
};

// The tables the taggers and the automatic UI grouping fill and the GP0
// path looks packets up in: empty at power-on.
struct GpuWsTags {
    WsPrimitiveRole ws_primitive_roles[4096];
    WsPacketTag ws_hud_anchor_tags[4096], ws_background_tags[4096], ws_reveal_clear_tags[4096],
        ws_screen_mask_tags[4096];
    WsRepeatRectTag ws_repeat_rect_tags[256];
    WsRadialMaskTag ws_radial_screen_mask_tags[256];
    uint32_t ws_background_tags_used;
    WsUiPrepassEntry ws_ui_prepass[kWsUiPrepassCapacity];
    uint32_t ws_ui_prepass_count;
};

extern GpuWsInputs g_gpu_ws;
extern GpuWsTags g_gpu_ws_tags;

#endif
