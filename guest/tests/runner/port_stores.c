/* Word stores to the GPU's ports as uploads and commands make them, run
 * translated and interpreted: stores in delay slots, a store whose base
 * the translator guessed wrong, and uploads stored back to back; each
 * upload is read back through GPUREAD. */
#include "check.h"

void gp0_in_delay_slots(u32 taken, u32 not_taken);
void store_past_base(u32* ram, u32 value, u32 to_port);
void gp0_words(const u32* words, u32 count);

#define GP0 GUEST_REG32(0x1F801810u)
#define GP1 GUEST_REG32(0x1F801814u)
#define GPUSTAT GUEST_REG32(0x1F801814u)
#define XY(x, y) (((u32)(y) << 16) | (u32)(x))

static void upload_start(u32 x, u32 y, u32 w, u32 h) {
    GP0 = 0xA0000000u;
    GP0 = XY(x, y);
    GP0 = XY(w, h);
}

/* The sum and the xor of the w*h/2 words of VRAM at (x, y), read back. */
static u32 read_back(u32 x, u32 y, u32 w, u32 h, u32* xor_out) {
    GP0 = 0xC0000000u;
    GP0 = XY(x, y);
    GP0 = XY(w, h);
    u32 sum = 0, x_or = 0;
    for (u32 i = 0; i < w * h / 2u; i++) {
        const u32 v = GP0;
        sum += v;
        x_or ^= v;
    }
    *xor_out = x_or;
    return sum;
}

static void delay_slots(void) {
    upload_start(100, 100, 4, 2);
    GP0 = 0x11112222u;
    gp0_in_delay_slots(0x33334444u, 0x55556666u);
    GP0 = 0x77778888u;
    u32 x_or;
    const u32 sum = read_back(100, 100, 4, 2, &x_or);
    check_eq("upload words stored in delay slots reach VRAM, sum", sum,
             0x11112222u + 0x33334444u + 0x55556666u + 0x77778888u);
    check_eq("upload words stored in delay slots reach VRAM, xor", x_or,
             0x11112222u ^ 0x33334444u ^ 0x55556666u ^ 0x77778888u);
}

static u32 s_word[2];

static void wrong_base(void) {
    s_word[0] = 0;
    store_past_base(&s_word[0], 0x2468ACE0u, 0);
    check_eq("a store past a base guessed as the GPU's reaches RAM", s_word[0], 0x2468ACE0u);
    store_past_base(0, 0xE1000000u | 0x205u, 1); /* texture page 5, dithering */
    check_eq("the same store past the GPU's base reaches GP0", GPUSTAT & 0x20Fu, 0x205u);
    store_past_base(0, 0xE1000000u, 1);
    check_eq("and sets the draw mode back", GPUSTAT & 0x20Fu, 0);
}

static u32 s_upload[64];

static void back_to_back(void) {
    u32 sum = 0, x_or = 0;
    for (u32 i = 0; i < 64; i++) {
        s_upload[i] = 0x9E3779B9u * (i + 1u);
        sum += s_upload[i];
        x_or ^= s_upload[i];
    }
    /* An upload of 16x8 pixels whose rows wrap at the VRAM's right edge. */
    upload_start(1016, 200, 16, 8);
    gp0_words(s_upload, 64);
    u32 got_xor;
    const u32 got = read_back(1016, 200, 16, 8, &got_xor);
    check_eq("an upload stored back to back reads back, sum", got, sum);
    check_eq("an upload stored back to back reads back, xor", got_xor, x_or);
    /* A flat rectangle's words, the same loop: it draws over the upload. */
    const u32 rect[] = {0x02000000u | 0x00FF00u, XY(1008, 200), XY(16, 1)};
    gp0_words(rect, 3);
    const u32 green = 0x03E0u | (0x03E0u << 16);
    const u32 row = read_back(1008, 200, 16, 1, &got_xor);
    check_eq("a fill sent by the loop draws", row, 8u * green);
    GP1 = 0x01000000u; /* the command buffer reset */
}

int main(void) {
    delay_slots();
    wrong_base();
    back_to_back();
    return check_done();
}
