/* What the GPU uses from subsystems that have no header of their own yet.
 * Each block names the subsystem that provides it; when that subsystem's
 * header arrives, include it instead of the block. Internal to runtime/gpu. */
#ifndef BRANTOVEX_RUNTIME_GPU_GPU_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_GPU_GPU_NEIGHBOURS_H

#include <stdint.h>

#include "render/gl/gl_renderer.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/gpu/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Provided by the mod runtime (mods). */
void mod_runtime_on_vblank(void);
void text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, uint32_t count);

/* Provided by dirty-RAM dispatch (runtime/dispatch): what the emulator is
 * doing, for the diagnostics of code writes; 4 while GP0 takes a word. */
extern int g_exec_phase;

/* Provided by network play (netplay): always inactive in this build. */
int psx_netplay_active(void);

/* Provided by the interrupt safe point (runtime/core). */
uint32_t psx_get_in_exception(void);

/* Provided by the GTE precision layer (runtime/core). */
int gte_precision_load_word(uint32_t address, uint32_t word, int16_t* x, int16_t* y, uint16_t* z);
int gte_geometry_correction_enabled(void);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
void pgxp_note_rect_bypass(int bypassed);
void pgxp_set_enabled(int on);
void pgxp_set_projection_tracking(int on);

#ifdef __cplusplus
}
#endif

#endif
