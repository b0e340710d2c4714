/* Native-wide surfaces of the software rasteriser. */
#ifndef BRANTOVEX_RUNTIME_GPU_SW_WIDE_H
#define BRANTOVEX_RUNTIME_GPU_SW_WIDE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C calls for the wide pictures: a positive width has to be configured first, since
   no surface exists without one, then a target is selected per framebuffer base and its picture
   read out. */
void sw_wide_configure(int width, int margin);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
uint16_t* sw_wide_set_target(int base);
void sw_wide_disable_target(void);
void sw_wide_clear(int base, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int sw_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h);
int sw_wide_dump_full(uint32_t* dst, uint32_t capacity, int* width, int* height, int base);

#ifdef __cplusplus
}
#endif

#endif
