/* The overlay loader and capture behind the runtime's hooks (the included
 * runtime/core/overlay_hooks.h, which also carries the bus's flush of the
 * cycles a loaded overlay still owes): DMA into RAM offered to capture, the
 * native call nesting saved around a render pass, and the shadow check's
 * escape fix-ups and thread-switch refusal that the scheduler asks for; then
 * the readers of the crash report and the rings. Offsets are RAM offsets. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_LOADER_H
#define BRANTOVEX_OVERLAYS_OVERLAY_LOADER_H

#include <stdint.h>

#include "runtime/core/overlay_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

void overlay_capture_before_dma(uint32_t offset, uint32_t length);
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t* bytes);

/* The loader's own native call nesting (two counts), saved and put back
 * around a render pass. */
void overlay_loader_native_nesting(int32_t* a, int32_t* b);
void overlay_loader_set_native_nesting(int32_t a, int32_t b);
void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t pc);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_scheduler_escape_fixup(void);

/* What the crash report and the rings ask the loader and the background
 * compiler (overlays/overlay_status.cpp, overlays/autocompile_degraded.cpp). */
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_load_frozen(void);
int overlay_loader_registered_count(void);
void overlay_loader_get_status(int* active, int* valid_count, int* regions_checked, char* dir_out,
                               int dir_size, char* id_out, int id_size, uint32_t* regions_out,
                               int max, int* copied, uint32_t* last_crc, int* file_found);
void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, uint32_t* blacklist_pc,
                                 uint32_t* blacklist_addr, uint32_t* blacklist_size,
                                 uint32_t* libraries, uint32_t* revalidations);
const char* autocompile_degraded_reason(void);

#ifdef __cplusplus
}
#endif

#endif
