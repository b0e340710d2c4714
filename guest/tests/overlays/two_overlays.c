/* Loads two code overlays, one after the other, into the same RAM by CD-ROM
 * DMA (the sample game's drive library: a ReadS stream whose sectors the
 * interrupt handler moves with DMA channel 3) and runs each. The overlay
 * capture of the runtime then sees the first overlay's code overwritten by
 * the second. */
#include "bios.h"
#include "cdrom.h"

#define OVERLAY_ADDRESS 0x80100000u
#define WAIT_LIMIT 0x2000000u

typedef int (*OverlayEntry)(int);

static volatile u32 sectors_left;
static u8 *volatile next_sector;

static void take_sector(void)
{
    if (!sectors_left) return;
    cdrom_get_sector(next_sector, 512);
    next_sector += 2048;
    sectors_left--;
}

static int load(const BiosDirEntry *file)
{
    next_sector = (u8 *)OVERLAY_ADDRESS;
    sectors_left = (file->size + 2047) / 2048;
    if (!cdrom_set_mode(CDM_DOUBLE_SPEED) || !cdrom_read_stream(file->first_sector, take_sector))
        return 0;
    for (u32 i = 0; i < WAIT_LIMIT && sectors_left; i++)
        ;
    cdrom_pause();
    bios_flush_cache();
    return sectors_left == 0;
}

int main(void)
{
    BiosDirEntry files[2];
    /* The BIOS reads the directory before the game's handler takes the drive. */
    if (!bios_firstfile("cdrom:\\OVL_A.BIN;1", &files[0]) ||
        !bios_firstfile("cdrom:\\OVL_B.BIN;1", &files[1])) {
        bios_printf("two overlays: files missing\n");
        return 1;
    }
    cdrom_open();
    for (int i = 0; i < 2; i++) {
        if (!load(&files[i])) {
            bios_printf("two overlays: overlay %c did not load\n", 'A' + i);
            return 1;
        }
        bios_printf("two overlays: %c answers %d\n", 'A' + i,
                    ((OverlayEntry)OVERLAY_ADDRESS)(1000));
    }
    cdrom_close();
    bios_printf("two overlays: ok\n");
    return 0;
}
