/* The record of the active BIOS image: its descriptor, the kernel routines
 * and the ranges the kernel patches itself. The bus maps the ROM and kernel
 * bless compares the kernel copy by it; the backend registry above fills it
 * when it activates a backend. */
#ifndef BRANTOVEX_RUNTIME_CORE_BIOS_IMAGE_H
#define BRANTOVEX_RUNTIME_CORE_BIOS_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Field order is fixed: the debug server prints it by these names. */
typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo; /* kernel copy in RAM, physical [lo, hi) */
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off; /* ROM offset the kernel copy comes from */
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char* sha256;
    const char* image_id;
    uint32_t bundled; /* 1: ships with the program; 0: the player supplies it */
} PsxBiosImage;

/* A kernel entry or resume point and the function [start, end) holding it. */
typedef struct BiosKernelBody {
    uint32_t address;
    uint32_t start;
    uint32_t end;
} BiosKernelBody;

/* A range of the kernel copy the BIOS patches itself; comparisons skip it. */
typedef struct KernelPatchRange {
    uint32_t start;
    uint32_t end;
} KernelPatchRange;

/* The retail image's descriptor: the bus recognises the retail BIOS by it. */
extern const PsxBiosImage SCPH1001_psx_bios_image;

extern PsxBiosImage psx_bios_image; /* copy of the active backend's image */
extern const BiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const KernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;
/* Nesting depth of running dispatcher loops. */
extern int32_t g_psx_dispatch_depth;
/* 1 once function-entry tracing has seen the game proper start; the bus
 * drops the BIOS's and the game's clobbers of the low vectors after that. */
extern int g_psx_game_started;

#ifdef __cplusplus
}

/* The retail images a module can be built from. */
struct PsxKnownBiosImage {
    const char* stem;  // file-name form
    const char* label;
    uint32_t crc32;
    uint32_t size;
};
// No dump exists where this is built to check the CRC-32s against.
inline constexpr PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 524288u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288u},
};
#endif

#endif
