/* The shell, run from RAM at 0x30000 before the boot: it shows a small logo
 * for about a second (60 VBlanks) and returns 0. */
#include "guest.h"

#define GP0 GUEST_REG32(0x1F801810u)
#define GP1 GUEST_REG32(0x1F801814u)
#define GPUSTAT GUEST_REG32(0x1F801814u)
#define I_STAT GUEST_REG32(0x1F801070u)

int shell_main(void) __attribute__((section(".text.start")));

static void gpu_wait(void)
{
    for (int n = 100000; n && !(GPUSTAT & 0x04000000u); n--) {}
}

static void fill(u32 rgb, u32 x, u32 y, u32 w, u32 h)
{
    gpu_wait();
    GP0 = 0x02000000u | rgb;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

int shell_main(void)
{
    GP1 = 0x00000000u;                 /* reset */
    GP1 = 0x08000001u;                 /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000u;                 /* display start 0,0 */
    GP1 = 0x06C60260u;                 /* horizontal range */
    GP1 = 0x07040010u;                 /* vertical range */
    gpu_wait();
    GP0 = 0xE1000400u;                 /* drawing to the display area allowed */
    GP0 = 0xE3000000u;                 /* drawing area 0,0 .. 319,239 */
    GP0 = 0xE403BD3Fu;
    GP0 = 0xE5000000u;
    fill(0x201008, 0, 0, 320, 240);    /* background */
    /* the logo: three bars and a base line */
    fill(0x2040E0, 112, 80, 24, 64);
    fill(0x40C0F0, 148, 96, 24, 48);
    fill(0xE0E0E0, 184, 112, 24, 32);
    fill(0x808080, 104, 152, 112, 4);
    GP1 = 0x03000000u;                 /* display on */
    for (int frames = 0; frames < 60;) {
        if (I_STAT & 1u) {
            I_STAT = ~1u;
            frames++;
        }
    }
    return 0;
}
