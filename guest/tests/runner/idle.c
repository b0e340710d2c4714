/* Count-down waits for VBLANK that the idle skip takes (run with it on and
 * off, translated and interpreted): the passes left when the interrupt
 * came, or none when the count ran out first, must be the same every way. */
#include "check.h"
#include "exc_vector.h"

u32 idle_count_down(volatile u32* word, u32 n);
u32 idle_poll_vblanks(u32 n);
u32 idle_poll_cdrom(u32 count);
u32 idle_poll_cdrom_storing(volatile u32* word);
u32 idle_poll_dma(volatile u32* chcr, u32 count);

#define I_STAT GUEST_REG32(0x1F801070u)
#define I_MASK GUEST_REG32(0x1F801074u)
#define CD_REG(n) (*(volatile u8*)(0x1F801800u + (n)))
#define DMA_REG(ch, n) GUEST_REG32(0x1F801080u + 16u * (ch) + 4u * (n))
#define DPCR GUEST_REG32(0x1F8010F0u)
#define MDEC_DATA GUEST_REG32(0x1F801820u)
#define MDEC_CTRL GUEST_REG32(0x1F801824u)
#define MACROBLOCKS 2u
#define COMMAND_WORDS (1u + 6u * MACROBLOCKS)

static u32 s_stream[2u * COMMAND_WORDS];
static u32 s_pixels[2u * 128u * MACROBLOCKS];

/* Starts two decodes at 15 bits in one input stream, then the output for
 * both, as the game starts its channels: each block a DC and the end
 * marker. The second command waits in the input until the first one's
 * output has gone. */
static void mdec_start(void) {
    MDEC_CTRL = 0x80000000u;
    MDEC_CTRL = 0x60000000u;
    DPCR |= 0x88u;
    for (u32 c = 0; c < 2u; c++) {
        u32* words = s_stream + c * COMMAND_WORDS;
        words[0] = 0x38000000u | (6u * MACROBLOCKS);
        for (u32 i = 1; i < COMMAND_WORDS; i++)
            words[i] = (0x0200u + 0x13u * i + 0x40u * c) | 0xFE000000u;
    }
    DMA_REG(0, 0) = (u32)s_stream;
    DMA_REG(0, 1) = 1u | (2u * COMMAND_WORDS) << 16;
    DMA_REG(0, 2) = 0x01000201u;
    DMA_REG(1, 0) = (u32)s_pixels;
    DMA_REG(1, 1) = 32u | (2u * 4u * MACROBLOCKS) << 16;
    DMA_REG(1, 2) = 0x01000200u;
}

/* Sends a CD-ROM command and takes its first answer, leaving index 1
 * selected for the poll of the second. */
static void cd_command(u8 command) {
    CD_REG(0) = 0;
    CD_REG(1) = command;
    CD_REG(0) = 1;
    while ((CD_REG(3) & 7u) == 0) {
    }
    CD_REG(3) = 0x47u;
}

static volatile u32 s_never;
static volatile u32 s_word;

int main(void) {
    if (s_never) exc_handler();
    install_vector();
    I_MASK = 0;
    I_STAT = 0;
    I_MASK = 1u;
    set_sr(get_sr() | 0x401u);
    /* Long counts: VBLANK ends each wait, a different number of passes
     * into it; the short one runs out first. */
    static const u32 counts[] = {3000000u, 2500000u, 4000000u, 5000u};
    u32 left[4];
    u32 taken[4];
    for (u32 i = 0; i < 4; i++) {
        const u32 before = exc_log[1];
        left[i] = idle_count_down(&exc_log[1], counts[i]);
        taken[i] = exc_log[1] - before;
    }
    set_sr(get_sr() & ~1u);
    I_MASK = 0;
    /* Three VBLANKs polled in I_STAT with the line masked. */
    I_STAT = ~1u;
    const u32 polled = idle_poll_vblanks(3);
    /* The CD-ROM's second answers (pause, init, pause) polled in its flags
     * register, as the kernel waits: each arrives some way into a pass. */
    u32 answered[3];
    cd_command(0x09u);
    answered[0] = idle_poll_cdrom(0x800000u);
    cd_command(0x0Au);
    answered[1] = idle_poll_cdrom(0x800000u);
    cd_command(0x09u);
    answered[2] = idle_poll_cdrom_storing(&s_word);
    I_STAT = ~(1u << 2);
    /* The MDEC's channels polled as the game waits for a decode: the input
     * while the output runs too, then the output alone to its last word. */
    mdec_start();
    const u32 in_left = idle_poll_dma(&DMA_REG(0, 2), 0x100000u);
    const u32 out_left = idle_poll_dma(&DMA_REG(1, 2), 0x100000u);
    u32 sum = 0;
    for (u32 i = 0; i < 2u * 128u * MACROBLOCKS; i++) sum = sum * 31u + s_pixels[i];
    for (u32 i = 0; i < 4; i++) {
        tty_puts("wait ");
        tty_hex(i);
        tty_puts(": passes left ");
        tty_hex(left[i]);
        tty_puts("\n");
    }
    for (u32 i = 0; i < 3; i++) {
        check_true("VBLANK ended the wait", left[i] != 0 && left[i] < counts[i], "count ran out");
        check_eq("one interrupt per wait", taken[i], 1);
    }
    tty_puts("poll passes ");
    tty_hex(polled);
    tty_puts("\n");
    check_true("three VBLANKs polled", polled > 3u, "too few passes");
    for (u32 i = 0; i < 3; i++) {
        tty_puts("cd answer ");
        tty_hex(i);
        tty_puts(": ");
        tty_hex(answered[i]);
        tty_puts("\n");
        check_true("the CD-ROM answered mid-wait",
                   (answered[i] >> 24) != 0 && (answered[i] & 0xFFFFFFu) != 0, "no answer");
    }
    check_eq("the storing poll stored its count", s_word, (answered[2] & 0xFFFFFFu) + 0u);
    tty_puts("mdec passes left ");
    tty_hex(in_left);
    tty_puts(" ");
    tty_hex(out_left);
    tty_puts(" pixels ");
    tty_hex(sum);
    tty_puts("\n");
    check_true("the input ended mid-wait", in_left != 0 && in_left < 0x100000u, "count ran out");
    check_true("the output ran on past the input", out_left != 0 && out_left < 0x100000u,
               "count ran out");
    check_eq("the short count ran out", left[3], 0);
    check_eq("no interrupt in the short wait", taken[3], 0);
    return check_done();
}
