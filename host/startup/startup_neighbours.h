/* What the program start-up calls in subsystems that have no header of their
 * own yet. Each block names the subsystem that provides it; when that
 * subsystem's header arrives, include it instead of the block. Until then a
 * seam file in the owning folder (named *_seam.cpp) gives the names a body
 * that does nothing. Internal to host/. */
#ifndef BRANTOVEX_HOST_STARTUP_NEIGHBOURS_H
#define BRANTOVEX_HOST_STARTUP_NEIGHBOURS_H

#include <stdint.h>

#include "runtime/core/bus_neighbours.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/core/cpu_state.h"

/* The subsystems that have a header of their own now. */
#include "launcher/launcher.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay.h"
#include "overlays/overlays.h"
#include "state/savestate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The run loop and the guest thread scheduler (runtime/core). */
void psx_scheduler_run(CPUState* cpu);
void psx_hle_scheduler_set_default(uint32_t on);
int psx_hle_scheduler_enabled(void);
uint32_t psx_return_to_lobby_requested(void);
/* Code-write watching (runtime/core): the executable's code bytes the guard
 * compares guest stores with; the buffer is kept for the rest of the run. */
void dirty_ram_register_text_image(uint32_t start, uint8_t* image, uint32_t size);
/* Written by the entry, read by code-write watching and the overlay loader;
 * defined by the program entry. */
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

/* The BIOS backend registry (runtime/dispatch). A backend is read only
 * through its first field, the pointer to its image descriptor. */
struct PsxBiosBackend;
const struct PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const struct PsxBiosBackend* backend);
int psx_bios_register(const struct PsxBiosBackend* backend);
int psx_bios_module_supported(const char* exe_folder);
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_folder);
const struct PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_folder,
                                                     int build_when_missing, char* reason,
                                                     int reason_size);

/* BIOS call shortcuts and function-entry tracing (runtime/dispatch) come from
 * runtime/dispatch/bios_hle.h and runtime/dispatch/fntrace.h. */
void psx_precise_slice_init_from_env(void);
extern uint64_t g_slice_fired, g_slice_irq_taken, g_dirty_ram_insns_run;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter,
    g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;

/* The host frontend (host, frontend issue). */
void sdl_vblank_present(void);
void sdl_audio_pump_midframe(void);
void sync_guest_cadence_to_video_standard(void);

/* Diagnostics not in a header yet. */
void freeze_heartbeat_start(const char* name);
void debug_server_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
