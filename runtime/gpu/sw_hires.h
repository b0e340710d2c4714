/* Internal scale of the software rasteriser and its scaled scan-out. */
#ifndef BRANTOVEX_RUNTIME_GPU_SW_HIRES_H
#define BRANTOVEX_RUNTIME_GPU_SW_HIRES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sw_renderer_set_scale(int scale);
int sw_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
