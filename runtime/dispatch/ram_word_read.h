/* A guest word in RAM, read as the context's word reader would read it. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_RAM_WORD_READ_H
#define BRANTOVEX_RUNTIME_DISPATCH_RAM_WORD_READ_H

#include <stdint.h>

#include "diagnostics/debug_server_hooks.h"
#include "generated/psx_runtime.h"
#include "runtime/core/bus.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/timed_load.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the bus's answer for a word in RAM is the RAM word itself: the
 * context reads through the bus and no read hook (lockstep, data-shard
 * capture, the debugger's RAM read watch) would see the read. */
static inline int psx_ctx_reads_ram_plainly(const CPUState* ctx) {
    return ctx->read32 == psx_read_word && (g_ls_mode | g_ds_recording) == 0 &&
           g_ram_read_watch_active == 0;
}

/* The word at `address`, which must lie in RAM (physical address below
 * 0x800000), as the context would read it. */
static inline uint32_t psx_ctx_ram_word(CPUState* ctx, uint32_t address) {
    if (!psx_ctx_reads_ram_plainly(ctx)) return ctx->read32(address);
    return psx_rt_ram_word(address & 0x1FFFFFFFu & g_psx_ram_mask);
}

#ifdef __cplusplus
}
#endif

#endif
