/* Draw-distance clamps: at listed guest instructions the interpreter first
 * lowers one register to a configured maximum, then runs the instruction as
 * usual. They act only while a plugin has switched them on and a site
 * exists. Emulation thread only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_DRAW_DISTANCE_CLAMP_H
#define BRANTOVEX_RENDER_WIDESCREEN_DRAW_DISTANCE_CLAMP_H

#include <stdint.h>

#include "runtime/dispatch/interp_ws_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record and the live flag (g_psx_draw_distance_clamp_live) are the
 * interpreter's: runtime/dispatch/interp_ws_hooks.h. */

/* Called once by the start-up; returns the count kept (at most 256). */
int psx_draw_distance_set_clamp_sites(const DrawDistanceClampRecord* records, int count);
/* The plugins' switch; 1 when sites exist. */
int psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);
int psx_draw_distance_clamp_site_count(void);
/* The site at pc (any segment) when its expected word is word, else null. */
const DrawDistanceClampRecord* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
