/* The MDEC through DMA: monochrome decodes of two blocks with only a DC
 * coefficient (every sample -37, then 25 with the scale table used here),
 * read back through channel 1 in 8-bit and in 4-bit output. 4-bit output
 * rounds each sample to its top four bits and packs two samples a byte, the
 * first in the low nibble, 32 bytes a block: a DMA read of exactly that many
 * words must take all of it. */
#include "check.h"

#define MDEC_DATA GUEST_REG32(0x1F801820u)
#define MDEC_CTRL GUEST_REG32(0x1F801824u)
#define MDEC_STAT GUEST_REG32(0x1F801824u)
#define D0_MADR GUEST_REG32(0x1F801080u)
#define D0_BCR GUEST_REG32(0x1F801084u)
#define D0_CHCR GUEST_REG32(0x1F801088u)
#define D1_MADR GUEST_REG32(0x1F801090u)
#define D1_BCR GUEST_REG32(0x1F801094u)
#define D1_CHCR GUEST_REG32(0x1F801098u)
#define DPCR GUEST_REG32(0x1F8010F0u)

/* Two blocks: DC -300 then DC 200 (10-bit values), each ended by FE00h. */
static u32 input[3] = {0, 0xFE0002D4u, 0xFE0000C8u};
static u32 output[40];

static int wait_idle(volatile u32 *chcr)
{
    for (u32 n = 0; n < 2000000u; n++)
        if (!(*chcr & 0x01000000u)) return 1;
    return 0;
}

static void set_tables(void)
{
    MDEC_CTRL = 0x80000000u; /* reset */
    MDEC_CTRL = 0x60000000u; /* DMA in and out */
    MDEC_DATA = 0x40000000u; /* luma quantisation table: all 1 */
    for (int i = 0; i < 16; i++) MDEC_DATA = 0x01010101u;
    MDEC_DATA = 0x60000000u; /* scale table: first row 5A82h, the rest 0 */
    for (int i = 0; i < 32; i++) MDEC_DATA = i < 4 ? 0x5A825A82u : 0;
}

/* Decodes through channel 0 and reads `words` words back through channel
 * 1; whether both channels finished. */
static int decode(u32 command, u32 words)
{
    for (int i = 0; i < 40; i++) output[i] = 0xDEADBEEFu;
    input[0] = command | 2u;
    D0_MADR = (u32)input;
    D0_BCR = 3u << 16 | 1u;
    D0_CHCR = 0x01000201u;
    D1_MADR = (u32)output;
    D1_BCR = (words / 8u) << 16 | 8u;
    D1_CHCR = 0x01000200u;
    return wait_idle(&D0_CHCR) & wait_idle(&D1_CHCR);
}

static int all(u32 from, u32 to, u32 value)
{
    for (u32 i = from; i < to; i++)
        if (output[i] != value) return 0;
    return 1;
}

int main(void)
{
    DPCR |= 0x88u;
    set_tables();

    check_true("8-bit decode through DMA", decode(0x28000000u, 32), "a channel stayed busy");
    check_eq("8-bit unsigned block 1", output[0], 0x5B5B5B5Bu);
    check_true("8-bit block 1 whole", all(0, 16, 0x5B5B5B5Bu), "");
    check_true("8-bit block 2 whole", all(16, 32, 0x99999999u), "");
    check_true("8-bit read takes all output", (MDEC_STAT & 0x80000000u) != 0, "output left");

    check_true("4-bit decode through DMA", decode(0x20000000u, 16), "a channel stayed busy");
    check_eq("4-bit unsigned block 1", output[0], 0x66666666u);
    check_true("4-bit block 1 is 8 words", all(0, 8, 0x66666666u), "");
    check_true("4-bit block 2 is 8 words", all(8, 16, 0xAAAAAAAAu), "");
    check_eq("nothing past the read", output[16], 0xDEADBEEFu);
    check_true("4-bit read takes all output", (MDEC_STAT & 0x80000000u) != 0, "output left");

    check_true("4-bit signed decode", decode(0x24000000u, 16), "a channel stayed busy");
    check_true("4-bit signed blocks", all(0, 8, 0xEEEEEEEEu) && all(8, 16, 0x22222222u), "");
    return check_done();
}
