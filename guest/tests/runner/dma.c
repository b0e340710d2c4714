/* DMA channel 6 (ordering-table clear) and channel 2's linked-list walk
 * and block transfers. The controller keeps the CHCR bits a program writes
 * and starts a transfer on bit 24; an ordering table runs downward with the
 * end marker at its lowest entry. A linked-list walk takes one cycle per
 * header and one per payload word, the CPU stalled meanwhile; a block
 * transfer and an ordering-table clear stall the store that starts them one
 * cycle per word. Measured with root counter 2 on the system clock, as the
 * difference of two runs so the register write's own cost drops out. */
#include "check.h"

#define D2_MADR GUEST_REG32(0x1F8010A0u)
#define D2_BCR GUEST_REG32(0x1F8010A4u)
#define D2_CHCR GUEST_REG32(0x1F8010A8u)
#define D6_MADR GUEST_REG32(0x1F8010E0u)
#define D6_BCR GUEST_REG32(0x1F8010E4u)
#define D6_CHCR GUEST_REG32(0x1F8010E8u)
#define DPCR GUEST_REG32(0x1F8010F0u)
#define GP1 GUEST_REG32(0x1F801814u)
#define T2_COUNT GUEST_REG32(0x1F801120u)
#define T2_MODE GUEST_REG32(0x1F801124u)

#define OT_LEN 64
static u32 ot[OT_LEN + 2];
/* Nodes of a list: up to 2000 empty ones, or 500 of 3 GP0 NOP words. */
static u32 nodes[2000 * 4];

static void ot_clear(void) {
    ot[0] = ot[OT_LEN + 1] = 0xA5A5A5A5u;
    D6_MADR = (u32)&ot[OT_LEN];
    D6_BCR = OT_LEN;
    D6_CHCR = 0x11000002u;
    while (D6_CHCR & 0x01000000u) {}
}

static void otc_test(void) {
    ot_clear();
    int chain = 1;
    for (u32 i = 2; i <= OT_LEN; i++) chain &= ot[i] == (((u32)&ot[i - 1]) & 0xFFFFFFu);
    check_true("OTC entries point at the one below", chain, "a link is wrong");
    check_eq("OTC lowest entry ends the list", ot[1], 0x00FFFFFFu);
    check_true("OTC writes no word outside", ot[0] == 0xA5A5A5A5u && ot[OT_LEN + 1] == 0xA5A5A5A5u,
               "a neighbour changed");
    check_eq("OTC leaves MADR", D6_MADR, (u32)&ot[OT_LEN]);
    check_eq("OTC end clears busy and trigger", D6_CHCR & 0x11000000u, 0);
    /* Busy clear: nothing starts, the bits stay as written. */
    D6_CHCR = 0x70770703u;
    check_eq("CHCR keeps the bits written", D6_CHCR, 0x70770703u);
    D6_CHCR = 0;
}

/* Cycles one walk of the list at `first` takes. */
static u32 walk(const u32* first) {
    GP1 = 0x04000002u;
    D2_MADR = (u32)first;
    D2_BCR = 0;
    T2_MODE = 0; /* system clock, free running */
    const u32 t0 = T2_COUNT;
    D2_CHCR = 0x01000401u;
    while (D2_CHCR & 0x01000000u) {}
    return (T2_COUNT - t0) & 0xFFFFu;
}

/* n nodes of `words` GP0 NOPs each, chained in order. */
static const u32* build(u32 n, u32 words) {
    for (u32 i = 0; i < n; i++) {
        u32* node = &nodes[i * (words + 1)];
        const u32 next = i + 1 == n ? 0x00FFFFFFu : ((u32)&nodes[(i + 1) * (words + 1)]) & 0xFFFFFFu;
        node[0] = words << 24 | next;
        for (u32 w = 1; w <= words; w++) node[w] = 0;
    }
    return nodes;
}

static int near(u32 got, u32 want) { return got + 8 >= want && got <= want + 8; }

static void linked_list_test(void) {
    walk(build(1, 0)); /* the first walk also pays for the code's first run */
    const u32 t1000 = walk(build(1000, 0));
    const u32 t2000 = walk(build(2000, 0));
    check_true("an empty node costs one cycle", near(t2000 - t1000, 1000), "");
    const u32 t250 = walk(build(250, 3));
    const u32 t500 = walk(build(500, 3));
    check_true("a node of 3 words costs four cycles", near(t500 - t250, 1000), "");
}

/* Cycles the store that starts a transfer keeps the CPU, then the wait for
 * the channel to finish. */
static u32 start_cycles(volatile u32* chcr, u32 value) {
    const u32 t0 = T2_COUNT;
    *chcr = value;
    const u32 t1 = T2_COUNT;
    while (*chcr & 0x01000000u) {}
    return (t1 - t0) & 0xFFFFu;
}

/* A GPU block transfer of n GP0 NOP words. */
static u32 gpu_block(u32 n) {
    for (u32 i = 0; i < n; i++) nodes[i] = 0;
    GP1 = 0x04000002u;
    D2_MADR = (u32)nodes;
    D2_BCR = 0x00010000u | n;
    return start_cycles(&D2_CHCR, 0x01000201u);
}

/* An ordering-table clear of n entries ending at the top of `nodes`. */
static u32 otc(u32 n) {
    D6_MADR = (u32)&nodes[n - 1];
    D6_BCR = n;
    return start_cycles(&D6_CHCR, 0x11000002u);
}

static void block_stall_test(void) {
    T2_MODE = 0;
    gpu_block(1); /* the first run also pays for the code's first run */
    const u32 g100 = gpu_block(100), g400 = gpu_block(400);
    check_true("a GPU block transfer stalls the CPU a cycle per word", near(g400 - g100, 300), "");
    otc(1);
    const u32 o64 = otc(64), o512 = otc(512);
    check_true("an ordering-table clear stalls the CPU a cycle per word", near(o512 - o64, 448), "");
}

int main(void) {
    DPCR |= 0x08000800u;
    otc_test();
    linked_list_test();
    block_stall_test();
    return check_done();
}
