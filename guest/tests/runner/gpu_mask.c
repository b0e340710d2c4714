/* 15-bit drawing with mask checking. A textured rectangle's own texel bit
 * 15 only selects blending; it never reaches VRAM (the rasteriser reduces
 * texels to 15 bits), so the first rectangle is drawn with "set mask while
 * drawing" (GP0 E6h bit 0). After "check mask before drawing" (bit 1) a
 * second, semi-transparent textured rectangle over it must leave those
 * pixels alone and draw only where the mask bit is clear, without setting
 * it. Read back through GP0 C0h. */
#include "check.h"

#define GP0 GUEST_REG32(0x1F801810u)
#define GP1 GUEST_REG32(0x1F801814u)
#define GPUREAD GUEST_REG32(0x1F801810u)
#define XY(x, y) (((u32)(y) << 16) | ((u32)(x) & 0xFFFFu))

static void fill_texture(u32 x, u32 pixel) {
    GP0 = 0xA0000000u;
    GP0 = XY(x, 0);
    GP0 = XY(32, 32);
    for (u32 i = 0; i < 512; i++) GP0 = pixel | pixel << 16;
}

static void rect(u32 command, u32 page, u32 x, u32 y) {
    GP0 = 0xE1000000u | 0x400u | 0x100u | page; /* 15-bit texels, page at 64 * page */
    GP0 = 0xE2000000u | 1u | 1u << 5;           /* texture window: bit 3 of u and v forced to 0 */
    GP0 = command | 0x808080u;
    GP0 = XY(x, y);
    GP0 = 0;
    GP0 = XY(32, 32);
}

static u32 pixel_at(u32 x, u32 y) {
    GP0 = 0xC0000000u;
    GP0 = XY(x, y);
    GP0 = XY(2, 1);
    return GPUREAD & 0xFFFFu;
}

int main(void) {
    GP1 = 0;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u;
    GP0 = 0x02000000u; /* clear (0,0)-(127,127) */
    GP0 = XY(0, 0);
    GP0 = XY(128, 128);
    fill_texture(640, 0x801Fu);
    fill_texture(704, 0x83E0u);
    GP0 = 0xE6000001u;            /* set the mask bit on what is drawn */
    rect(0x64000000u, 10, 0, 0);  /* opaque, red texels with bit 15 */
    GP0 = 0xE6000002u;            /* check the mask before drawing */
    rect(0x66000000u, 11, 16, 16); /* semi-transparent, green texels with bit 15 */
    GP0 = 0xE6000000u;
    check_eq("the first rectangle keeps its masked pixels", pixel_at(20, 20), 0x801Fu);
    /* Green blended half and half over black; the texel's bit 15 stays out. */
    check_eq("the second rectangle draws where no mask bit is set", pixel_at(40, 40), 0x01E0u);
    check_eq("outside both nothing changes", pixel_at(100, 100), 0);
    return check_done();
}
