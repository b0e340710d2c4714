/* A textured floor in perspective, drawn as the console's libraries draw:
 * the GTE projects each quad's corners and SWC2 stores the screen
 * positions straight into the GP0 packets, which DMA channel 2 sends as a
 * linked list. With perspective texturing on, the GPU finds the depths
 * behind those words and textures the floor perspective-correct. */
#include "check.h"

#define GP0 GUEST_REG32(0x1F801810u)
#define GP1 GUEST_REG32(0x1F801814u)
#define D2_MADR GUEST_REG32(0x1F8010A0u)
#define D2_BCR GUEST_REG32(0x1F8010A4u)
#define D2_CHCR GUEST_REG32(0x1F8010A8u)
#define DPCR GUEST_REG32(0x1F8010F0u)

#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"((u32)(v)))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"((u32)(v)))
#define MFC2(reg) ({ u32 r_; __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(r_)); r_; })
#define SWC2(reg, p) __asm__ volatile("swc2 $" #reg ", 0(%0)" : : "r"(p) : "memory")
#define GTE_CMD(word) __asm__ volatile("nop\n\t.word " #word "\n\tnop\n\tnop" : : : "memory")

#define XY(x, y) (((u32)(u16)(s16)(y) << 16) | (u16)(s16)(x))

/* Four by four quads: x from -400 to 400, z from 400 to 2000, 150 below. */
#define COLS 4
#define ROWS 4
#define NODE_WORDS 10
static u32 nodes[COLS * ROWS * NODE_WORDS];

static void setup(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000u; /* COP2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(0, 0x00001000); /* identity rotation, no translation */
    CTC2(1, 0);
    CTC2(2, 0x00001000);
    CTC2(3, 0);
    CTC2(4, 0x00001000);
    CTC2(5, 0);
    CTC2(6, 0);
    CTC2(7, 0);
    CTC2(24, 160 << 16); /* OFX */
    CTC2(25, 120 << 16); /* OFY */
    CTC2(26, 300);       /* H */

    GP1 = 0x00000000u;
    GP1 = 0x08000001u; /* 320x240 */
    GP1 = 0x05000000u;
    GP1 = 0x06000000u | (0xC60u << 12) | 0x260u;
    GP1 = 0x07000000u | (256u << 10) | 16u;
    GP0 = 0xE1000000u | 0x400u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;
    GP1 = 0x03000000u;
    GP1 = 0x04000002u; /* DMA to GP0 */
    DPCR |= 0x800u;    /* channel 2 on */

    /* A 16x16 15-bit texture at VRAM (640,0): 4x4 red and white checks. */
    GP0 = 0x02000040u; /* dark red background */
    GP0 = 0;
    GP0 = XY(320, 240);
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

/* One quad's node: header, then a raw-textured quad whose four vertex
 * words SWC2 fills. */
static void build_quad(u32* node, u32* next, s32 x0, s32 x1, s32 z0, s32 z1) {
    node[0] = (9u << 24) | (next ? ((u32)next & 0xFFFFFFu) : 0xFFFFFFu);
    u32* p = node + 1;
    p[0] = 0x2D808080u;
    p[2] = 0x0000u;                  /* uv (0,0) */
    p[4] = (0x10Au << 16) | 0x000Fu; /* page at x 640, 15-bit; uv (15,0) */
    p[6] = 0x0F00u;                  /* uv (0,15) */
    p[8] = 0x0F0Fu;                  /* uv (15,15) */
    MTC2(0, XY(x0, 150));
    MTC2(1, z0);
    MTC2(2, XY(x1, 150));
    MTC2(3, z0);
    MTC2(4, XY(x0, 150));
    MTC2(5, z1);
    GTE_CMD(0x4A280030); /* RTPT */
    SWC2(12, &p[1]);
    SWC2(13, &p[3]);
    SWC2(14, &p[5]);
    MTC2(0, XY(x1, 150));
    MTC2(1, z1);
    GTE_CMD(0x4A180001); /* RTPS */
    SWC2(14, &p[7]);
}

int main(void) {
    setup();
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++) {
            const int i = r * COLS + c;
            u32* next = i + 1 < COLS * ROWS ? &nodes[(i + 1) * NODE_WORDS] : 0;
            build_quad(&nodes[i * NODE_WORDS], next, -400 + 200 * c, -200 + 200 * c,
                       400 + 400 * r, 800 + 400 * r);
        }
    /* Two corners as the GTE projected them (the division rounds 60 down). */
    check_eq("near left corner", nodes[2], XY(160 - 300, 120 + 112));
    check_eq("far right corner", nodes[(COLS * ROWS - 1) * NODE_WORDS + 8], XY(160 + 59, 120 + 22));
    D2_MADR = (u32)&nodes[0];
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
    while (D2_CHCR & 0x01000000u) {}
    check_eq("linked list sent", D2_CHCR & 0x01000000u, 0);
    return check_done();
}
