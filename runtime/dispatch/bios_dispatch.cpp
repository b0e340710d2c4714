// The BIOS dispatcher, shared by every compiled-in BIOS image's dispatch file.
#include "runtime/dispatch/bios_dispatch.h"

#include <algorithm>

#include "diagnostics/debug_globals.h"
#include "generated/psx_runtime.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/icache.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/ram_word_read.h"

extern "C" {

uint64_t g_dispatch_static_hits;

// The game dispatcher's text window question.
int psx_game_address_in_text(uint32_t address);

}  // extern "C"

namespace {

// The stub's words as the context would read them (they lie in RAM).
inline int stub_form(CPUState* ctx, uint32_t phys, uint32_t w[4]) {
    if (!psx_ctx_reads_ram_plainly(ctx)) return psx_bios_vector_form(ctx, phys, w);
    for (uint32_t k = 0; k < 4; k++) w[k] = psx_rt_ram_word((phys + 4 * k) & g_psx_ram_mask);
    return psx_bios_vector_classify(w);
}

// Whether n more cycles charged one at a time in the plain regime would all
// stay in the batch: inside a routine they always do, outside one while the
// batch stays below the limit its first charge sets.
inline bool charges_stay_batched(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    if (g_psx_cyc_bb_defer > 0) return b <= UINT32_MAX - n;
    uint32_t limit = g_psx_cyc_batch_limit;
    if (b == 0) {
        const uint64_t now = psx_cycle_count, deadline = psx_next_service_cycle;
        limit =
            now < deadline ? uint32_t(std::min<uint64_t>(deadline - now, PSX_CYC_BATCH_MAX)) : 1;
    }
    return uint64_t(b) + n < limit;
}

// The stub's fetches and steps in the plain regime with every word cached
// and the cycles sure to stay batched: a hit changes nothing, and once the
// first step has handed its load over nothing is pending, so each later
// step only uses the current slot's credit or owes its cycle, clears its
// sources and hands over no load. Every cycle owed, the first step's too,
// then goes in with one charge.
//
// Outside a routine, with nothing batched before, the stub's cycles are
// then put into the clock: they stay below the room to the next device
// event, so committing them services nothing and the clock reads the same,
// but the routine the stub leads to finds nothing batched and may run its
// static copy instead of stepping its first block.
[[gnu::always_inline]] inline int stub_quick(CPUState* ctx, uint32_t pc, const uint32_t* masks,
                                             uint32_t n) {
    if (g_psx_cyc_regime != 0 || ctx->credit_slot >= PSX_NO_REG || !charges_stay_batched(n))
        return 0;
    const bool commit = g_psx_cyc_batch == 0 && g_psx_cyc_bb_defer <= 0;
    // Unrolled, the stub's constant masks fold into their few stores.
#pragma GCC unroll 4
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t a = pc + 4 * k;
        if (g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] != a) return 0;
    }
    // In the batch one charge adds up as several would.
    uint8_t* credit = &ctx->load_credit[ctx->credit_slot];
    uint32_t owed = 0;
    if (*credit != 0)
        --*credit;
    else
        owed = 1;
    psx_rt_step_hand_over(ctx, masks[0]);
    credit = &ctx->load_credit[ctx->credit_slot];
#pragma GCC unroll 4
    for (uint32_t k = 1; k < n; k++) {
        if (*credit != 0)
            --*credit;
        else
            owed++;
        psx_rt_clear_sources(ctx, masks[k]);
    }
    ctx->load_credit[PSX_NO_REG] = (uint8_t)ctx->pending_load_wait;
    ctx->last_load_slot = PSX_NO_REG;
    if (owed != 0) psx_cyc_charge(owed);
    if (commit) psx_cyc_batch_flush();
    return 1;
}

}  // namespace

#define BIOS_LOOP_STUB_QUICK(ctx, pc, masks, n) stub_quick((ctx), (pc), (masks), (n))
#define BIOS_LOOP_STUB_FORM(ctx, phys, w) stub_form((ctx), (phys), (w))
#define BIOS_LOOP_SEGMENT_MISS psx_segment_miss_record_inline
#define BIOS_LOOP_TTY(c) psx_guest_tty_putchar(c)
#define BIOS_LOOP_RECORD(ctx, pc) fntrace_record_inline((ctx), (pc))
#define BIOS_LOOP_HLE_OFFERED(phys) psx_bios_hle_wants(phys)
// The check does nothing while no escape is pending.
#define BIOS_LOOP_ESCAPE_CHECK(ctx)                          \
    do {                                                     \
        if (g_rfe_escape_pending) psx_rfe_escape_check(ctx); \
    } while (0)
#define BIOS_LOOP_MOD_FUNCTION(ctx, pc) \
    (g_psx_mod_guest_functions != 0 && g_dispatch_mod_hooks.guest_function((ctx), (pc)) != 0)
// The dirty question's answers move the code stamp, the kernel's answers
// the bless epoch; both only grow, so their sum moves with either.
#define BIOS_LOOP_ROAD_GEN() (g_code_watch_stamp + g_psx_kbless_epoch)
#define BIOS_LOOP_BLESS_HIT() (g_psx_kbless_native_hits++)
// Clean game text runs under the loop's token.
#define BIOS_LOOP_GAME_FALLBACK(img, ctx, pc, stop) \
    dirty_ram_dispatch_bios_loop((img), (ctx), (pc), (stop))
#include "runtime/dispatch/bios_dispatch_loop.h"

extern "C" {

const BiosDispatchEntry* psx_bios_dispatch_find(const BiosDispatchEntry* table, uint32_t count,
                                                uint32_t key) {
    return bios_loop_find(table, count, key);
}

uint32_t psx_bios_dispatch_key(const BiosDispatchImage* img, uint32_t pc) {
    return bios_loop_key(img, pc);
}

void psx_dispatch_impl(const BiosDispatchImage* img, CPUState* ctx, uint32_t pc, uint32_t stop) {
    bios_loop_run(img, ctx, pc, stop);
}

}  // extern "C"
