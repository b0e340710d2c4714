/* What the clock, interrupt controller, root counters and timed loads call
 * in other modules: the devices' horizons and advance entries, the GPU's
 * VBLANK tick, the memory bus reads, the exception state and diagnostics.
 * The owners declare the same names in their own headers. */
#ifndef BRANTOVEX_RUNTIME_CORE_CLOCK_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_CORE_CLOCK_NEIGHBOURS_H

#include <stdint.h>
#include "diagnostics/event_ring.h"

#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GPU. */
void gpu_vblank_tick(void);
void gpu_vblank_clear_deferred_present(void);

/* Memory bus read chain and its counters. */
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
extern uint64_t g_guest_store_count;
extern uint64_t g_mmio_access_count;

/* Exception state, native-call bail, render-pass precise mode. */
uint32_t psx_get_in_exception(void);
extern uint32_t g_psx_call_bail;
extern int g_precise_mode;

/* The interpreter's held load and interrupt bookkeeping. */
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

/* Network play (inactive in this build), determinism self-check, frontend. */
int psx_netplay_active(void);
int psx_selfcheck_enabled(void);
extern uint32_t g_plp_cycle_diag;

/* Diagnostics. */
void device_trace_note(uint32_t line, uint32_t source_tag);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
extern int g_ram_read_watch_active;

#ifdef __cplusplus
}
#endif

#endif
