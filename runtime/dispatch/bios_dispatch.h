/* The BIOS dispatcher: runs guest code through a BIOS image's translated
 * routines. One loop serves every compiled-in image; each image's dispatch
 * file hands it a descriptor with its sorted table and the windows of its
 * kernel copy and shell, and defines its two entry points over it. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_DISPATCH_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_DISPATCH_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_dispatch_image.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/dispatch_miss.h"
#include "runtime/dispatch/fntrace.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_psx_bail_flattened;
extern uint64_t g_dispatch_static_hits;

/* The loop: runs from pc until the guest code stops (stop 0) or returns to
 * stop. */
void psx_dispatch_impl(const BiosDispatchImage* image, CPUState* ctx, uint32_t pc, uint32_t stop);

/* The table key a guest address is looked up by: the kernel's ROM image maps
 * to its RAM copy, the shell's RAM window to its ROM image. */
uint32_t psx_bios_dispatch_key(const BiosDispatchImage* image, uint32_t pc);
/* The record for a key, or null; an empty table finds nothing. */
const BiosDispatchEntry* psx_bios_dispatch_find(const BiosDispatchEntry* table, uint32_t count,
                                                uint32_t key);

/* Neighbours the loop calls. */
void debug_server_trace_dispatch(uint32_t key);

#ifdef __cplusplus
}
#endif

#endif
