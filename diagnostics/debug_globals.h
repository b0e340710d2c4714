/* The guest places and the frame count that every diagnostic record
 * carries. Generated code and the dispatchers write them; the rings,
 * reports and the memory bus read them. Plain C: generated code includes it. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_GLOBALS_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_GLOBALS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Guest pc of the latest store, written before the store is made. */
extern uint32_t g_debug_last_store_pc;
/* Guest address of the routine being dispatched. */
extern uint32_t g_debug_current_func_addr;
/* The frontend's frame counter, one per guest vertical blank. */
extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif

#endif
