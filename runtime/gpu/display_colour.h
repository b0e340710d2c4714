// Display colour table: what a chosen screen would show for each 15-bit
// guest colour, as 8-bit sRGB (or Display P3) triples.
//
// A table is one heap block: 32,768 entries of R, G, B bytes indexed by the
// 15-bit colour (bits 0-4 red, 5-9 green, 10-14 blue), then one flag byte
// that is 1 when the table is the plain bit expansion and may be skipped.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Screen kinds.
enum { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3 };

enum { COLOR_LUT_ENTRIES = 32768, COLOR_LUT_BYTES = 3 * 32768 + 1 };

typedef struct ColorLutParams {
    int32_t kind;    // a screen kind
    double param;    // strength of the gamma adjustment; negative = the kind's default
    int32_t target;  // 1 = Display P3 primaries, anything else = sRGB
} ColorLutParams;

// "raw", "crt", "composite", "trinitron" (exact case). False, with *kind
// unchanged, for any other text or a null argument.
bool screen_kind_from_name(const char* name, int* kind);
// The name of a screen kind (0..3; other values wrap).
const char* screen_kind_name(int kind);

// Builds a table; a null request or kind 0 gives the pass-through table.
// Null only when the block cannot be allocated.
uint8_t* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(uint8_t* table);
int color_lut_is_passthrough(const uint8_t* table);
void color_lut_map555(const uint8_t* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

#ifdef __cplusplus
}
#endif
