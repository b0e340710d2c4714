/* Display colour table: 15-bit guest colours as a chosen screen shows them. */
#ifndef BRANTOVEX_RUNTIME_GPU_DISPLAY_COLOUR_H
#define BRANTOVEX_RUNTIME_GPU_DISPLAY_COLOUR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorLutParams {
    int32_t kind;  /* 0 raw, 1 crt, 2 composite, 3 trinitron */
    double param;  /* gamma strength; negative = the kind's default */
    int32_t target; /* 1 Display P3, else sRGB */
} ColorLutParams;

uint8_t* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(uint8_t* table);
int color_lut_is_passthrough(const uint8_t* table);
void color_lut_map555(const uint8_t* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

#ifdef __cplusplus
}
#endif

#endif
