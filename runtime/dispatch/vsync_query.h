/* VSync-query acceleration: one configured guest routine that reports the
 * vertical-blank count (a0 = -1) done natively with the same charges, and at
 * configured call sites a jump of the clock to the next device event while a
 * CD-ROM load runs. The game dispatcher offers it every routine entry
 * (psx_vsync_query_hle_try, declared with the dispatcher). */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_VSYNC_QUERY_H
#define BRANTOVEX_RUNTIME_DISPATCH_VSYNC_QUERY_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* At most this many sites per list. */
#define PSX_VSYNC_QUERY_MAX_SITES 48u

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                                   uint32_t timer1_ptr, uint32_t timer1_cache);
/* The routine without the address test: 1 when done natively. */
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);
/* Switches: 0 or 1 sets, any other value changes nothing (the debug server
 * passes -1 for "not given"); each answers the value it holds. */
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
/* Return addresses of calls whose wait may skip to the next event; 0, a
 * present site or one beyond the list's room is ignored. */
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ret_addr);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ret_addr);
/* The statistics as JSON members without braces; answers snprintf's count. */
int psx_vsync_query_hle_stats_json(char* buffer, int capacity);
/* Hits and skipped cycles of both site classes together; either may be null. */
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

#ifdef __cplusplus
}
#endif

#endif
