/* The font functions B(51h) Krom2RawAdd and B(53h) Krom2Offset. The open
 * BIOS cannot carry the console's font ROM; in its place every Shift-JIS
 * code the ROM covers gets a glyph of our own in the same format (16x15
 * pixels, one bit each, two bytes a row with the leftmost pixel in bit 7 of
 * the first byte, 30 bytes): the full-width space is blank, every other
 * character a hollow box, so text drawn with it keeps its layout. */
#include "kernel.h"

#define GLYPH_BYTES 30
#define SJIS_SPACE 0x8140u

static const u8 glyphs[2][GLYPH_BYTES] = {
    {0},
    {0x00, 0x00, 0x7F, 0xFE, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40,
     0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x7F, 0xFE, 0x00, 0x00},
};

/* The codes the console's font covers: symbols, kana and Greek/Cyrillic
 * (81h..84h) and the first level of kanji (88h..98h), second bytes 40h..7Eh
 * and 80h..FCh. */
static int covered(u32 sjis)
{
    u32 hi = sjis >> 8, lo = sjis & 0xFF;
    if (sjis > 0xFFFFu || !((hi >= 0x81 && hi <= 0x84) || (hi >= 0x88 && hi <= 0x98))) return 0;
    return (lo >= 0x40 && lo <= 0x7E) || (lo >= 0x80 && lo <= 0xFC);
}

/* B(53h) Krom2Offset(sjis): the glyph's offset from the font's start, -1
 * for a code the font does not cover. */
int Krom2Offset(u32 sjis)
{
    if (!covered(sjis)) return -1;
    return sjis == SJIS_SPACE ? 0 : GLYPH_BYTES;
}

/* B(51h) Krom2RawAdd(sjis): the glyph's address, -1 when not covered. */
const u8 *Krom2RawAdd(u32 sjis)
{
    int offset = Krom2Offset(sjis);
    return offset < 0 ? (const u8 *)-1 : glyphs[0] + offset;
}
