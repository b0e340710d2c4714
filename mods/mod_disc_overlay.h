/* The disc overlay: committed disc writes and overlays on every sector read,
 * and sectors appended after the disc by plugins. The disc reader reaches
 * the four disc entries through runtime/disc/mod_disc_services.h, which this
 * module fills. */
#ifndef BRANTOVEX_MODS_MOD_DISC_OVERLAY_H
#define BRANTOVEX_MODS_MOD_DISC_OVERLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* From a plugin's activation callback: `sector_count` 2,336-byte Mode 2
 * bodies at `offset` in its resource `resource_id` become sectors after the
 * disc's end. Nonzero on success, with their first LBA in *out_start_lba. */
int psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count,
                               uint32_t* out_start_lba);

/* The disc reader's entries (see DiscModServices). */
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t base_count);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, void* dst, uint32_t len);
int mod_runtime_patch_disc_sector(uint32_t lba, int raw_view, void* buf, uint32_t len);

#ifdef __cplusplus
}

namespace BrantovexV4 {
// Patches one sector whether or not disc patches are enabled yet (the
// effective-disc file reads use it before the guest runs).
void patch_committed_disc_sector(uint32_t lba, int raw, void* buffer, uint32_t length);
}  // namespace BrantovexV4
#endif

#endif
