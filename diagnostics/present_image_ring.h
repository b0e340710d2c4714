/* Small thumbnails (120 rows, RGB 5:6:5) of presented frames, kept in 600
 * slots. The pixel store is allocated on the first push. */
#ifndef BRANTOVEX_DIAGNOSTICS_PRESENT_IMAGE_RING_H
#define BRANTOVEX_DIAGNOSTICS_PRESENT_IMAGE_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRESENT_IMAGE_SLOTS 600
#define PRESENT_IMAGE_ROWS 120
#define PRESENT_IMAGE_MAX_W 720

int present_image_ring_accepting(void);
int present_image_ring_thumb_w(int w, int h);
/* 4-byte pixels (red, green, blue, ignored), `width` 1..720, 120 rows. */
void present_image_ring_push(int frame, const uint8_t* rgbx, int width, int stride_bytes,
                             int bottom_up);
/* 0xAARRGGBB words, box-filtered to 120 rows. */
void present_image_ring_push_argb(int frame, const uint32_t* argb, int w, int h, int stride_pixels);
void present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen(void);
void present_image_ring_span(uint32_t* min_frame, uint32_t* max_frame, int* count);
/* 1 and a malloc'd width x 120 x 3 RGB picture of that frame (the caller
 * frees it); 0 when no slot holds it. */
int present_image_ring_get_rgb(int frame, uint8_t** out, uint32_t* width, int* height);
/* Empties the ring, thaws it and reads its variable again on next use;
 * tests only. */
void present_image_ring_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
