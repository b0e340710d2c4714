// The active BIOS image record; the backend registry fills it on activation.
#include "runtime/core/bios_image.h"

extern "C" {

// The retail SCPH-1001 image is recognised by its CRC-32. Its word sum and
// digest are left out: no copy of the image exists where this is built.
const PsxBiosImage SCPH1001_psx_bios_image = {
    0x500, 0x8500, 0x10000,     0x30000, 0x80001720, 524288, psx_known_bios_images[0].crc32,
    0,     "",     "SCPH-1001", 0,
};

PsxBiosImage psx_bios_image;
const BiosKernelBody* psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const KernelPatchRange* psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;
int32_t g_psx_dispatch_depth;
int g_psx_game_started;

}  // extern "C"
