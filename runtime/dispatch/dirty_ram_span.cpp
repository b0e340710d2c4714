// Guest code confined to an address span: runs interpreted from start until
// stop, with calls out of the span made natively and everything else a
// failure that is recorded for the caller.
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_internal.h"

namespace {

// Written by failures alone, so a run that succeeds leaves the previous record in place.
DirtyRamSpanFailure s_last_failure;

inline uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }
inline uint32_t segment_of(uint32_t a) { return a >> 29; }
// Compares physical addresses, so 0x80010000 and 0xA0010000 count as the same place; the end is
// exclusive.
inline bool inside(uint32_t a) {
    const uint32_t p = phys_of(a);
    return p >= g_dirty_ram.s_span_lo && p < g_dirty_ram.s_span_hi;
}

// The instruction at a is a JAL or JALR (the call that a return address names).
bool is_call_at(uint32_t a) {
    // Opcode 3 is JAL; opcode 0 with function 9 is JALR.
    if (!interp_pc_in_ram(a)) return false;
    const uint32_t w = interp::ram_word(a);
    return (w >> 26) == 3 || ((w >> 26) == 0 && (w & 63u) == 9);
}

int fail(CPUState* ctx, uint32_t reason, uint32_t address, uint32_t start, uint32_t stop,
         uint32_t unexpected, uint64_t instructions) {
    // Clearing the span lets a later run start. The held load lands before register 31 is
    // recorded, as it may be bound for it.
    g_dirty_ram.s_span_lo = g_dirty_ram.s_span_hi = 0;
    if (ctx != nullptr) interp_ld_flush(ctx);
    s_last_failure = DirtyRamSpanFailure{
        reason, address, start, stop, ctx != nullptr ? ctx->gpr[31] : 0u, unexpected, instructions};
    return 0;
}

}  // namespace

extern "C" {

// Returns 1 at stop, else 0 with a reason: 1 continuation of 0, 2 left without a call, 3 bail, 4
// over budget, 5 dispatch refused, 6 bad arguments, 7 callee ended elsewhere.
int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t stop, uint32_t budget) {
    if (ctx == nullptr || (start & 3u) || (stop & 3u) || g_dirty_ram.s_span_hi != 0 ||
        phys_of(start) >= phys_of(stop) || segment_of(start) != segment_of(stop)) {
        // Bypasses fail, which would clear the span of a run already in progress.
        s_last_failure = DirtyRamSpanFailure{6, start, start, stop, 0, 0, 0};
        return 0;
    }
    g_dirty_ram.s_span_lo = phys_of(start);
    g_dirty_ram.s_span_hi = phys_of(stop);
    ctx->pc = start;
    uint32_t f = start;
    uint32_t r = ctx->gpr[31];
    const uint64_t base = g_dirty_ram.g_dirty_ram_insns_run;
    for (;;) {
        const uint64_t ran = g_dirty_ram.g_dirty_ram_insns_run - base;
        if (f == 0) return fail(ctx, 1, f, start, stop, 0, ran);
        if (g_psx_call_bail) return fail(ctx, 3, f, start, stop, 0, ran);
        if (!inside(f)) {
            // A call links past its delay slot, so r - 8 must hold the call: r 0x80010008 names
            // one at 0x80010000.
            if (!(inside(r - 8) && is_call_at(r - 8)) || !(inside(r) || r == stop))
                return fail(ctx, 2, f, start, stop, 0, ran);
            ctx->pc = 0;
            interp_ld_flush(ctx);
            psx_dispatch_call(ctx, f, r);
            if (g_psx_call_bail) return fail(ctx, 3, f, start, stop, 0, ran);
            if (ctx->pc != 0 && ctx->pc != r) return fail(ctx, 7, f, start, stop, ctx->pc, ran);
            f = r;
        } else {
            // Tested only between dispatches, so one dispatch can overshoot the budget.
            if (ran > budget) return fail(ctx, 4, f, start, stop, 0, ran);
            if (!dirty_ram_dispatch(ctx, f, stop)) return fail(ctx, 5, f, start, stop, 0, ran);
            f = ctx->pc;
        }
        // Tested before looping, because stop lies outside the span and would be taken for a call
        // out.
        if (f == stop) {
            g_dirty_ram.s_span_lo = g_dirty_ram.s_span_hi = 0;
            interp_ld_flush(ctx);
            return 1;
        }
        r = ctx->gpr[31];
    }
}

void dirty_ram_span_get(uint32_t* lo_out, uint32_t* hi_out) {
    if (lo_out != nullptr) *lo_out = g_dirty_ram.s_span_lo;
    if (hi_out != nullptr) *hi_out = g_dirty_ram.s_span_hi;
}

// Stores the bounds unchecked; hi 0 means no span.
void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    g_dirty_ram.s_span_lo = lo;
    g_dirty_ram.s_span_hi = hi;
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure* out) {
    if (out != nullptr) *out = s_last_failure;
}

}  // extern "C"
