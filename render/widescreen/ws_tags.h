/* Primitive tags: small records that mark a GP0 packet, known by its guest
 * RAM address, as a sprite with an anchor, a HUD element, world geometry, a
 * background, a screen mask or a rectangle to repeat or clear into the
 * revealed side columns. A tag applies while it is 0 to 2 frames old. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_TAGS_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_TAGS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/gpu/gpu_ws_inputs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsSpriteTag {
    uint32_t key; /* 0: empty */
    uint32_t frame;
    int32_t anchor_x;
} WsSpriteTag;

extern WsSpriteTag ws_tags[4096];
/* The tables the GP0 path reads (ws_primitive_roles, the packet, repeat and
 * radial tag tables) are fields of the GPU's g_gpu_ws_tags. */
extern uint32_t ws_background_tag_frame;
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
