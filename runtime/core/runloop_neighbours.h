/* The providers code-write watching and the BIOS backend registry use when
 * a program has them: the interpreter's bitmaps and text bounds, the overlay
 * loader's write checks and the BIOS call HLE switch. Internal to the
 * runtime; the next step turns these into hooks the providers register. */
#ifndef BRANTOVEX_RUNTIME_CORE_RUNLOOP_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_CORE_RUNLOOP_NEIGHBOURS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* memory_init reaches code-write watching and the registry in every program,
 * also in those built before the providers below exist: these few are weak
 * so such programs still link, and a missing one is skipped. Their providers
 * are pulled into the full program by its other references to them. */
#define BX_OPTIONAL_NEIGHBOUR __attribute__((weak))

/* Provided by the dirty-RAM dispatch and the interpreter (runtime/dispatch). */
extern uint32_t g_text_image_lo BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_overlay_region_floor BX_OPTIONAL_NEIGHBOUR;
/* From the overlay loader: native functions now running, whose code the
 * write check guards. */
extern int32_t g_overlay_native_active_depth BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_dirty_ram_exec_page_bitmap[64] BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_dirty_ram_exec_pc_bitmap[65536] BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[65536] BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536] BX_OPTIONAL_NEIGHBOUR;

/* Provided by the overlay loader (overlays). */
void overlay_loader_note_code_write(void) BX_OPTIONAL_NEIGHBOUR;
void overlay_loader_active_write_check(uint32_t offset, uint32_t width) BX_OPTIONAL_NEIGHBOUR;
void overlay_loader_resync_validation_after_restore(void) BX_OPTIONAL_NEIGHBOUR;

/* Provided by the BIOS call HLE (runtime/dispatch). */
void psx_bios_hle_configure(uint32_t call_hle, uint32_t boot_skip) BX_OPTIONAL_NEIGHBOUR;

#ifdef __cplusplus
}
#endif

#endif
