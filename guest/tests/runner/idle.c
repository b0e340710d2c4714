/* Count-down waits for VBLANK that the idle skip takes (run with it on and
 * off, translated and interpreted): the passes left when the interrupt
 * came, or none when the count ran out first, must be the same every way. */
#include "check.h"
#include "exc_vector.h"

u32 idle_count_down(volatile u32* word, u32 n);
u32 idle_poll_vblanks(u32 n);
u32 idle_poll_cdrom(u32 count);
u32 idle_poll_cdrom_storing(volatile u32* word);

#define I_STAT GUEST_REG32(0x1F801070u)
#define I_MASK GUEST_REG32(0x1F801074u)
#define CD_REG(n) (*(volatile u8*)(0x1F801800u + (n)))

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
    check_eq("the short count ran out", left[3], 0);
    check_eq("no interrupt in the short wait", taken[3], 0);
    return check_done();
}
