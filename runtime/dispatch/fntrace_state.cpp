// The state of function-entry tracing that the rest of the program reads:
// the rings and whether the game executable has started. Kept apart from the
// tracer so readers (the bus, the frontend, the exit report) link without
// the tracer's neighbours.
#include "runtime/dispatch/fntrace.h"

#include "platform/take_set_slots.h"
#include "runtime/dispatch/fntrace_internal.h"

namespace {

void no_mod_dispatch(uint32_t) {}
void no_text_dispatch(CPUState*, uint32_t) {}
void no_game_started(CPUState*) {}

}  // namespace

extern "C" {
FntraceHooks g_fntrace_hooks = {no_mod_dispatch, no_text_dispatch, no_game_started};
PsxDispTailEntry g_disp_tail[PSX_DISP_TAIL_SIZE];
uint64_t g_disp_tail_seq;
PsxSpDomainEntry g_spdom_ring[PSX_SPDOM_RING_SIZE];
uint64_t g_spdom_seq;
PsxFnTraceRecord* g_fntrace_ring;
uint64_t g_fntrace_seq;
// Until a first dispatch reads the tracing switch every dispatch takes the
// full record.
uint32_t g_fntrace_wanted = FNTRACE_WANT_ENTRIES;
uint32_t g_fntrace_prev_sp;
uint64_t g_fntrace_last_flat;
}

namespace fntrace_detail {

uint32_t s_game_entry_phys;

}  // namespace fntrace_detail

extern "C" {

void fntrace_set_game_range(uint32_t entry) {
    fntrace_detail::s_game_entry_phys = entry & 0x1FFFFFFFu;
    g_psx_game_started = 0;
    fntrace_want(FNTRACE_WANT_GAME_START, fntrace_detail::s_game_entry_phys != 0);
}

int fntrace_is_game_started(void) { return g_psx_game_started; }

void fntrace_restore_game_started(int flag) {
    g_psx_game_started = flag ? 1 : 0;
    // The start is looked for only once the game's entry is known.
    fntrace_want(FNTRACE_WANT_GAME_START, !flag && fntrace_detail::s_game_entry_phys != 0);
}

void fntrace_want(uint32_t bits, int on) {
    if (on)
        __atomic_fetch_or(&g_fntrace_wanted, bits, __ATOMIC_RELAXED);
    else
        __atomic_fetch_and(&g_fntrace_wanted, ~bits, __ATOMIC_RELAXED);
}

void fntrace_attach_hooks(const FntraceHooks* hooks) { take_set_slots(g_fntrace_hooks, hooks); }

}  // extern "C"
