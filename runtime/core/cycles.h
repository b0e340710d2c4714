/* The guest clock and device scheduling: every charge adds to one cycle
 * count; the devices are serviced lazily at the nearest event horizon. */
#ifndef BRANTOVEX_RUNTIME_CORE_CYCLES_H
#define BRANTOVEX_RUNTIME_CORE_CYCLES_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_CPU_HZ 33868800u

extern uint64_t psx_cycle_count;
extern uint64_t psx_next_service_cycle;
extern uint32_t psx_in_device_service;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern uint32_t* g_psx_cyc_local_acc;
extern int32_t g_psx_cyc_bb_defer;
extern uint32_t g_event_step_conservative;
extern uint32_t g_psx_render_pass_active;

uint64_t psx_get_cycle_count(void);
void psx_devices_service_to_now(void);
void psx_devices_mmio_sync(void);
void psx_advance_cycles_slow(uint32_t n);

uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
uint64_t psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t dest_reg);

void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
