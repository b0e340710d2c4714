/* Diagnostics the devices record into: the GPU timeline, the emulator event
 * ring and the variables that name the running guest code. */
#ifndef BRANTOVEX_DIAGNOSTICS_DIAGNOSTICS_H
#define BRANTOVEX_DIAGNOSTICS_DIAGNOSTICS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* kinds: 1 vertical blank, 2 display start, 3 drawing area, 9 fill. */
void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
void event_ring_record(int32_t kind, int32_t value);
void event_ring_record_aux(int32_t kind, int32_t detail, int32_t aux);

extern uint32_t g_debug_current_func_addr;
extern CPUState* debug_cpu_ptr;
extern uint64_t s_frame_count; /* host frame counter */

#ifdef __cplusplus
}
#endif

#endif
