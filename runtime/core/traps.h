/* Guest traps the runtime does not emulate (BREAK, overflow, misaligned
 * accesses), dispatch targets without a translated routine, and the ledger of
 * native-call bails. Fatal traps write one line to psx_crash.txt and halt. */
#ifndef BRANTOVEX_RUNTIME_CORE_TRAPS_H
#define BRANTOVEX_RUNTIME_CORE_TRAPS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BAIL_LEDGER_SIZE 1024u

/* A native-call bail is latched: nested dispatchers return to the outermost. */
extern uint32_t g_psx_call_bail;
extern uint32_t g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_wild_pc,
    g_bail_first_guest_sp, g_bail_first_frame, g_bail_first_in_exc;
extern uint32_t g_ra_tw_latched, g_ra_tw_site, g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_frame,
    g_ra_tw_in_exc, g_ra_tw_sp;

#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void trap_crash(const char* message);

void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState* cpu);
void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState* cpu, uint32_t pc, uint32_t phys);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique);
void psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site);
uint32_t traps_parity_rw(void* cpu, uint32_t address); /* a CPUState */

#ifdef __cplusplus
}
#endif

#endif
