/* The 8 x 8 basic Latin font, 0x20..0x7E: FONT8X8[c - 0x20] is the glyph
 * of c, byte r its row r from the top, bit k its column k from the left. */
#ifndef BRANTOVEX_PLATFORM_FONT8X8_H
#define BRANTOVEX_PLATFORM_FONT8X8_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t FONT8X8[95][8];

/* Writes the UTF-8 text src into out (at most size - 1 bytes, always
 * terminated) in the characters the font has: dashes, quotes, the ellipsis
 * and the no-break space take their ASCII forms, every other character
 * outside 0x20..0x7E (one or more bytes) becomes a single '?'. Returns the
 * length written. */
int font8x8_ascii_text(const char* src, char* out, int size);

#ifdef __cplusplus
}
#endif

#endif
