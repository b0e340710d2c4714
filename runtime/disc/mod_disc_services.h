// What the drive-side disc interface asks of the mod runtime above it:
// sectors a committed mod selection appends after the end of the disc, and
// its disc-sector patches. The mod runtime fills the record from a static
// initialiser in the file that holds the disc overlay; a field nobody fills
// answers as a disc without mods would (nothing appended, nothing patched),
// so no call tests a pointer.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DiscModServices {
    /* First appended LBA; 0 when nothing is appended. */
    uint32_t (*extent_start)(void);
    /* The disc's sector count with the appended sectors. */
    uint32_t (*sector_count)(uint32_t base_count);
    /* 1 when `lba` is an appended sector, read into `dst`. */
    int (*read_extent)(uint32_t lba, int raw, void* dst, uint32_t len);
    /* Patches one sector just read. */
    int (*patch_sector)(uint32_t lba, int raw_view, void* buf, uint32_t len);
} DiscModServices;

extern DiscModServices g_disc_mod_services;

/* Fields left NULL keep what is there. */
void disc_attach_mod_services(const DiscModServices* services);

#ifdef __cplusplus
}
#endif
