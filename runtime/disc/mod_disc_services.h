// What the drive-side disc interface uses of the mod runtime: sectors a
// committed mod selection appends after the end of the disc, and its
// disc-sector patches. The mod runtime provides these.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t base_count);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, void* dst, uint32_t len);
int mod_runtime_patch_disc_sector(uint32_t lba, int raw_view, void* buf, uint32_t len);

#ifdef __cplusplus
}
#endif
