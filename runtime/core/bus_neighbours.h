/* What the memory bus, the I/O dispatch, the instruction cache model and the
 * mod arenas use from subsystems that have no header of their own yet. Each
 * block names the subsystem that provides it; when that subsystem's header
 * arrives, include it instead of the block. Internal to runtime/core. */
#ifndef BRANTOVEX_RUNTIME_CORE_BUS_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_CORE_BUS_NEIGHBOURS_H

#include <stdint.h>

#include "diagnostics/card_trace.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/parity_trace.h"
#include "render/widescreen/render_pass.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/safe_point.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/dispatch/bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Provided by lockstep bus traces (runtime/dispatch). */
extern uint32_t g_ls_mode; /* 0 off, 1 record, 2 replay */
extern int32_t g_ls_suppress_record;
extern uint32_t g_ls_replay_active;
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable(void);

/* Provided by data shards (runtime/dispatch). */
extern uint32_t g_ds_recording;
void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(void);

/* Provided by function-entry tracing (runtime/dispatch). */
int fntrace_is_game_started(void);

/* Provided by the overlay loader (overlays). */
extern void (*g_overlay_flush_pending_cycles)(void);

/* Provided by the debug server's runtime hooks and the card traces
 * (diagnostics); the guest places, the frame count, the CPU pointer and the
 * parity write watch come from the diagnostics headers included above. */

#ifdef __cplusplus
}
#endif

#endif
