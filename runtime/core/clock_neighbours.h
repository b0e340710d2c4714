/* What the clock, interrupt controller, root counters and timed loads call
 * in other modules: the serial ports' progress stamp, the SPU control word,
 * the DMA nesting depth, the GPU's VBLANK tick, the memory bus reads, the
 * exception state and diagnostics. The devices' clock entries come from the
 * machine's table (runtime/core/clocked_devices.h). */
#ifndef BRANTOVEX_RUNTIME_CORE_CLOCK_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_CORE_CLOCK_NEIGHBOURS_H

#include <stdint.h>
#include "diagnostics/device_trace.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/starvation_ring.h"

#include "runtime/devices/dma/dma.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"

#include "netplay/netplay_inactive.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/traps.h"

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

/* The interpreter's held load and interrupt bookkeeping. */
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

/* Determinism self-check, frontend. */
int psx_selfcheck_enabled(void);
extern uint32_t g_plp_cycle_diag;

/* Diagnostics. */
extern int g_ram_read_watch_active;

#ifdef __cplusplus
}
#endif

#endif
