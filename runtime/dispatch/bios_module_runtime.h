/* The runtime as a BIOS module's routines and dispatcher see it: the helpers
 * of an overlay library (runtime/dispatch/library_runtime.h), with traps and
 * the dispatcher's neighbours and globals reached through the BIOS module
 * table handed to psx_bios_module_init. The module needs no symbol of the
 * program. Include once per module, before its routines.
 *
 * Cycles are counted in the module and charged before every call out, at
 * block exits and before every store: no flush hook of the program covers a
 * module, so its stores charge what the block counted so far themselves. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULE_RUNTIME_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULE_RUNTIME_H

/* The records first: their headers declare the names defined below. */
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_dispatch_image.h"
#include "runtime/dispatch/bios_module_abi.h"
#include "runtime/dispatch/library_runtime.h"

/* The table, set once by psx_bios_module_init. */
static const BiosModuleCallbacks* psx_bm;

#undef psx_break
#undef psx_unaligned_access
#undef psx_arith_overflow
static PSX_RT_UNUSED void psx_break(CPUState* ctx, uint32_t code, uint32_t pc) {
    psx_ol_flush();
    psx_bm->brk(ctx, code, pc);
}
static PSX_RT_UNUSED void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc) {
    psx_ol_flush();
    psx_bm->unaligned_access(ctx, address, pc);
}
static PSX_RT_UNUSED void psx_arith_overflow(CPUState* ctx) {
    psx_ol_flush();
    psx_bm->arith_overflow(ctx);
}

/* ctx->write32(a, v) and its kin: the pending cycles go first. The member
 * declarations are not calls, so only calls take this form. */
#define write32(a, v) write32((psx_ol_flush(), (a)), (v))
#define write16(a, v) write16((psx_ol_flush(), (a)), (v))
#define write8(a, v) write8((psx_ol_flush(), (a)), (v))

/* The dispatcher's neighbours. */
#define fntrace_record(ctx, pc) psx_bm->fntrace_record((ctx), (pc))
#define fntrace_is_game_started() psx_bm->fntrace_is_game_started()
#define dirty_ram_text_native_ok(phys) psx_bm->dirty_ram_text_native_ok(phys)
#define dirty_ram_is_dirty(phys) psx_bm->dirty_ram_is_dirty(phys)
#define dirty_ram_dispatch(ctx, pc, stop) \
    (psx_ol_flush(), psx_bm->dirty_ram_dispatch((ctx), (pc), (stop)))
#define psx_game_address_in_text(address) psx_bm->game_address_in_text(address)
#define psx_kernel_bless_dispatchable(key) psx_bm->kernel_bless_dispatchable(key)
#define debug_server_trace_dispatch(key) psx_bm->debug_server_trace_dispatch(key)
#define psx_segment_miss_record_kind(a, h, r31, sp, frame, kind) \
    psx_bm->segment_miss_record_kind((a), (h), (r31), (sp), (frame), (kind))
#define psx_rfe_escape_check(ctx) (psx_ol_flush(), psx_bm->rfe_escape_check(ctx))
#define psx_icache_fetch(ctx, pc) psx_rt_icache_fetch((ctx), (pc))
#define psx_check_interrupts(ctx) (psx_ol_flush(), psx_ol->ci(ctx))

/* The dispatcher's globals. */
#define g_psx_bios_hle_hook (*psx_bm->bios_hle_hook)
#define g_psx_dispatch_depth (*psx_bm->dispatch_depth)
#define g_dispatch_static_hits (*psx_bm->dispatch_static_hits)
#define g_debug_current_func_addr (*psx_bm->debug_current_func_addr)
#define g_psx_bail_flattened (*psx_bm->bail_flattened)
#define g_psx_ram_mask (*psx_bm->ram_mask)
#define s_frame_count (*psx_bm->frame_count)
#define g_psx_call_bail (*psx_ol->call_bail)
#define BIOS_LOOP_BAIL_FIRST (*psx_ol->bail_first)
#define BIOS_LOOP_BAIL_RESOLVED (*psx_ol->bail_resolved)

#endif
