/* What the run loop, the safe point, the traps, code-write watching, kernel
 * bless and the BIOS backend registry call in subsystems that have no header
 * of their own yet. Each block names its provider; when that header arrives,
 * include it instead of the block. Internal to the runtime. */
#ifndef BRANTOVEX_RUNTIME_CORE_RUNLOOP_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_CORE_RUNLOOP_NEIGHBOURS_H

#include <stdint.h>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/parity_trace.h"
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
extern uint32_t g_dirty_ram_exec_page_bitmap[64] BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_dirty_ram_exec_pc_bitmap[65536] BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[65536] BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536] BX_OPTIONAL_NEIGHBOUR;
extern uint32_t g_dirty_safe_resume_pc;
extern int g_dirty_interp_active;
extern int g_exec_phase;
extern uint32_t g_cosim_dirty_pump_site; /* the interpreter's site kind */
extern uint32_t g_async_rfe_resume_pc;
extern uint32_t g_sentinel_reach_async;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_async_rfe_fire_count;

/* Provided by the overlay loader (overlays). */
void overlay_loader_note_code_write(void) BX_OPTIONAL_NEIGHBOUR;
void overlay_loader_active_write_check(uint32_t offset, uint32_t width) BX_OPTIONAL_NEIGHBOUR;
void overlay_loader_resync_validation_after_restore(void) BX_OPTIONAL_NEIGHBOUR;
void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t pc);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_scheduler_escape_fixup(void);
extern int32_t g_call_unit_depth;

/* Provided by the BIOS call HLE (runtime/dispatch). */
void psx_bios_hle_configure(uint32_t call_hle, uint32_t boot_skip) BX_OPTIONAL_NEIGHBOUR;

/* Provided by save states and rewind (state). */
void savestate_poll(CPUState* cpu, uint32_t pc);
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc);
void psx_rewind_poll(CPUState* cpu, uint32_t pc);
int psx_selfcheck_enabled(void);

/* Provided by the mod runtime (mods). */
int psx_mod_function_entry_active(void);

/* Provided by lockstep bus traces (runtime/dispatch). */
void ls_note_exception_entry(void);

/* Provided by the debug server's hooks and the dispatch-miss ring
 * (diagnostics); the other recorders come from the diagnostics headers. */
void ds_note_thread_switch(void);
void psx_unknown_dispatch_record(uint32_t pc, uint32_t phys, uint32_t r31, uint32_t a0,
                                 uint32_t a1);

#ifdef __cplusplus
}
#endif

#endif
