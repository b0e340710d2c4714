/* The GPU through its ports: a 320x240 display with flat and shaded
 * polygons, a textured quad, sprites and lines, drawn by GP0 writes. The
 * runner compares the displayed picture with a committed PNG. */
#include "check.h"

#define GP0 GUEST_REG32(0x1F801810u)
#define GP1 GUEST_REG32(0x1F801814u)
#define GPUSTAT GUEST_REG32(0x1F801814u)

#define XY(x, y) (((u32)(y) << 16) | ((u32)(x) & 0xFFFFu))
#define RGB(r, g, b) (((u32)(b) << 16) | ((u32)(g) << 8) | (u32)(r))

static void display_setup(void) {
    GP1 = 0x00000000u;              /* reset */
    GP1 = 0x08000001u;              /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000u;              /* display starts at VRAM (0,0) */
    GP1 = 0x06000000u | (0xC60u << 12) | 0x260u;
    GP1 = 0x07000000u | (256u << 10) | 16u;
    GP0 = 0xE1000000u | 0x400u;     /* drawing to the display area allowed */
    GP0 = 0xE3000000u;              /* draw area (0,0) to (319,239) */
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;              /* no drawing offset */
    GP1 = 0x03000000u;              /* display on */
}

static void fill(u32 colour, u32 x, u32 y, u32 w, u32 h) {
    GP0 = 0x02000000u | colour;
    GP0 = XY(x, y);
    GP0 = XY(w, h);
}

/* A 16x16 15-bit texture at VRAM (640,0): 4x4 red and white checks. */
static void upload_texture(void) {
    GP0 = 0xA0000000u;
    GP0 = XY(640, 0);
    GP0 = XY(16, 16);
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x += 2) {
            const u32 a = ((x >> 2) ^ (y >> 2)) & 1 ? 0x7FFFu : 0x001Fu;
            const u32 b = (((x + 1) >> 2) ^ (y >> 2)) & 1 ? 0x7FFFu : 0x001Fu;
            GP0 = a | (b << 16);
        }
}

static void draw(void) {
    fill(RGB(0, 0, 64), 0, 0, 320, 240);
    /* Flat triangle. */
    GP0 = 0x20000000u | RGB(255, 200, 0);
    GP0 = XY(20, 20);
    GP0 = XY(120, 30);
    GP0 = XY(40, 110);
    /* Shaded quad. */
    GP0 = 0x38000000u | RGB(255, 0, 0);
    GP0 = XY(160, 20);
    GP0 = RGB(0, 255, 0);
    GP0 = XY(300, 20);
    GP0 = RGB(0, 0, 255);
    GP0 = XY(160, 110);
    GP0 = RGB(255, 255, 255);
    GP0 = XY(300, 110);
    /* Textured quad, raw texture, four times the texture's size. */
    GP0 = 0x2D000000u;
    GP0 = XY(20, 130);
    GP0 = 0x00000000u;                      /* uv (0,0), no CLUT */
    GP0 = XY(84, 130);
    GP0 = (0x10Au << 16) | 0x000Fu;         /* page at x 640, 15-bit; uv (15,0) */
    GP0 = XY(20, 194);
    GP0 = 0x00000F00u;                      /* uv (0,15) */
    GP0 = XY(84, 194);
    GP0 = 0x00000F0Fu;                      /* uv (15,15) */
    /* Sprites: a variable-size rectangle and an 8x8 one. */
    GP0 = 0x60000000u | RGB(0, 200, 200);
    GP0 = XY(110, 140);
    GP0 = XY(50, 30);
    GP0 = 0x70000000u | RGB(255, 0, 255);
    GP0 = XY(170, 150);
    /* Lines: flat and shaded. */
    GP0 = 0x40000000u | RGB(255, 255, 0);
    GP0 = XY(190, 130);
    GP0 = XY(310, 230);
    GP0 = 0x50000000u | RGB(255, 0, 0);
    GP0 = XY(190, 230);
    GP0 = RGB(0, 0, 255);
    GP0 = XY(310, 130);
}

int main(void) {
    display_setup();
    upload_texture();
    draw();
    check_true("GPU ready for commands", (GPUSTAT & (1u << 26)) != 0, "GPUSTAT bit 26 clear");
    check_true("display enabled", (GPUSTAT & (1u << 23)) == 0, "GPUSTAT bit 23 set");
    return check_done();
}
