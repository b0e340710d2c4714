/* Kernel bless: a translated kernel routine may run from the BIOS's RAM copy
 * while that copy still equals the ROM bytes it was translated from (outside
 * the ranges the BIOS patches itself). One verdict per routine, remembered
 * until a store or a restore touches it. */
#ifndef BRANTOVEX_RUNTIME_CORE_KERNEL_BLESS_H
#define BRANTOVEX_RUNTIME_CORE_KERNEL_BLESS_H

#include <stdint.h>

#include "runtime/core/bios_image.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_KBLESS_MAX_BODIES 4096u

typedef struct PsxKernelBlessStats {
    uint64_t body_count;
    uint64_t verified;
    uint64_t mismatched;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
    uint64_t patch_range_count;
    uint64_t patch_skips;
} PsxKernelBlessStats;

int psx_kernel_bless_dispatchable(uint32_t phys);
/* Moves whenever a routine answered dispatchable could stop being so: a
 * verdict forgotten, the window decided again, the body table replaced. A
 * first verdict leaves it: it turns no 1 into something else. While it
 * stands still a routine answered dispatchable stays so, and a caller that
 * keeps the answer counts each reuse in the hits, as the question would
 * have. */
extern uint64_t g_psx_kbless_epoch;
extern uint64_t g_psx_kbless_native_hits;
void kbless_note_write(uint32_t offset);
void psx_kernel_bless_note_range(uint32_t start, uint32_t length);
int psx_kernel_patch_range_ends_at(uint32_t address);
int psx_kernel_patch_cmp(const KernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t window_lo, uint32_t rom_off, uint32_t start,
                         uint32_t end, uint64_t* skips);
int psx_kernel_patch_ends_at(const KernelPatchRange* ranges, uint32_t count, uint32_t address);
void psx_kernel_bless_stats(PsxKernelBlessStats* out);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);
/* The active backend, and with it the body table and window, was replaced:
 * every verdict is forgotten and the next question decides again. */
void psx_kernel_bless_note_backend(void);

#ifdef __cplusplus
}
#endif

#endif
