/* The game dispatcher: the tables generated with the game's translated
 * routines, and the operations that dispatch guest addresses to them while
 * the game text they were translated from is unchanged in RAM. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_GAME_DISPATCH_H
#define BRANTOVEX_RUNTIME_DISPATCH_GAME_DISPATCH_H

#include <stdint.h>

#include "runtime/core/code_watch.h" /* GameCodeRange */
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/dispatch/dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry or resume point of a translated routine. */
typedef struct GameDispatchEntry {
    uint32_t pc;          /* full guest address; lookups match it exactly */
    uint32_t resume;      /* pc the routine is called with: 0 or the label */
    uint32_t first_range; /* index into k_psx_game_code_ranges */
    uint32_t range_count; /* 0 = never run natively */
    PsxRoutine routine;
} GameDispatchEntry;

/* Generated with the routines: the text window (physical start, bytes), one
 * 1-based record index per word of it, the records (ending with a zero
 * record) and the code ranges. */
extern const uint32_t k_psx_game_text_lo;
extern const uint32_t k_psx_game_text_bytes;
extern const uint16_t k_psx_game_dispatch_index[];
extern const GameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const GameCodeRange k_psx_game_code_ranges[];

/* Set to 1 before the program starts by each dispatch file: compiled code
 * charges cycles per instruction. */
extern uint32_t g_psx_cps_mode;

int psx_game_address_in_text(uint32_t address);
int psx_game_is_function_entry(uint32_t address);
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);

/* The record for an address, or null: the lookup the operations share. */
const GameDispatchEntry* psx_game_dispatch_lookup(uint32_t address);

/* Direct calls between translated routines. A dispatch loop that does
 * nothing between routines but this dispatcher's work, the escape check and
 * its stop test runs each routine through psx_dispatch_game_loop, which
 * hands the routine a token: the loop's stop address in the low 32 bits, the
 * loop's kind above them and the call levels left at the top. Every routine
 * takes the token at its entry and clears it, so a routine entered any other
 * way holds none. A routine holding one may, at a call to a known entry,
 * call the callee itself where the loop would have done exactly that
 * (passing the token on with one level less), and go on at the return
 * address where the loop would have entered this routine there; anywhere
 * else it leaves as without the token, and the loop takes over. The levels
 * bound the host stack: past them the calls leave.
 *
 * The BIOS loop's kind: the token handed where that loop's game fallback
 * dispatches clean game text. Between two routines that loop and the
 * dirty-RAM dispatch do more (see psx_game_direct_enter_bios). */
extern uint64_t g_psx_direct_token;
#define PSX_DIRECT_LEVEL (1ull << 40)
#define PSX_DIRECT_LEVELS 32u
#define PSX_DIRECT_BIOS_LOOP (1ull << 32)
/* Set by a caller that left in the usual block-entry timing state with
 * nothing run since but the quiet entry check: the callee may then start
 * its entry block's static copy after the cache test alone, and ctx->pc is
 * 0 (no resume label to look for). The caller has also taken the callee's
 * defer level for it (see psx_game_direct_enter_held). Routines take it off
 * the token at their entry, so it never travels further. */
#define PSX_DIRECT_USUAL (1ull << 33)
/* The same news the other way: every exit of a routine that takes the token
 * writes 1 here where it left in the usual state with nothing run since its
 * quiet exit gate, 0 otherwise; a direct call reads it right after its
 * callee returned, before it goes on at the return address. */
extern uint32_t g_psx_direct_left_usual;

/* A routine's variant for direct calls takes the token as its argument (the
 * global stays clear) and answers in place of g_psx_direct_left_usual: 0
 * where it left as a routine leaves, or PSX_DIRECT_HELD | pc where it left
 * for pc in the usual state, in which case it has neither put pc into
 * ctx->pc nor left its defer level yet. A caller going on at that pc keeps
 * the level as its own, where the usual leave and its own entry would have
 * cancelled, and clears ctx->pc as that entry would; any other way it puts
 * ctx->pc and leaves the level first (psx_rt_static_defer_end), as the
 * callee's leave would have. The public routine does that itself after the
 * variant. Levels are at least 1 where a usual state is left: every static
 * copy starts from a level above 0. */
#define PSX_DIRECT_HELD (1ull << 32)
/* A held answer promises more: the leave's exit commit charged cycles, so
 * the clock has moved past every check noted so far (see
 * psx_game_direct_return_quick). A leave whose commit may have charged
 * nothing adds this bit, and its caller takes the general road. */
#define PSX_DIRECT_HELD_STILL (1ull << 33)
/* A held answer may instead name a known timing state other than the
 * usual one, the k-th (from 1) of the routine's own leave states: its leave
 * put that state into the runtime, nothing batched, and its commit moved
 * the clock.
 * Only the routine's own calls to itself read k (they know its states);
 * every other caller takes the answer as a leave in another state. */
#define PSX_DIRECT_HELD_STATE_SHIFT 34
#define PSX_DIRECT_HELD_STATE(k) ((uint64_t)(k) << PSX_DIRECT_HELD_STATE_SHIFT)

/* Whether a variant's answer left the usual state. */
static inline int psx_direct_left_usual(uint64_t left) {
    return left != 0 && (left >> PSX_DIRECT_HELD_STATE_SHIFT) == 0;
}

/* The token the BIOS loop's game fallback hands a routine, for a loop that
 * stops at `stop`. */
static inline uint64_t psx_direct_bios_loop_token(uint32_t stop) {
    return (uint64_t)PSX_DIRECT_LEVELS * PSX_DIRECT_LEVEL | PSX_DIRECT_BIOS_LOOP | stop;
}

/* The dispatch of a loop that stops at `stop`: as psx_dispatch_game_compiled,
 * handing the routine its token. */
int psx_dispatch_game_loop(CPUState* ctx, uint32_t address, uint32_t stop);
/* The same for the BIOS loop's game fallback: its kind of token. */
int psx_dispatch_game_bios_loop(CPUState* ctx, uint32_t address, uint32_t stop);
/* The record of a routine address whose code may run natively, as
 * psx_game_text_native_ok judges it, or null; and the dispatch of such a
 * record, handing the routine `token` (0 for psx_dispatch_game_compiled's
 * kind), for a caller that looked it up once. */
const GameDispatchEntry* psx_game_native_entry(uint32_t address);
int psx_dispatch_game_entry(CPUState* ctx, const GameDispatchEntry* entry, uint64_t token);
/* Both in one call, for a caller with nothing to do between them: -1 where
 * the address has no such record. */
int psx_dispatch_game_native(CPUState* ctx, uint32_t address, uint64_t token);

/* A call to an address known only at run time, by a routine holding
 * `token`, once it left with ctx->pc == address: runs the routine there and
 * answers true where the loop would have done only that; false changes
 * nothing. */
int psx_game_direct_call(CPUState* ctx, uint32_t address, uint64_t token);

/* Provided by code-write watching: whether every code range of a routine
 * still equals the text it was translated from. */
int dirty_ram_text_native_ok_ranges(const GameCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const GameCodeRange* ranges, uint32_t count,
                                         uint32_t entry_pc);
/* The key a positive verdict is kept under, and the marking of a routine's
 * words as code so that stores changing them change the key. */
uint64_t dirty_ram_code_verdict_key(const GameCodeRange* ranges, uint32_t count);
void dirty_ram_mark_code_ranges(const GameCodeRange* ranges, uint32_t count);
uint64_t dirty_ram_code_stamp(void);
/* Whether the run is forced to interpret (every verdict refused). */
int dirty_ram_interp_forced(void);

/* Provided by VSync-query acceleration: non-zero when it did the routine's
 * work natively. */
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t address);
/* The only address it can accept (an odd one while nothing is configured):
 * the dispatcher compares before offering, so other entries pay no call. */
extern uint32_t g_vsync_query_offer_key;

/* Per record, the key under which its routine's code was last found equal
 * to the translated text (0: not known to be) and the code stamp it was
 * last seen at; null until the first full check. The record the VSync
 * query is offered at keeps its stamp with PSX_VERDICT_OFFERED added, which
 * no stamp reaches: the stamp alone then tells a direct entry that the loop
 * would do more there. */
typedef struct PsxGameVerdict {
    uint64_t key, stamp;
} PsxGameVerdict;
extern PsxGameVerdict* g_psx_game_verdicts;
#define PSX_VERDICT_OFFERED (1ull << 63)

/* Whether record `index` has a verdict kept and nothing changed since. */
static inline int psx_game_verdict_kept(uint32_t index) {
    if (g_psx_game_verdicts == 0) return 0;
    /* The stamp never reads 0 and a verdict without a key keeps stamp 0, so
     * the stamp alone answers. */
    return (g_psx_game_verdicts[index].stamp & ~PSX_VERDICT_OFFERED) == g_code_watch_stamp;
}

/* The same for a direct entry, false also at the VSync query's record. A
 * routine holds a token only where the verdicts exist (the dispatch hands
 * none before), so the pointer needs no test. */
static inline int psx_game_verdict_kept_direct(uint32_t index) {
    return g_psx_game_verdicts[index].stamp == g_code_watch_stamp;
}

/* Marks the record the VSync query is now offered at, and only that one;
 * called where the offered address changes. */
void psx_game_verdicts_mark_offer(void);

/* The interrupt check at a routine entry. Its quiet case, made here as the
 * runtime's check makes it: nothing open to charge and nothing asking, so
 * the entry only counts as a quiet exit, unless the check already ran at
 * this pc and cycle. */
static inline int psx_game_entry_counts_quiet(uint32_t address) {
    /* The pc first, in line: it rules out most entries without a call. */
    return ((g_psx_last_check_pc ^ address) & 0x1FFFFFFFu) != 0 ||
           !psx_interrupts_checked_at_current_cycle(address);
}

/* True when nothing ran but the count of a quiet exit. In line wherever it
 * is written: a routine's direct returns make it, and out of line the call
 * costs more than its usual case. */
static inline __attribute__((always_inline)) int psx_game_entry_check(CPUState* ctx,
                                                                      uint32_t address) {
    /* Nothing open and nothing in the attention word or the software lines,
     * tested at once: the block exits' loose test, with which the full test
     * can only agree. */
    const uintptr_t open = (uintptr_t)g_psx_cyc_batch | (uintptr_t)g_psx_cyc_local_acc;
    if ((open | g_psx_exit_attention | (ctx->cop0[PSX_COP0_CAUSE] & 0x300u)) == 0) {
        if (!psx_quiet_exit_due()) {
            if (psx_game_entry_counts_quiet(address)) psx_quiet_exits_add_clear();
            return 1;
        }
    } else if (open == 0 && psx_exit_gate_quiet(ctx)) {
        if (psx_game_entry_counts_quiet(address)) psx_quiet_exits_add();
        return 1;
    }
    psx_check_interrupts_dispatch_entry(ctx, address);
    return 0;
}

/* The same where the caller's loose exit gate has just passed with nothing
 * batched and no local accumulator (a static copy's call): what the test
 * above reads is known clear, so only the count is left. */
static inline int psx_game_entry_check_clear(CPUState* ctx, uint32_t address) {
    /* The usual case as the loose gate makes it: a countdown above 1 is no
     * maintenance due, and its decrement the count. A countdown of 1 is
     * left so and goes the long way. */
    if (((g_psx_last_check_pc ^ address) & 0x1FFFFFFFu) != 0 && psx_exit_gate_pass_loose(ctx))
        return 1;
    if (!psx_quiet_exit_due()) {
        if (psx_game_entry_counts_quiet(address)) psx_quiet_exits_add_clear();
        return 1;
    }
    psx_check_interrupts_dispatch_entry(ctx, address);
    return 0;
}

/* Provided by dirty-RAM dispatch: the rest of psx_game_direct_enter under a
 * BIOS loop's token, with the same answer and effects. */
int psx_game_direct_enter_bios(CPUState* ctx, uint32_t address);

/* What the loop does after a routine left with ctx->pc == address and
 * before it calls the routine of record `index` (the record of address,
 * checked by the caller), when that is all it would do: true once the entry
 * interrupt check is made and ctx->pc cleared for the routine's entry; false
 * changes nothing (an escape pending, the code's kept verdict gone: the
 * full check's refusal has its own bookkeeping, the VSync query's address),
 * and the loop then dispatches as usual. `token` is the caller's: its kind
 * says which loop. Inline in translated code. */
static inline int psx_game_direct_enter(CPUState* ctx, uint32_t address, uint32_t index,
                                        uint64_t token) {
    if (g_rfe_escape_pending != 0 || !psx_game_verdict_kept_direct(index)) return 0;
    if (token & PSX_DIRECT_BIOS_LOOP) return psx_game_direct_enter_bios(ctx, address);
    psx_game_entry_check(ctx, address);
    ctx->pc = 0;
    return 1;
}

/* The same at a direct call's return address, answering 2 where the callee
 * left in the usual state (g_psx_direct_left_usual) and it entered with
 * nothing run but the quiet entry check, so that the timing state holds for
 * the block there. The callee's loose gate passed with nothing run since:
 * what the full test reads is then known clear, and no escape is pending
 * (see psx_game_direct_enter_clear). */
/* In line wherever it is written: out of line, a variant's caller would
 * pay a call on every return a BIOS loop's token sends this way. */
static inline __attribute__((always_inline)) int psx_game_direct_enter_usual_from(
    CPUState* ctx, uint32_t address, uint32_t index, uint64_t token, uint32_t left_usual) {
    if (left_usual != 0) {
        if (!psx_game_verdict_kept_direct(index)) return 0;
        if (token & PSX_DIRECT_BIOS_LOOP) return psx_game_direct_enter_bios(ctx, address);
        const int quiet = psx_game_entry_check_clear(ctx, address);
        ctx->pc = 0;
        return 1 + quiet;
    }
    if (g_rfe_escape_pending != 0 || !psx_game_verdict_kept_direct(index)) return 0;
    if (token & PSX_DIRECT_BIOS_LOOP) return psx_game_direct_enter_bios(ctx, address);
    psx_game_entry_check(ctx, address);
    ctx->pc = 0;
    return 1;
}

static inline int psx_game_direct_enter_usual(CPUState* ctx, uint32_t address, uint32_t index,
                                              uint64_t token) {
    return psx_game_direct_enter_usual_from(ctx, address, index, token, g_psx_direct_left_usual);
}

/* Whether a routine holding `token` (its PSX_DIRECT_USUAL bit taken off)
 * may enter its callees and its returns on the quick tests below that take
 * no token: a level left, under the game loop. Known at its entry. */
static inline int psx_game_direct_token_quick(uint64_t token) {
    return token >= PSX_DIRECT_LEVEL && (token & PSX_DIRECT_BIOS_LOOP) == 0;
}

/* The entry check of record `index`, where a commit has just moved the
 * clock with nothing run since but the loose gate, under such a token:
 * true where the full road would answer 2 (the entry only counts its exit,
 * ctx->pc then 0); false changes nothing. Every check notes the clock it
 * ran at, and the clock only moves on, so no check ran at this cycle,
 * whatever pc the last one had. */
static inline int psx_game_direct_moved_entry(CPUState* ctx, uint32_t index) {
    if (!psx_game_verdict_kept_direct(index) || !psx_exit_gate_pass_loose(ctx)) return 0;
    ctx->pc = 0;
    return 1;
}

/* The usual case of the above after a variant's held answer (PSX_DIRECT_HELD
 * alone, its commit moved the clock), which left nothing to look at but
 * these: true where it would answer 2; false changes nothing, and the
 * caller, its level left, asks the above. */
static inline int psx_game_direct_return_quick(CPUState* ctx, uint32_t address, uint32_t index,
                                               uint64_t token) {
    (void)address;
    return (token & PSX_DIRECT_BIOS_LOOP) == 0 && psx_game_direct_moved_entry(ctx, index);
}

/* The same from a static copy's call whose loose exit gate passed (see
 * psx_game_entry_check_clear). An escape is only ever pending inside an
 * exception, whose bit in the attention word holds the countdown at 1:
 * the pass says none is. */
static inline int psx_game_direct_enter_clear(CPUState* ctx, uint32_t address, uint32_t index,
                                              uint64_t token) {
    if (!psx_game_verdict_kept_direct(index)) return 0;
    if (token & PSX_DIRECT_BIOS_LOOP) return psx_game_direct_enter_bios(ctx, address);
    const int quiet = psx_game_entry_check_clear(ctx, address);
    ctx->pc = 0;
    return 1 + quiet;
}

/* The usual case of psx_game_direct_enter_held below, its first road,
 * asked before ctx->pc is put at the callee: true where it would answer 2
 * (ctx->pc then 0); false changes nothing, and the caller puts ctx->pc
 * there and asks psx_game_direct_enter_held. */
static inline int psx_game_direct_held_quick(CPUState* ctx, uint32_t address, uint32_t index,
                                             uint64_t token) {
    if (g_psx_cyc_bb_defer <= 0 || (token & PSX_DIRECT_BIOS_LOOP) != 0 ||
        !psx_game_verdict_kept_direct(index) ||
        ((g_psx_last_check_pc ^ address) & 0x1FFFFFFFu) == 0 || !psx_exit_gate_pass_loose(ctx))
        return 0;
    ctx->pc = 0;
    return 1;
}

/* The same where the call's exit commit moved the clock with nothing run
 * since but the loose gate (see psx_game_direct_moved_entry). */
static inline int psx_game_direct_held_moved(CPUState* ctx, uint32_t address, uint32_t index,
                                             uint64_t token) {
    (void)address;
    return g_psx_cyc_bb_defer > 0 && (token & PSX_DIRECT_BIOS_LOOP) == 0 &&
           psx_game_direct_moved_entry(ctx, index);
}

/* The same where the caller has not left its defer level yet (a static
 * copy's exit leaves it as psx_rt_static_defer_end does). Answering 2 it
 * hands the callee the level the callee's own entry would take, so the
 * callee, given a usual token, takes none; answering 1 or 0 it has left the
 * level as the caller's exit would. The usual case is a level above 0,
 * where leaving one and taking one cancel. */
static inline int psx_game_direct_enter_held(CPUState* ctx, uint32_t address, uint32_t index,
                                             uint64_t token) {
    const int32_t depth = g_psx_cyc_bb_defer;
    if (depth > 0 && (token & PSX_DIRECT_BIOS_LOOP) == 0 && psx_game_verdict_kept_direct(index) &&
        ((g_psx_last_check_pc ^ address) & 0x1FFFFFFFu) != 0 && psx_exit_gate_pass_loose(ctx)) {
        ctx->pc = 0;
        return 2;
    }
    if (depth > 0) g_psx_cyc_bb_defer = depth - 1;
    const int entered = psx_game_direct_enter_clear(ctx, address, index, token);
    if (entered == 2) g_psx_cyc_bb_defer++;
    return entered;
}

/* The dispatch record a direct call to `address` enters, or NULL: not the
 * loop's stop, a BIOS call vector, a misaligned address, or an address with
 * no record starting there. */
static inline const GameDispatchEntry* psx_game_direct_record(uint32_t address, uint64_t token) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    if ((uint32_t)token == address || phys == 0xA0u || phys == 0xB0u || phys == 0xC0u ||
        (address & 3u) != 0)
        return NULL;
    const uint32_t offset = phys - k_psx_game_text_lo;
    if (offset >= k_psx_game_text_bytes) return NULL;
    const uint32_t i = k_psx_game_dispatch_index[offset >> 2];
    if (i == 0) return NULL;
    const GameDispatchEntry* e = &k_psx_game_dispatch[i - 1];
    return e->pc == address ? e : NULL;
}

/* psx_game_direct_call in line, for translated code: the same tests, the
 * record's lookup and the call, without a frame of its own. */
static inline int psx_game_direct_call_inline(CPUState* ctx, uint32_t address, uint64_t token) {
    if (token < PSX_DIRECT_LEVEL) return 0;
    const GameDispatchEntry* e = psx_game_direct_record(address, token);
    if (e == NULL ||
        !psx_game_direct_enter(ctx, address, (uint32_t)(e - k_psx_game_dispatch), token))
        return 0;
    ctx->pc = e->resume;
    g_psx_direct_token = token - PSX_DIRECT_LEVEL;
    e->routine(ctx);
    return 1;
}

/* Its usual case from a static copy whose exit commit moved the clock and
 * whose loose gate passed, under a token psx_game_direct_token_quick
 * accepts: no escape is pending (see psx_game_direct_enter_clear), the entry
 * only counts (see psx_game_direct_moved_entry), and a routine's own entry
 * is handed the caller's level and the usual state with the token
 * (PSX_DIRECT_USUAL). True once the routine ran; false changes nothing. */
static inline int psx_game_direct_call_moved(CPUState* ctx, uint32_t address, uint64_t token) {
    const GameDispatchEntry* e = psx_game_direct_record(address, token);
    if (e == NULL || e->resume != 0 ||
        !psx_game_direct_moved_entry(ctx, (uint32_t)(e - k_psx_game_dispatch)))
        return 0;
    g_psx_direct_token = token - PSX_DIRECT_LEVEL + PSX_DIRECT_USUAL;
    e->routine(ctx);
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
