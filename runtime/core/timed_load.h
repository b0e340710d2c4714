/* Timed loads: the instruction cycle, the region's wait states and the
 * load-overlap credit that lets later instructions run under a load's wait.
 * Plain C: the runtime header of generated code includes it. */
#ifndef BRANTOVEX_RUNTIME_CORE_TIMED_LOAD_H
#define BRANTOVEX_RUNTIME_CORE_TIMED_LOAD_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The load-delay switch: -1 until read, then 0 or 1. Generated code reads
 * it directly. */
extern int32_t g_psx_load_delay;

/* Flags of the lockstep trace and data-shard capture that send every load
 * to the slow path (kept in lockstep_mode.cpp; the lockstep layer sets
 * them). */
extern uint32_t g_ls_mode;
extern uint32_t g_ls_replay_active;
extern uint32_t g_ds_recording;
/* Non-zero while g_ls_mode or g_ds_recording is: the one word a translated
 * load reads before the RAM fast path. Only psx_ls_mode_set and
 * psx_ds_recording_set write the two, and they keep its bits. */
extern uint32_t g_psx_load_attention;
enum { PSX_LOAD_LOCKSTEP = 1u, PSX_LOAD_DATA_SHARDS = 2u };
/* Set while an access must not be recorded into the lockstep trace. */
extern int32_t g_ls_suppress_record;

/* Wait states of the RAM window and the extra cycles when no load came
 * just before. */
#define PSX_RAM_LOAD_WAIT 5u
#define PSX_LOAD_AFTER_NON_LOAD_EXTRA 2u

int psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask);
/* The loads of a static block copy (not from the scratchpad), made after
 * the copy's own step and hand-over with `pre` cycles still owed: the rest
 * of what the loads above make (psx_cyc_load_word and psx_cyc_load_half of
 * the runtime header for word and half-word loads), the same cycles and
 * reads. A byte load leaves nothing batched. */
uint32_t psx_cyc_static_load_word(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
uint32_t psx_cyc_static_load_half(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
uint32_t psx_cyc_static_load_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
/* The same loads at an address in the port page (0x1F801000-0x1F801FFF,
 * aligned to the width, in KUSEG, KSEG0 or KSEG1) that the translator knew:
 * one piece for the usual case, the loads above for anything else. */
uint32_t psx_cyc_known_port_word(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
uint32_t psx_cyc_known_port_half(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
uint32_t psx_cyc_known_port_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address);
/* The bus time of an access of `bytes` (1, 2 or 4) at address: the wait of
 * a load of that width there. The write queue drains stores by it. */
uint32_t psx_bus_access_wait(uint32_t address, uint32_t bytes);

#ifdef __cplusplus
}
#endif

#endif
