/* Loads one code overlay by CD-ROM DMA and calls it three ways: with a
 * load in the delay slot of the call whose register the overlay reads
 * first, with one whose register it never reads, by a tail jump with a
 * load in its delay slot, and with no load. Root counter 2 times each
 * call: the overlay's entry must charge the load in flight as the
 * interpreter does. */
#include "bios.h"
#include "cdrom.h"

#define WAIT_LIMIT 0x2000000u
/* Root counter 2 on the system clock: the cycles each call takes. */
#define T2_COUNT (*(volatile u32 *)0x1F801120u)
#define T2_MODE (*(volatile u32 *)0x1F801124u)

static volatile u32 sectors_left;
static u8 *volatile next_sector;
volatile int words[3] = {1000, 20, 3};

static void take_sector(void)
{
    if (!sectors_left) return;
    cdrom_get_sector(next_sector, 512);
    next_sector += 2048;
    sectors_left--;
}

/* load_in_flight_calls.S */
int call_loading_a0(void);
int call_loading_t1(int a0);
int jump_loading_a0(void);
int returns_loading(void);

typedef int (*OverlayEntry)(int, int, const volatile int *, int (*)(void));

int main(void)
{
    BiosDirEntry file;
    if (!bios_firstfile("cdrom:\\OVL_F.BIN;1", &file)) {
        bios_printf("load in flight: file missing\n");
        return 1;
    }
    cdrom_open();
    next_sector = (u8 *)OVERLAY_ADDRESS;
    sectors_left = (file.size + 2047) / 2048;
    if (!cdrom_set_mode(CDM_DOUBLE_SPEED) || !cdrom_read_stream(file.first_sector, take_sector)) {
        bios_printf("load in flight: no read\n");
        return 1;
    }
    for (u32 i = 0; i < WAIT_LIMIT && sectors_left; i++)
        ;
    cdrom_pause();
    cdrom_close();
    bios_flush_cache();
    if (sectors_left) {
        bios_printf("load in flight: overlay did not load\n");
        return 1;
    }
    T2_MODE = 0;
    int sum = 0;
    for (int round = 0; round < 4; round++) {
        u32 t[6];
        t[0] = T2_COUNT;
        sum += call_loading_a0();
        t[1] = T2_COUNT;
        sum += call_loading_t1(round);
        t[2] = T2_COUNT;
        sum += jump_loading_a0();
        t[3] = T2_COUNT;
        sum += ((OverlayEntry)OVERLAY_ADDRESS)(round, 2, &words[1], 0);
        t[4] = T2_COUNT;
        sum += ((OverlayEntry)OVERLAY_ADDRESS)(round, 3, &words[0], returns_loading);
        t[5] = T2_COUNT;
        bios_printf("load in flight: round %d takes %d %d %d %d %d cycles\n", round,
                    (t[1] - t[0]) & 0xFFFF, (t[2] - t[1]) & 0xFFFF, (t[3] - t[2]) & 0xFFFF,
                    (t[4] - t[3]) & 0xFFFF, (t[5] - t[4]) & 0xFFFF);
    }
    bios_printf("load in flight: %d\n", sum);
    return 0;
}
