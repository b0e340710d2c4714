/* Boot executable of the XA disc: plays channel 1 of XA\MUSIC.XA, an
 * interleaved file whose channel 0 holds another tone, through the CD-ROM's
 * XA-ADPCM decoder with Setfilter, driving the drive's registers itself with
 * interrupts off. Prints "xaplay: ok" after the end-of-file interrupt, then
 * keeps running so that the SPU plays out what the drive decoded. */
#include "bios_calls.h"

#define CD(n) (*(volatile u8 *)(0x1F801800u + (n)))
#define SPU(a) (*(volatile u16 *)(0x1F801C00u + (a)))

static u8 resp[16];
static int resp_len;

static int cd_wait(void)
{
    for (u32 spin = 0; spin < 50000000u; spin++) {
        CD(0) = 1;
        const int flag = CD(3) & 7;
        if (flag) {
            resp_len = 0;
            while ((CD(0) & 0x20) && resp_len < 16) resp[resp_len++] = CD(1);
            CD(0) = 1;
            CD(3) = 0x1F;
            CD(0) = 0;
            return flag;
        }
    }
    return 0;
}

static int cd_command(u8 cmd, const u8 *params, int n)
{
    CD(0) = 0;
    for (int i = 0; i < n; i++) CD(2) = params[i];
    CD(1) = cmd;
    return cd_wait();
}

static u8 bcd(u32 v) { return (u8)((v / 10) << 4 | (v % 10)); }

static int fail(const char *what, int got)
{
    bios_printf("xaplay: failed at %s (%d)\n", what, got);
    for (;;) {}
    return 1;
}

int main(void)
{
    const int lba = bios_CdGetLbn("\\XA\\MUSIC.XA;1");
    if (lba <= 0) return fail("CdGetLbn", lba);
    EnterCriticalSection();

    /* SPU on, CD audio in the mix at full volume. */
    SPU(0x180) = 0x3FFF;
    SPU(0x182) = 0x3FFF;
    SPU(0x1B0) = 0x7FFF;
    SPU(0x1B2) = 0x7FFF;
    SPU(0x1AA) = 0x8001;

    const u8 mode = 0xCA; /* double speed, XA-ADPCM, filter, auto-pause */
    int f = cd_command(0x0E, &mode, 1);
    if (f != 3) return fail("Setmode", f);
    const u8 filter[2] = {1, 1};
    if ((f = cd_command(0x0D, filter, 2)) != 3) return fail("Setfilter", f);
    const u32 p = (u32)lba + 150;
    const u8 loc[3] = {bcd(p / 4500), bcd((p / 75) % 60), bcd(p % 75)};
    if ((f = cd_command(0x02, loc, 3)) != 3) return fail("Setloc", f);
    if ((f = cd_command(0x1B, 0, 0)) != 3) return fail("ReadS", f);
    /* Data sectors between the audio ones come as INT1; the end of
     * channel 1's file as INT4. */
    int data = 0;
    while ((f = cd_wait()) == 1) data++;
    if (f != 4) return fail("end of file", f);
    bios_printf("xaplay: ok (%d data sectors)\n", data);
    for (;;) {}
    return 0;
}
