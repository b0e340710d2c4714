// The BIOS dispatcher, shared by every compiled-in BIOS image's dispatch file.
#include "runtime/dispatch/bios_dispatch.h"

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

}  // namespace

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
