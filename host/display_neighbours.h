/* What the frontend's overlays and display geometry use of their
 * neighbours: the save-state menu and rewind browser images (state), the
 * widescreen configuration (render/widescreen), the GTE's projection squeeze
 * and the OpenGL presenter's display aspect (render/gl). */
#ifndef BRANTOVEX_HOST_DISPLAY_NEIGHBOURS_H
#define BRANTOVEX_HOST_DISPLAY_NEIGHBOURS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Save states and rewind (state). Images are 32-bit ARGB; 0 and null, 0, 0
 * while nothing shows. */
int psx_rewind_needs_present(void);
int psx_savestate_menu_needs_present(void);
int psx_rewind_overlay_image(const uint32_t** pixels, int* w, int* h);
float psx_rewind_slide(void);
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* w, int* h);

/* Widescreen (render/widescreen): aspect num:den, mode 0 off, 1 squeeze,
 * 2 native wide. */
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
int gpu_ws_display_width(void);

/* The GTE's horizontal projection scale for a display aspect (core). */
void gte_set_display_aspect(int num, int den);

/* The OpenGL presenter (render/gl). */
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_fit_wide_aspect(int display_width, int* num, int* den);

#ifdef __cplusplus
}
#endif

#endif
