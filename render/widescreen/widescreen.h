/* The widescreen layer as the frontend's display geometry configures it.
 * Not built yet; render/widescreen/widescreen_seam.cpp answers for it
 * (widescreen stays off). */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WIDESCREEN_H
#define BRANTOVEX_RENDER_WIDESCREEN_WIDESCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Aspect num:den, mode 0 off, 1 squeeze, 2 native wide. */
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
int gpu_ws_display_width(void);

#ifdef __cplusplus
}
#endif

#endif
