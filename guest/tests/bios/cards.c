/* Boot executable for the open BIOS: the memory-card file system on slot 1.
 * Formats the card, creates a two-block file, writes and reads back frames,
 * lists and erases it. Prints "cards: ok" or the failed step; `cards_result`
 * is 1 when every step held. */
#include "bios_calls.h"

volatile u32 cards_result;
static u8 out[256], in[256];
static struct bios_direntry entry;

#define NAME "bu00:BASLUS-00000CARDS"

static int fail(const char *what)
{
    bios_printf("cards: failed at %s (errno %d)\n", what, bios_get_errno());
    cards_result = 2;
    return 1;
}

static int same(const u8 *a, const u8 *b, int n)
{
    for (int i = 0; i < n; i++)
        if (a[i] != b[i]) return 0;
    return 1;
}

static int run(void)
{
    bios_InitCARD(1);
    bios_StartCARD();
    bios_bu_init();
    if (!bios_format("bu00:")) return fail("format");
    if (bios_card_read(0x00, 0, in) != 1 || in[0] != 'M' || in[1] != 'C')
        return fail("raw frame 0");
    if (bios_open(NAME, 1) != -1 || bios_get_errno() != 2) return fail("open of a missing file");

    int fd = bios_open(NAME, (2u << 16) | 0x200 | 2);
    if (fd < 2) return fail("create");
    for (int i = 0; i < 256; i++) out[i] = (u8)(i * 7 + 3);
    if (bios_lseek(fd, 0x2000 - 0x80, 0) != 0x1F80) return fail("lseek");
    if (bios_write(fd, out, 256) != 256) return fail("write across blocks");
    if (bios_write(fd, out, 100) != -1) return fail("unaligned write refused");
    bios_close(fd);

    fd = bios_open(NAME, 1);
    if (fd < 2) return fail("reopen");
    if (bios_lseek(fd, 0x1F80, 0) != 0x1F80 || bios_read(fd, in, 256) != 256)
        return fail("read across blocks");
    if (!same(in, out, 256)) return fail("data read back");
    if (bios_lseek(fd, 0x3F80, 0) != 0x3F80 || bios_read(fd, in, 256) != 128)
        return fail("read at the end");
    bios_close(fd);

    if (!bios_firstfile("bu00:BASLUS*", &entry) || entry.size != 0x4000)
        return fail("firstfile");
    bios_printf("cards: %s %d\n", entry.name, entry.size);
    if (bios_nextfile(&entry)) return fail("nextfile");
    if (!bios_erase(NAME) || bios_firstfile("bu00:*", &entry)) return fail("erase");
    return 0;
}

int main(void)
{
    if (run() == 0) {
        cards_result = 1;
        bios_printf("cards: ok\n");
    }
    for (;;) {}
}
