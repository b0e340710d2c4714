/* State shared by the interpreter and dirty-RAM dispatch files. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DIRTY_RAM_INTERNAL_H
#define BRANTOVEX_RUNTIME_DISPATCH_DIRTY_RAM_INTERNAL_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/dirty_ram_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interpreted instructions after which a dispatch's end checks interrupts. */
#define DIRTY_RAM_PUMP_GAP 4096u
/* The address the dispatch never runs. */
#define DIRTY_RAM_SENTINEL_PC 0x80000048u
/* The lowest recursion limit a setting can ask for: below this depth the
 * guard cannot trip. */
#define DIRTY_RAM_RECURSION_FLOOR 32

/* dirty_ram_dispatch, running clean game text under the BIOS loop's token. */
int dirty_ram_dispatch_token(CPUState* ctx, uint32_t pc, uint32_t stop);

/* What every handled dispatch does last: the note of a continuation of 0,
 * the interrupt pump when interpretation ran long, and the activity flag
 * and phase saved at its start put back. Answers 1. */
int dirty_ram_dispatch_finish(CPUState* ctx, uint32_t pc, int saved_active, int saved_phase);

/* Host stack in use by this thread, in bytes (0 when its bounds are unknown). */
uintptr_t dirty_ram_host_stack_used(void);

/* "PSX_RECURSION_LIMIT" as read: unset or empty 256, below 32 raised to 32. */
int dirty_ram_parse_recursion_limit(const char* value);

#ifdef __cplusplus
}
#endif

#endif
