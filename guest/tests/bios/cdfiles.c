/* Boot executable on a disc of its own (BIN\CDFILES.EXE, named by a
 * SYSTEM.CNF with LF line ends, tabs, an argument, TCB 2, EVENT 8 and STACK
 * 801FF000): checks what the boot set up and the "cdrom:" file functions on
 * DATA\BIG.DAT, 5000 bytes where byte i is (i * 13 + 7) & 0xFF. Prints
 * "cdfiles: ok" or the failed step. */
#include "bios_calls.h"

#define BIG "cdrom:\\DATA\\BIG.DAT;1"
#define BIG_SIZE 5000

static u8 buf[4096 + 16];
static struct bios_direntry entry;

static int fail(const char *what)
{
    bios_printf("cdfiles: failed at %s (errno %d)\n", what, bios_get_errno());
    return 1;
}

/* buf[0..n) holds the file's bytes from offset `at`. */
static int holds(int at, int n)
{
    for (int i = 0; i < n; i++)
        if (buf[i] != (u8)((at + i) * 13 + 7)) return 0;
    return 1;
}

static int same_text(const char *a, const char *b)
{
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

static int boot_checks(void)
{
    u32 here = (u32)&here;
    if (here > 0x801FF000u || here < 0x801FF000u - 0x400) return fail("stack from SYSTEM.CNF");
    if (!same_text((const char *)0x80000180u, "hello  world")) return fail("boot argument");
    u32 events, tcbs, stack;
    bios_GetConf(&events, &tcbs, &stack);
    if (events != 8 || tcbs != 2 || stack != 0x801FF000u) return fail("TCB/EVENT/STACK");
    /* The control blocks were made again for those counts; the TTY files
     * stay open. */
    if (bios_write(1, "cdfiles: stdout open\n", 21) != 21) return fail("write to stdout");
    /* Counts whose blocks would overrun the kernel heap (or whose size
     * wraps around 32 bits) are refused and the old ones stay. */
    if (bios_SetConf(8, 0x01555556u, 0x801FF000u) || bios_SetConf(0x10000u, 2, 0x801FF000u))
        return fail("SetConf with counts that do not fit");
    bios_GetConf(&events, &tcbs, &stack);
    if (events != 8 || tcbs != 2) return fail("counts after a refused SetConf");
    return 0;
}

static int file_checks(void)
{
    int fd = bios_open(BIG, 1);
    if (fd < 2) return fail("open");
    if (bios_read(fd, buf, 2048) != 2048 || !holds(0, 2048)) return fail("first block");
    if (bios_lseek(fd, 2000, 0) != 2000) return fail("lseek 2000");
    if (bios_read(fd, buf, 100) != 100 || !holds(2000, 100)) return fail("read across blocks");
    if (bios_lseek(fd, 900, 1) != 3000) return fail("lseek from the current position");
    if (bios_read(fd, buf, 4096) != BIG_SIZE - 3000 || !holds(3000, BIG_SIZE - 3000))
        return fail("read clipped at the end");
    if (bios_read(fd, buf, 2048) != 0) return fail("read at the end");
    if (bios_write(fd, buf, 2048) != -1) return fail("write to the disc");
    if (bios_close(fd) != fd) return fail("close");

    fd = bios_open("cdrom:\\data\\big.dat", 1);
    if (fd < 2) return fail("open without case and version");
    bios_close(fd);
    if (bios_open("cdrom:\\DATA\\NONE.DAT;1", 1) != -1 || bios_get_errno() != 2)
        return fail("open of a missing file");
    if (bios_open("cdrom:\\BIG.DAT;1", 1) != -1) return fail("open in the wrong directory");
    if (bios_open("cdrom:\\DATA", 1) != -1) return fail("open of a directory");
    if (bios_open(BIG, 2) != -1) return fail("open for writing");

    if (!bios_firstfile(BIG, &entry) || entry.size != BIG_SIZE ||
        !same_text(entry.name, "BIG.DAT;1"))
        return fail("firstfile");
    if (bios_nextfile(&entry)) return fail("nextfile");
    if (!bios_testdevice("cdrom:")) return fail("testdevice");
    return 0;
}

int main(void)
{
    if (boot_checks() || file_checks()) return 1;
    bios_printf("cdfiles: ok\n");
    return 0;
}
