/* What the clock, interrupt controller, root counters and timed loads call
 * in other modules: the devices' horizons and advance entries, the GPU's
 * VBLANK tick, the memory bus reads, the exception state and diagnostics.
 * The owners declare the same names in their own headers. */
#ifndef BRANTOVEX_RUNTIME_CORE_CLOCK_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_CORE_CLOCK_NEIGHBOURS_H

#include <stdint.h>

#include "netplay/netplay_inactive.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/traps.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Devices: each horizon answers 0xFFFFFFFF when nothing is scheduled. */
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t line_mask);
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t line_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t line_mask);
uint32_t dma_cycles_to_internal_event(void);
void sio_advance(int32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t line_mask);
uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);
uint16_t spu_ctrl_read(void);
extern int32_t g_dma_exec_depth;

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
void event_ring_record(int32_t kind, int32_t value);
void event_ring_record_aux(int32_t kind, int32_t detail, int32_t aux);
void device_trace_note(uint32_t line, uint32_t source_tag);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
extern int g_ram_read_watch_active;

#ifdef __cplusplus
}
#endif

#endif
