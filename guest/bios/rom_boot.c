/* Start-up from ROM: copy the kernel to 0x500 and initialise it, let the
 * shell at 0x30000 show its logo, then boot. This code runs from ROM and
 * keeps no writable data. */
#include "guest.h"

#define KERNEL_BASE 0x80000500u
#define SHELL_BASE 0x80030000u
/* A PS-X EXE may be placed here in a copy of the ROM (see README.md). */
#define ROM_EXE_ADDRESS 0xBFC40000u
/* SR after start-up: GTE usable, exceptions through 0x80000080. */
#define RUN_SR 0x40000401u

extern const u32 kernel_image[], kernel_image_end[], shell_image[], shell_image_end[];
void rom_flush_cache(void);
void rom_set_sr(u32 sr);
void rom_main(void);

static void copy_words(u32 dst, const u32 *from, const u32 *to)
{
    volatile u32 *d = (volatile u32 *)dst;
    while (from < to) *d++ = *from++;
}

void rom_main(void)
{
    copy_words(KERNEL_BASE, kernel_image, kernel_image_end);
    ((void (*)(void))KERNEL_BASE)();
    rom_set_sr(RUN_SR);
    copy_words(SHELL_BASE, shell_image, shell_image_end);
    rom_flush_cache();
    ((int (*)(void))SHELL_BASE)();
    ((void (*)(const u8 *))(KERNEL_BASE + 8))((const u8 *)ROM_EXE_ADDRESS);
}
