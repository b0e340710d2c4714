/* The 8 x 8 basic Latin font, 0x20..0x7E: FONT8X8[c - 0x20] is the glyph
 * of c, byte r its row r from the top, bit k its column k from the left. */
#ifndef BRANTOVEX_PLATFORM_FONT8X8_H
#define BRANTOVEX_PLATFORM_FONT8X8_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t FONT8X8[95][8];

#ifdef __cplusplus
}
#endif

#endif
