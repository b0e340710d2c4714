/* Boot executable on a disc of its own (PSX.EXE beside DATA\BIG.DAT, 5000
 * bytes where byte i is (i * 13 + 7) & 0xFF), run with a fresh memory card
 * in slot 1: the functions the open BIOS offers beyond the common ones.
 * Prints "more: NAME ok" or "more: NAME FAIL ..." per check and a final
 * "more: done". */
#include "bios_calls.h"

/* Calls a range of BIOS functions and reports each outcome on the TTY through check(), which
   carries on after a failure, so one bad answer does not hide the later ones. main runs the groups
   in turn, with gpu() first so that the display state is read before this program sends the GPU
   anything. The CD checks share the sector buffer, and pad_word is handed to the BIOS to be filled
   behind the program's back. Within a group the order matters, since later checks lean on files,
   events or buffers left by earlier ones. */
#define GPUSTAT (*(volatile u32 *)0x1F801814u)
#define GP0 (*(volatile u32 *)0x1F801810u)
#define GPUREAD (*(volatile u32 *)0x1F801810u)

static u8 sector[2048];
static u32 pad_word;

/* got is shown only on failure, next to the errno held at that moment; checks with no telling
   value pass 0. */
static void check(const char *name, int ok, u32 got)
{
    if (ok) bios_printf("more: %s ok\n", name);
    else bios_printf("more: %s FAIL (got %08x, errno %d)\n", name, got, bios_get_errno());
}

static int cmp_int(const void *a, const void *b)
{
    /* Compared rather than subtracted, because x - y can overflow for operands far apart and would
       then give the wrong sign. */
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y;
}

static void library(void)
{
    int v[9] = {42, -7, 19, 0, 42, 1000, -300, 5, 8};
    bios_qsort(v, 9, sizeof v[0], cmp_int);
    int sorted = 1;
    for (int i = 1; i < 9; i++) sorted &= v[i - 1] <= v[i];
    check("qsort", sorted && v[0] == -300 && v[8] == 1000, (u32)v[0]);
    /* Sorted, v is -300 -7 0 5 8 19 42 42 1000. 19 occurs once, so the binary and the linear
       search must return the same pointer, which the doubled 42 would not guarantee. 6 falls in
       the gap between 5 and 8. */
    int key = 19, missing = 6;
    int *found = bios_bsearch(&key, v, 9, sizeof v[0], cmp_int);
    check("bsearch", found && *found == 19 && !bios_bsearch(&missing, v, 9, sizeof v[0], cmp_int),
          (u32)found);
    int *first = bios_lsearch(&key, v, 9, sizeof v[0], cmp_int);
    check("lsearch", first == found && !bios_lsearch(&missing, v, 9, sizeof v[0], cmp_int),
          (u32)first);
    /* Expected results are the raw bits of a double, so the comparison is exact and needs no
       floating point here. 1e400 is beyond the range and must give infinity; text without a number
       gives 0. */
    static const struct {
        const char *text;
        u64 bits;
    } cases[] = {
        {"3.25", 0x400A000000000000ull},   {"  -0.5", 0xBFE0000000000000ull},
        {"1e3", 0x408F400000000000ull},    {"12.5e-1", 0x3FF4000000000000ull},
        {"0.1", 0x3FB999999999999Aull},    {"1e400", 0x7FF0000000000000ull},
        {"abc", 0},
    };
    int ok = 1;
    u64 bad = 0;
    for (u32 i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        u64 got = bios_atof(cases[i].text);
        /* Only the first mismatch is kept, and its upper word (sign, exponent, top of the
           fraction) is what check() prints. */
        if (got != cases[i].bits && ok) {
            ok = 0;
            bad = got;
        }
    }
    check("atof", ok, (u32)(bad >> 32));
}

static void pads(void)
{
    check("PAD_dr before PAD_init2", bios_PAD_dr() == 0xFFFFFFFFu, bios_PAD_dr());
    check("PAD_init2 refuses an unknown type", bios_PAD_init2(0x12345678u, &pad_word, 0, 0) == 0, 0);
    check("PAD_init2", bios_PAD_init2(0x20000000u, &pad_word, 0, 0) == 1, 0);
    /* Two VBlanks read the ports; no pad is connected. */
    for (volatile u32 n = 0; n < 400000; n++) {}
    /* The BIOS got the address of pad_word in PAD_init2, so the word stored there and PAD_dr's
       answer must agree. Buttons are active low, hence all ones when nothing is connected. */
    u32 v = bios_PAD_dr();
    check("PAD_dr without pads", v == 0xFFFFFFFFu && pad_word == v, v);
}

static void cdrom(void)
{
    int lba = bios_CdGetLbn("\\DATA\\BIG.DAT;1");
    /* Sector 16 holds the ISO 9660 volume descriptor, so a file's data can only lie after it. */
    check("CdGetLbn", lba > 16 && bios_CdGetLbn("cdrom:\\NONE.DAT") == -1, (u32)lba);
    int n = bios_CdReadSector(1, (u32)lba, sector);
    check("CdReadSector", n == 1 && sector[0] == 7 && sector[2047] == (u8)(2047 * 13 + 7),
          (u32)n);
    check("CdGetStatus", bios_CdGetStatus() >= 0, 0);

    /* Both events stay open for the asynchronous calls below. A successful TestEvent clears the
       event, which lets done serve several calls in a row. Nothing polls here: the event must
       already be pending when the call returns. */
    u32 done = bios_OpenEvent(0xF0000003u, 0x0020, EVENT_MODE_READY, 0);
    u32 data = bios_OpenEvent(0xF0000003u, 0x0040, EVENT_MODE_READY, 0);
    bios_EnableEvent(done);
    bios_EnableEvent(data);
    u8 status = 0;
    check("CdAsyncGetStatus", bios_CdAsyncGetStatus(&status) == 1 && bios_TestEvent(done) == 1,
          status);
    check("CdAsyncSetMode", bios_CdAsyncSetMode(0x80) == 1 && bios_TestEvent(done) == 1, 0);
    /* Disc addresses count from 150 sectors before LBA 0; the extra 1 picks the file's second
       sector. */
    u32 a = (u32)lba + 150 + 1;
    /* Minute, second and frame in BCD, at 75 frames a second and 4500 a minute. For lba 24, a is
       175, which gives 00:02:25 and the bytes 0x00, 0x02, 0x25. */
    u8 msf[3] = {(u8)(a / 4500 / 10 << 4 | a / 4500 % 10), (u8)(a / 75 % 60 / 10 << 4 | a / 75 % 60 % 10),
                 (u8)(a % 75 / 10 << 4 | a % 75 % 10)};
    check("CdAsyncSeekL", bios_CdAsyncSeekL(msf) == 1 && bios_TestEvent(done) == 1, 0);
    /* The expected byte, 2048 * 13 + 7 cut to 8 bits, is 7, the value CdReadSector left in
       sector[0]. Without this clearing, a read that stored nothing would pass. */
    for (u32 i = 0; i < sizeof sector; i++) sector[i] = 0;
    int r = bios_CdAsyncReadSector(1, sector, 0x80);
    check("CdAsyncReadSector", r == 1 && bios_TestEvent(data) == 1 &&
                                   sector[0] == (u8)(2048 * 13 + 7), sector[0]);
    bios_CloseEvent(done);
    bios_CloseEvent(data);

    check("cd to a missing directory fails", bios_cd("cdrom:\\NONE") == 0, 0);
    /* Stays -1 if the cd fails, so the check reports it and neither read nor close sees a bad
       descriptor. */
    int fd = -1;
    if (bios_cd("cdrom:\\DATA")) fd = bios_open("cdrom:BIG.DAT;1", 1);
    check("cd, then a relative name", fd >= 0 && bios_read(fd, sector, 2048) == 2048 &&
                                          sector[1] == 20, (u32)fd);
    if (fd >= 0) bios_close(fd);
}

static void gpu(void)
{
    check("the display is blank at hand-over", (GPUSTAT & 0x00800000u) != 0, GPUSTAT);
    check("GetGPUStatus", bios_GetGPUStatus() == GPUSTAT, 0);
    /* Two 16-bit pixels to a word, the left one in the low half: 4 x 1 pixels take 2 words. */
    static const u32 pixels[2] = {0x7C1F03E0u, 0x001F7FFFu};
    check("gpu_send_dma", bios_gpu_send_dma(16, 500, 4, 1, pixels) == 1 && bios_gpu_sync() == 0, 0);
    /* A one-node DMA list: the header's top byte counts the 3 words that follow and 0xFFFFFF ends
       the chain. The words are a fill command with its colour, the position (32, 500) and the size
       16 x 1. */
    static u32 list[4] = {0x03FFFFFFu, 0x02123456u, 500u << 16 | 32, 1u << 16 | 16};
    list[0] = 0x03FFFFFFu;
    check("send_gpu_linked_list", bios_send_gpu_linked_list(list) == 1 && bios_gpu_sync() == 0, 0);
    static const u32 one[1] = {0x00007C00u};
    bios_GPU_dw(48, 500, 1, 1, one);
    bios_gpu_sync();
    /* Read (16..49, 500) back: the DMA upload, the list's fill, GPU_dw. */
    bios_GPU_cw(0xC0000000u);
    /* Position, then size, of the VRAM read: 34 pixels at two a word make the 17 words fetched
       below. Fetching fewer would leave the transfer unfinished. */
    GP0 = 500u << 16 | 16;
    GP0 = 1u << 16 | 34;
    u32 w[17];
    for (int i = 0; i < 17; i++) w[i] = GPUREAD;
    /* Word n holds pixels 16 + 2n and 17 + 2n, so w[8] starts at x = 32, in the fill, and w[16] at
       x = 48. The fill colour 0x123456 loses the low 3 bits of each channel: red 0x56 becomes 10,
       green 0x34 becomes 6, blue 0x12 becomes 2, together 0x08CA. Pixel 49 is written by no helper
       and is expected to be 0. */
    check("VRAM holds what the helpers sent",
          w[0] == 0x7C1F03E0u && w[1] == 0x001F7FFFu && w[8] == 0x08CA08CAu && w[16] == 0x00007C00u,
          w[8]);
}

static void font(void)
{
    /* 0x8140 is the Shift-JIS full-width space, so its glyph must be empty; 0x8260 is the
       full-width A. */
    const u8 *space = (const u8 *)bios_Krom2RawAdd(0x8140);
    const u8 *a = (const u8 *)bios_Krom2RawAdd(0x8260);
    int blank = 1;
    for (int i = 0; i < 30; i++) blank &= space[i] == 0;
    check("Krom2RawAdd", blank && a[2] == 0x7F && a[3] == 0xFE && a[4] == 0x40 &&
                             bios_Krom2RawAdd(0x1234) == -1, (u32)a);
    check("Krom2Offset", bios_Krom2Offset(0x8140) == 0 && bios_Krom2Offset(0x8260) == 30 &&
                             bios_Krom2Offset(0x99FF) == -1, 0);
}

/* One file passes through create, rename, erase and undelete, each step needing the state the last
   one left. BIOSMORE2 stays on the card at the end, so a second run on the same card would fail at
   the first rename. */
static void card(void)
{
    bios_InitCARD(1);
    bios_StartCARD();
    bios_bu_init();
    /* Bit 9 asks for the file to be created, and the upper half-word gives its size, one block. */
    int fd = bios_open("bu00:BIOSMORE1", 0x200 | 1u << 16);
    if (fd >= 0) bios_close(fd);
    check("card file made", fd >= 0, (u32)fd);
    check("rename", bios_rename("bu00:BIOSMORE1", "bu00:BIOSMORE2") == 1, 0);
    /* Renaming a file to its own name counts as a clash: errno 17 is EEXIST. The cross-slot case
       below expects 18, EXDEV. */
    check("rename onto an existing name fails", bios_rename("bu00:BIOSMORE2", "bu00:BIOSMORE2") == 0 &&
                                                   bios_get_errno() == 17, 0);
    check("rename across slots fails", bios_rename("bu00:BIOSMORE2", "bu10:X") == 0 &&
                                           bios_get_errno() == 18, 0);
    struct bios_direntry e;
    check("the new name lists", bios_firstfile("bu00:BIOSMORE2", &e) != 0, 0);
    check("erase", bios_erase("bu00:BIOSMORE2") == 1 && bios_firstfile("bu00:BIOSMORE2", &e) == 0, 0);
    check("undelete", bios_undelete("bu00:BIOSMORE2") == 1 &&
                          bios_firstfile("bu00:BIOSMORE2", &e) != 0, 0);
    check("undelete of a live file fails", bios_undelete("bu00:BIOSMORE2") == 0, 0);
}

int main(void)
{
    gpu();
    library();
    font();
    cdrom();
    pads();
    card();
    bios_printf("more: done\n");
    for (;;) {}
}
