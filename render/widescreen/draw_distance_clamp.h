/* Draw-distance clamps: at listed guest instructions the interpreter first
 * lowers one register to a configured maximum, then runs the instruction as
 * usual. They act only while a plugin has switched them on and a site
 * exists. Emulation thread only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_DRAW_DISTANCE_CLAMP_H
#define BRANTOVEX_RENDER_WIDESCREEN_DRAW_DISTANCE_CLAMP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DrawDistanceClampRecord {
    uint32_t address;  /* 29-bit */
    uint32_t expected; /* the instruction word there */
    uint32_t reg;      /* 1..31 */
    int32_t max;
} DrawDistanceClampRecord;

/* 1 while the switch is on and a site is stored: the interpreter's one test
 * before every instruction. */
extern int32_t g_psx_draw_distance_clamp_live;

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
