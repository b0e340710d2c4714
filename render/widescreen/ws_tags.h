/* Primitive tags: small records that mark a GP0 packet, known by its guest
 * RAM address, as a sprite with an anchor, a HUD element, world geometry, a
 * background, a screen mask or a rectangle to repeat or clear into the
 * revealed side columns. A tag applies while it is 0 to 2 frames old. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_TAGS_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_TAGS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsSpriteTag {
    uint32_t key; /* 0: empty */
    uint32_t frame;
    int32_t anchor_x;
} WsSpriteTag;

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

extern WsSpriteTag ws_tags[4096];
extern WsPrimitiveRole ws_primitive_roles[4096];
extern WsPacketTag ws_hud_anchor_tags[4096], ws_background_tags[4096], ws_reveal_clear_tags[4096],
    ws_screen_mask_tags[4096];
extern WsRepeatRectTag ws_repeat_rect_tags[256];
extern WsRadialMaskTag ws_radial_screen_mask_tags[256];
extern uint32_t ws_background_tags_used, ws_background_tag_frame;
extern WsTagStats ws_hud_tag_stats, ws_background_tag_stats;

/* Writers. */
/* A native overlay at a sprite-drawing site: a0 holds the sprite's node. */
void psx_ws_sprite_tag(CPUState* cpu);
void gpu_ws_tag_hud_primitive(uint32_t packet_addr, int role);
void gpu_ws_tag_world_primitive(uint32_t packet_addr, int world);
void gpu_ws_tag_hud_prim(uint32_t node_addr, int role);
void gpu_ws_tag_background_prim(uint32_t node_addr);
void gpu_ws_tag_black_reveal_rect(uint32_t node_addr);
void gpu_ws_tag_repeat_rect(uint32_t node_addr, uint32_t period);
void gpu_ws_tag_screen_mask_quad(uint32_t node_addr);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t node_addr, float factor);
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);
int gpu_ws_background_requires_full_composite(void);

/* Lookups for the packet being executed. */
int psx_ws_prim_is_tagged(void);
int ws_sprite_anchor(int32_t* anchor_x);
/* Finds the packet's role slot: 1 with its HUD role and world flag. */
int ws_primitive_role(uint8_t* hud_role, uint8_t* world);

#ifdef __cplusplus
}
#endif

#endif
