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
/* The service deadline never lies further ahead than this. */
#define PSX_SERVICE_HORIZON_CAP 16384u
#define PSX_DIV_LATENCY 37u

extern uint64_t psx_cycle_count;
extern uint64_t psx_next_service_cycle;
extern uint32_t psx_in_device_service;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern uint32_t* g_psx_cyc_local_acc;
extern int32_t g_psx_cyc_bb_defer;
extern uint32_t g_event_step_conservative;
/* Nonzero while a charge cannot simply go into the batch: lockstep replay,
 * the conservative regime, a device service or a local accumulator. Every
 * writer of those calls psx_cyc_regime_update (port_load_attention.h), so a
 * charge tests one word. */
extern uint32_t g_psx_cyc_regime;
extern uint32_t g_psx_render_pass_active;
extern uint64_t g_plp_svc_calls;
/* Set by the frontend's pacing diagnostics: device services are counted in
 * g_plp_svc_calls, and every chunk the devices move in g_plp_adv_calls, its
 * cycles in g_plp_adv_sum and the largest in g_plp_adv_max_chunk (which the
 * reader resets). */
extern uint32_t g_plp_cycle_diag;
extern uint64_t g_plp_adv_calls, g_plp_adv_sum;
extern uint32_t g_plp_adv_max_chunk;

/* Idle skipping: the switch (-1 = not read yet), the suppress depth raised
 * around checks that must not count as idle observations, and statistics. */
extern int32_t g_idle_skip_enabled;
extern int32_t g_idle_note_suppress;
extern uint64_t g_idle_skip_cycles;
extern uint64_t g_idle_skip_count;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

extern const uint8_t PSX_MULT_TAB24[32];
extern const uint8_t PSX_GTE_LAT_M1[64];

/* What a render pass saves when it freezes the clock, and gets back. */
typedef struct CycleFreezeState {
    uint64_t cycle;
    uint64_t next_service;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t* local_acc;
    uint32_t local_acc_count;
    uint32_t in_device_service;
    int32_t bb_defer;
} CycleFreezeState;

uint64_t psx_get_cycle_count(void);
/* The same, in line, for the clock's own hot paths. */
static inline uint64_t psx_cycle_count_now(void) {
    uint64_t c = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc != 0) c += *g_psx_cyc_local_acc;
    return c;
}
void psx_devices_service_to_now(void);
void psx_devices_mmio_sync(void);
/* The sync of a port access that looks only at the clocked rows in `rows`
 * (bit i: the i-th attached row): between two events the other rows may stay
 * behind, owing the cycles, until something looks at every row. Any other
 * case is psx_devices_mmio_sync. */
void psx_devices_port_sync(uint32_t rows);
/* Brings every row a port access left behind up to where the others stand.
 * Whatever reads device state other than through a port access, a service
 * or the clock's own queries calls it first (save states, checks, the debug
 * server). */
void psx_devices_settle(void);
/* The same, then every device brought up to the clock (outside a service or
 * a render pass), for a reader that keeps what it reads: a save state or a
 * digest. Where the last service left the devices depends on the exits the
 * code that ran tested the deadline at (a loop's copies against its exact
 * ones, blocks against single steps), which is no part of the machine's
 * state. It steps only short of the deadline and of the next hook, where it
 * only lets time pass; otherwise it does what psx_devices_settle does. */
void psx_devices_settle_to_clock(void);
/* After a port write: the write may have moved a device's event, and one
 * now nearer than the next service brings the service forward to it. */
void psx_devices_port_written(void);
void psx_advance_cycles_slow(uint32_t n);

int psx_idle_skip_is_enabled(void);
/* Sets g_idle_skip_enabled (1 on, 0 off, -1 read PSX_IDLE_SKIP when asked)
 * and the block-exit gate's bit for it; the one way to write the switch. */
void psx_idle_skip_set_enabled(int32_t on);
void psx_idle_note_check(CPUState* cpu, uint32_t pc);
uint32_t psx_idle_cycles_to_next_observable_event(void);

uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
uint64_t psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
uint32_t psx_gte_cmd_latency(uint32_t command);

/* psx_muldiv_set and psx_muldiv_stall made in line where all they do is move
 * the open batch and the wait into the clock: the plain regime and no device
 * falling due by the time they are done. Anything else goes to them. */
static inline void psx_muldiv_set_in_line(CPUState* cpu, uint32_t latency) {
    const uint32_t batch = g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + batch;
    if (__builtin_expect(g_psx_cyc_regime != 0 || now >= psx_next_service_cycle, 0)) {
        psx_muldiv_set(cpu, latency);
        return;
    }
    if (batch != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycle_count = now;
    }
    cpu->muldiv_ready = now + latency;
}

static inline void psx_muldiv_stall_in_line(CPUState* cpu) {
    const uint32_t batch = g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + batch;
    const uint64_t ready = cpu->muldiv_ready;
    const uint64_t left = ready > now ? ready - now : 0;
    /* The clock once done: a wait of one cycle is the read's own. */
    const uint64_t end = left > 1 ? ready : now;
    if (__builtin_expect(
            g_psx_cyc_regime != 0 || end >= psx_next_service_cycle || left > 0xFFFFFFFFu, 0)) {
        psx_muldiv_stall(cpu);
        return;
    }
    if (batch != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycle_count = now;
    }
    if (left == 0) return;
    if (left == 1) {
        cpu->muldiv_ready = now;
        return;
    }
    const uint32_t w = (uint32_t)left;
    uint8_t* credit = &cpu->load_credit[cpu->credit_slot];
    *credit = w >= *credit ? 0 : (uint8_t)(*credit - w);
    psx_cycle_count = ready;
}
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t dest_reg);

int psx_cycle_freeze_begin(CycleFreezeState* state, uint64_t budget, void (*overrun)(void));
void psx_cycle_freeze_end(CycleFreezeState* state);
int psx_cycle_replay_begin(uint64_t value);
uint64_t psx_cycle_replay_end(void);

void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState* cpu);
void psx_event_step_conservative_env_init(void);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

#ifdef __cplusplus
}
#endif

#endif
