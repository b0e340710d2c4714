// The game dispatcher's operations over the generated tables.
#include "runtime/dispatch/game_dispatch.h"

#include <cstdlib>

#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/dispatch/dispatch.h"

extern "C" {
PsxGameVerdict* g_psx_game_verdicts;
}

namespace {

using Verdict = PsxGameVerdict;

// The stamp a record keeps its verdict under (see PSX_VERDICT_OFFERED).
uint64_t kept_stamp(const GameDispatchEntry* e, uint64_t stamp) {
    return stamp != 0 && e->pc == g_vsync_query_offer_key ? stamp | PSX_VERDICT_OFFERED : stamp;
}

// The code-identity check of a routine, answered from its kept verdict while
// no store changed its code and nothing else the check reads changed.
bool code_identical(const GameDispatchEntry* e) {
    const GameCodeRange* ranges = &k_psx_game_code_ranges[e->first_range];
    if (g_psx_game_verdicts == nullptr) {
        g_psx_game_verdicts =
            static_cast<Verdict*>(std::calloc(k_psx_game_dispatch_count + 1, sizeof(Verdict)));
        if (g_psx_game_verdicts == nullptr)
            return dirty_ram_text_native_ok_ranges(ranges, e->range_count) != 0;
    }
    Verdict& v = g_psx_game_verdicts[e - k_psx_game_dispatch];
    const uint64_t stamp = dirty_ram_code_stamp();
    if (v.key != 0 && (v.stamp & ~PSX_VERDICT_OFFERED) == stamp) return true;
    // No verdict is kept while interpretation is forced: refused without a
    // look at the code, as the full check would.
    if (dirty_ram_interp_forced()) return false;
    const uint64_t key = dirty_ram_code_verdict_key(ranges, e->range_count);
    if (key != 0 && v.key == key) {
        v.stamp = kept_stamp(e, stamp);
        return true;
    }
    if (!dirty_ram_text_native_ok_ranges(ranges, e->range_count)) return false;
    // Marking the words as code bumps nothing: the key and stamp taken
    // before stay the ones this verdict was made under.
    dirty_ram_mark_code_ranges(ranges, e->range_count);
    v.key = key;
    v.stamp = key != 0 ? kept_stamp(e, stamp) : 0;
    return true;
}

// The usual case of the check, made inline by the dispatcher. Taking the
// stamp first changes nothing: the full check takes it again and gets the
// same.
inline bool verdict_still_holds(uint32_t index) { return psx_game_verdict_kept(index) != 0; }

// Whether the routine of entry `e` may run: its code still the translated
// text. Out of line, so the dispatcher's usual path keeps few registers.
[[gnu::noinline]] bool runnable_slow(const GameDispatchEntry* e) {
    return e->range_count != 0 && code_identical(e);
}

inline void entry_check(CPUState* ctx, uint32_t address) { psx_game_entry_check(ctx, address); }

// Index of the entry for a routine address, plus 1; 0 when there is none.
inline uint32_t lookup_index(uint32_t address) {
    if (address & 3u) return 0;
    const uint32_t offset = (address & 0x1FFFFFFFu) - k_psx_game_text_lo;
    if (offset >= k_psx_game_text_bytes) return 0;
    const uint32_t i = k_psx_game_dispatch_index[offset >> 2];
    return i != 0 && k_psx_game_dispatch[i - 1].pc == address ? i : 0;
}

// The run of record `e` once its code is known to be the translated text;
// `token` is handed to the routine. Inlined: the BIOS loop's game turn
// reaches it through psx_dispatch_game_native on every entry.
[[gnu::always_inline]] inline int run_entry(CPUState* ctx, const GameDispatchEntry* e,
                                            uint64_t token) {
    const uint32_t address = e->pc;
    entry_check(ctx, address);
    ctx->pc = e->resume;
    if (address != g_vsync_query_offer_key || psx_vsync_query_hle_try(ctx, address) == 0) {
        // Direct entries read the verdicts unguarded: no token without them.
        g_psx_direct_token = g_psx_game_verdicts != nullptr ? token : 0;
        e->routine(ctx);
    }
    return 1;
}

// The dispatch of record `e`.
int dispatch_game_entry(CPUState* ctx, const GameDispatchEntry* e, uint64_t token) {
    // A kept verdict implies code ranges: only the full check makes one.
    if (!verdict_still_holds(uint32_t(e - k_psx_game_dispatch)) && !runnable_slow(e)) return 0;
    return run_entry(ctx, e, token);
}

// The dispatch of a routine address.
int dispatch_game(CPUState* ctx, uint32_t address, uint64_t token) {
    const uint32_t i = lookup_index(address);
    return i != 0 ? dispatch_game_entry(ctx, &k_psx_game_dispatch[i - 1], token) : 0;
}

}  // namespace

extern "C" {

// Set by the generated tables when the code charges cycles per instruction.
uint32_t g_psx_cps_mode;
// The latest fresh routine entry, for crash reports.
uint32_t g_psx_last_fn_entry;

const GameDispatchEntry* psx_game_dispatch_lookup(uint32_t address) {
    const uint32_t i = lookup_index(address);
    return i != 0 ? &k_psx_game_dispatch[i - 1] : nullptr;
}

void psx_game_verdicts_mark_offer(void) {
    if (g_psx_game_verdicts == nullptr) return;
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; i++) {
        Verdict& v = g_psx_game_verdicts[i];
        v.stamp = kept_stamp(&k_psx_game_dispatch[i], v.stamp & ~PSX_VERDICT_OFFERED);
    }
}

int psx_game_address_in_text(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= 0x10000u && phys < k_psx_game_text_lo + k_psx_game_text_bytes ? 1 : 0;
}

int psx_game_is_function_entry(uint32_t address) {
    return psx_game_dispatch_lookup(address) != nullptr ? 1 : 0;
}

const GameDispatchEntry* psx_game_native_entry(uint32_t address) {
    const uint32_t i = lookup_index(address);
    if (i == 0) return nullptr;
    const GameDispatchEntry* e = &k_psx_game_dispatch[i - 1];
    return verdict_still_holds(i - 1) || runnable_slow(e) ? e : nullptr;
}

int psx_game_text_native_ok(uint32_t address) {
    return psx_game_native_entry(address) != nullptr ? 1 : 0;
}

int psx_game_text_native_ok_full(uint32_t address) { return psx_game_text_native_ok(address); }

int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
    return dispatch_game(ctx, address, 0);
}

uint64_t g_psx_direct_token;
uint32_t g_psx_direct_left_usual;

int psx_dispatch_game_loop(CPUState* ctx, uint32_t address, uint32_t stop) {
    return dispatch_game(ctx, address, uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL | stop);
}

int psx_dispatch_game_bios_loop(CPUState* ctx, uint32_t address, uint32_t stop) {
    return dispatch_game(ctx, address, psx_direct_bios_loop_token(stop));
}

int psx_dispatch_game_entry(CPUState* ctx, const GameDispatchEntry* entry, uint64_t token) {
    return dispatch_game_entry(ctx, entry, token);
}

int psx_dispatch_game_native(CPUState* ctx, uint32_t address, uint64_t token) {
    const uint32_t i = lookup_index(address);
    if (i == 0) return -1;
    const GameDispatchEntry* e = &k_psx_game_dispatch[i - 1];
    // A verdict found kept still holds for the run: nothing ran in between.
    if (!verdict_still_holds(i - 1) && !runnable_slow(e)) return -1;
    return run_entry(ctx, e, token);
}

int psx_game_direct_call(CPUState* ctx, uint32_t address, uint64_t token) {
    return psx_game_direct_call_inline(ctx, address, token);
}

}  // extern "C"
