/* Runtime helpers that every translated source file includes as its own
 * static copy, so the compiler can inline them: the per-instruction cycle
 * step, the cycle charge and its batch, the exact advance, the batch flush,
 * the fast RAM loads and stores and the unaligned-access merges.
 *
 * They read the runtime's state only through the globals declared in the
 * headers below. Compiles as C11 and as C++20. */
#ifndef BRANTOVEX_GENERATED_PSX_RUNTIME_H
#define BRANTOVEX_GENERATED_PSX_RUNTIME_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/port_store.h"
#include "runtime/core/quiet_store.h"
#include "runtime/core/timed_load.h"
#include "generated/psx_runtime_merge.h"

/* Names the contract between translated routines and the runtime; save
 * states, the overlay cache and BIOS modules record it. */
#define PSX_CODEGEN_HASH 0xE8FF25C6u
/* The ABI tag and the code-generation version of the same contract; save
 * states record both beside the hash and refuse a mismatch. */
#define PSX_CODEGEN_ABI_TAG 30
#define PSX_CODEGEN_VERSION 17u

/* A charge outside routines commits its batch at the latest after this many
 * cycles. */
#define PSX_CYC_BATCH_MAX 64u
/* A local accumulator is pushed into the clock before it exceeds this. */
#define PSX_CYC_LOCAL_ACC_MAX 0x0FFFFFFFu

#if defined(__GNUC__) || defined(__clang__)
#define PSX_RT_LIKELY(x) __builtin_expect(!!(x), 1)
#define PSX_RT_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define PSX_RT_COLD __attribute__((noinline, cold))
#define PSX_RT_UNUSED __attribute__((unused))
/* Inlines every call made in the function except those to noinline ones. */
#define PSX_RT_FLATTEN __attribute__((flatten))
#define PSX_RT_ALWAYS_INLINE inline __attribute__((always_inline))
/* Between a static copy's write-backs of its register locals: stores made
 * one by one where they are, not gathered into vector stores whose packing
 * the compiler would hoist into the copy's straight path. */
#define PSX_RT_WRITE_BACK_APART() __asm__ volatile("" ::: "memory")
#else
#define PSX_RT_LIKELY(x) (x)
#define PSX_RT_UNLIKELY(x) (x)
#define PSX_RT_COLD
#define PSX_RT_UNUSED
#define PSX_RT_FLATTEN
#define PSX_RT_ALWAYS_INLINE inline
#define PSX_RT_WRITE_BACK_APART() ((void)0)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Adds n to the clock by the charging rule: the exact stepping regimes take
 * it whole, a charge during a device service only moves the clock, and
 * otherwise the devices are serviced once the deadline is reached. */
static PSX_RT_UNUSED void psx_rt_charge_exact(uint32_t n) {
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service)
        psx_devices_service_to_now();
}

/* Takes the open batch out and adds it to n. When the sum does not fit 32
 * bits the batch goes into the clock alone and n stays. */
static inline uint32_t psx_rt_take_batch(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b == 0) return n;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    uint32_t s = n + b;
    if (s < n) {
        psx_cycle_count += b;
        if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle)
            psx_devices_service_to_now();
        return n;
    }
    return s;
}

/* The header's exact charge: the open batch and n go into the clock now. */
static inline void psx_advance_cycles(uint32_t n) {
    n = psx_rt_take_batch(n);
    if (n != 0) psx_rt_charge_exact(n);
}

/* The same, out of line, for the rare paths of the batched charge. */
static PSX_RT_UNUSED PSX_RT_COLD void psx_rt_advance_exact(uint32_t n) { psx_advance_cycles(n); }

static PSX_RT_UNUSED PSX_RT_COLD void psx_rt_charge_slow_regime(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        uint32_t s = n + b;
        if (s < n)
            psx_advance_cycles_slow(b);
        else
            n = s;
    }
    psx_advance_cycles_slow(n);
}

static PSX_RT_UNUSED PSX_RT_COLD void psx_rt_charge_local(uint32_t* acc, uint32_t n) {
    uint32_t c = *acc;
    uint32_t s = c + n;
    if (s < c || s > PSX_CYC_LOCAL_ACC_MAX) {
        g_psx_cyc_local_acc = NULL;
        psx_cyc_regime_update();
        *acc = 0;
        psx_rt_advance_exact(c);
        g_psx_cyc_local_acc = acc;
        psx_cyc_regime_update();
        *acc = n;
        return;
    }
    *acc = s;
}

static PSX_RT_UNUSED PSX_RT_COLD void psx_rt_batch_commit(uint32_t s) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count += s;
    if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

/* The charge into the batch when no other regime holds. Inside routines
 * (defer depth above 0) it only adds to the batch, which the flush at the
 * block exit commits. */
static inline void psx_rt_charge_batched(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    uint32_t s = b + n;
    if (PSX_RT_UNLIKELY(s < b)) {
        psx_rt_advance_exact(n);
        return;
    }
    if (PSX_RT_LIKELY(g_psx_cyc_bb_defer > 0)) {
        g_psx_cyc_batch = s;
        return;
    }
    uint32_t limit = g_psx_cyc_batch_limit;
    if (b == 0) {
        uint64_t now = psx_cycle_count, deadline = psx_next_service_cycle;
        if (now < deadline) {
            uint64_t room = deadline - now;
            limit = room < PSX_CYC_BATCH_MAX ? (uint32_t)room : PSX_CYC_BATCH_MAX;
        } else {
            limit = 1;
        }
        g_psx_cyc_batch_limit = limit;
    }
    if (s < limit)
        g_psx_cyc_batch = s;
    else
        psx_rt_batch_commit(s);
}

/* A charge while g_psx_cyc_regime is set: replay and the conservative
 * regime step exactly, a device service only moves the clock, a local
 * accumulator takes it. */
static PSX_RT_UNUSED PSX_RT_COLD void psx_rt_charge_regime(uint32_t n) {
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_rt_charge_slow_regime(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    uint32_t* acc = g_psx_cyc_local_acc;
    if (acc != NULL) {
        psx_rt_charge_local(acc, n);
        return;
    }
    psx_rt_charge_batched(n);
}

/* The batched charge of n cycles made by the step and the fast loads: one
 * test of the regime word, then the batch. */
static inline void psx_cyc_charge(uint32_t n) {
    if (PSX_RT_UNLIKELY(g_psx_cyc_regime != 0)) {
        psx_rt_charge_regime(n);
        return;
    }
    psx_rt_charge_batched(n);
}

static PSX_RT_UNUSED PSX_RT_COLD void psx_rt_flush_local_acc(uint32_t* acc) {
    if (*acc != 0) {
        uint32_t c = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = NULL;
        psx_cyc_regime_update();
        c = psx_rt_take_batch(c);
        psx_rt_charge_exact(c);
        g_psx_cyc_local_acc = acc;
        psx_cyc_regime_update();
    }
}

/* Pushes the local accumulator's count and the batch into the clock. */
static inline void psx_cyc_batch_flush(void) {
    uint32_t* acc = g_psx_cyc_local_acc;
    if (PSX_RT_UNLIKELY(acc != NULL)) psx_rt_flush_local_acc(acc);
    uint32_t b = g_psx_cyc_batch;
    if (b == 0) return;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_rt_charge_exact(b);
}

/* The interrupt check at a block exit towards pc, made by the runtime only
 * when something asks for it (see runtime/core/exit_gate.h). With idle skip
 * on every exit comes here; its usual observations are made here too, and so
 * are the exits of a handler running with interrupts masked. */
static PSX_RT_UNUSED PSX_RT_COLD void psx_rt_exit_check_exact(CPUState* ctx, uint32_t pc) {
    if (psx_exit_idle_route(ctx, pc) || psx_exit_masked_handler_route(ctx)) return;
    if (!psx_exit_gate_pass(ctx)) psx_check_interrupts_at(ctx, pc);
}

static inline void psx_exit_check(CPUState* ctx, uint32_t pc) {
    if (PSX_RT_LIKELY(psx_exit_gate_pass_loose(ctx))) return;
    psx_rt_exit_check_exact(ctx, pc);
}

/* The rest of the exit check below, once the idle route is known open, with
 * nothing stored and no I/O since the last observation. Apart, so that the
 * check's usual outcomes run straight through. */
static PSX_RT_UNUSED PSX_RT_COLD PSX_RT_FLATTEN int psx_rt_static_exit_quiet(CPUState* ctx,
                                                                             uint32_t pc) {
    const uint64_t now = psx_cycle_count;
    if (psx_idle_note_quiet(pc, now)) {
        psx_exit_idle_counted(pc, now);
        return 1;
    }
    /* The candidate's own check; the masked handler's route is closed. */
    if (!psx_exit_gate_pass(ctx)) psx_check_interrupts_at(ctx, pc);
    return 0;
}

/* The same with the idle route closed. */
static PSX_RT_UNUSED PSX_RT_COLD PSX_RT_FLATTEN int psx_rt_static_exit_other(CPUState* ctx,
                                                                             uint32_t pc) {
    if (psx_exit_masked_handler_route(ctx)) return 1;
    if (!psx_exit_gate_pass(ctx)) psx_check_interrupts_at(ctx, pc);
    return 0;
}

/* The exit check of a static copy that goes on into a block of its routine,
 * when the loose gate did not pass; the exit's commit before it left nothing
 * batched. True when the idle route or the masked handler's route made it:
 * both only observe and count, with nothing batched and the slicer off, so
 * the timing fields, the cache and the charging regime are as the copy left
 * them and the next block's static copy may be entered on its cache test
 * alone. False: the exit was counted or the runtime's check ran, and the
 * next block starts afresh. With idle skip on this is every exit; most only
 * start the candidate over after a store or I/O, or are a check at another
 * pc, whose observation waits for the next check (a start-over there drops
 * it), and those come first. In line at every such exit: with idle skip on
 * the call cost more than the layout the routines lose by it. */
static PSX_RT_UNUSED PSX_RT_ALWAYS_INLINE int psx_rt_static_exit_check(CPUState* ctx, uint32_t pc) {
    if (PSX_RT_UNLIKELY(!psx_exit_idle_open_committed(pc)))
        return psx_rt_static_exit_other(ctx, pc);
    const uint64_t now = psx_cycle_count;
    if (PSX_RT_LIKELY(psx_idle_traffic_since_at(ctx, pc)))
        psx_idle_start_candidate(pc, now);
    else if (PSX_RT_UNLIKELY(!psx_idle_note_defer(pc)))
        return psx_rt_static_exit_quiet(ctx, pc);
    psx_exit_idle_counted(pc, now);
    return 1;
}

/* An instruction fetch: a cache hit costs nothing and changes nothing, so
 * only a miss (or the model switched off) reaches the runtime. */
static inline void psx_rt_icache_fetch(CPUState* ctx, uint32_t pc) {
    if (PSX_RT_LIKELY(g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1u)] == pc)) return;
    psx_icache_fetch(ctx, pc);
}

/* The clock as a flush would leave it, when that flush would only move the
 * batch into the clock (no device service, no other regime); 0 otherwise,
 * and the caller then takes the exact path that flushes. */
static inline uint64_t psx_rt_clock_after_batch(void) {
    if (PSX_RT_UNLIKELY((g_ls_replay_active | g_event_step_conservative) != 0 ||
                        g_psx_cyc_local_acc != NULL || g_psx_cyc_bb_defer <= 0))
        return 0;
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (PSX_RT_UNLIKELY(now >= psx_next_service_cycle && !psx_in_device_service)) return 0;
    return now;
}

/* The same where the static copy of a block runs: there the plain regime
 * (no replay, no conservative stepping, no service, no local accumulator)
 * is one word to test. */
static inline uint64_t psx_rt_static_clock_after_batch(void) {
    if (PSX_RT_UNLIKELY(g_psx_cyc_regime != 0 || g_psx_cyc_bb_defer <= 0)) return 0;
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (PSX_RT_UNLIKELY(now >= psx_next_service_cycle)) return 0;
    return now;
}

/* Whether cycles are charged the plain way inside routines: only then may a
 * block follow its timing at translation time. */
static inline int psx_rt_static_regime(void) {
    return g_psx_cyc_regime == 0 && g_psx_cyc_bb_defer > 0;
}

/* The same after a static copy's timed load: a device its charge serviced
 * may have changed the charging regime, but a load leaves the routine's
 * defer depth as it was. */
static inline int psx_rt_static_regime_after_load(void) { return g_psx_cyc_regime == 0; }

/* The static copies' charges, defined below. */
static inline void psx_rt_static_charge(uint32_t n);
static inline void psx_rt_static_charge_empty(uint32_t n);

/* MULT/DIV bookkeeping: HI/LO are ready latency cycles after now (0: the
 * runtime's exact path). */
static inline void psx_rt_muldiv_set_at(CPUState* ctx, uint32_t latency, uint64_t now) {
    if (PSX_RT_UNLIKELY(now == 0)) {
        psx_muldiv_set(ctx, latency);
        return;
    }
    ctx->muldiv_ready = now + latency;
}

static inline void psx_rt_muldiv_set(CPUState* ctx, uint32_t latency) {
    psx_rt_muldiv_set_at(ctx, latency, psx_rt_clock_after_batch());
}

/* What a static copy's multiply/divide set and wait know at translation
 * time: nothing is batched; the current slot holds no load credit. */
#define PSX_RT_MD_EMPTY 1u
#define PSX_RT_MD_NO_CREDIT 2u

/* The static copy's owed cycles into the batch, as its charge puts them. */
static inline void psx_rt_static_charge_known(uint32_t n, uint32_t known) {
    if ((known & PSX_RT_MD_EMPTY) != 0)
        psx_rt_static_charge_empty(n);
    else
        psx_rt_static_charge(n);
}

/* The set below with a device due: the runtime's set. */
static PSX_RT_UNUSED PSX_RT_COLD int psx_rt_static_muldiv_set_due(CPUState* ctx, uint32_t latency,
                                                                  uint32_t n, uint32_t known) {
    psx_rt_static_charge_known(n, known);
    psx_muldiv_set(ctx, latency);
    return psx_cycle_count < psx_next_service_cycle;
}

/* The same where the static copy of a block runs, owing n cycles it has not
 * charged yet. The runtime's set flushes them with the batch into the clock
 * and stamps the clock plus the latency; with no device due that is done
 * here, so the copy goes on with nothing owed and nothing batched. Static
 * copies run in the plain regime only (their entry tests it, and they go on
 * after a call only where it still holds), and the defer depth is not asked:
 * the runtime's set does not look at it. A device due takes the runtime's
 * set, the owed cycles batched first; it too leaves nothing batched. True
 * when the clock stands before the deadline afterwards (always, but where
 * the deadline had passed with nothing to flush). */
static PSX_RT_ALWAYS_INLINE int psx_rt_static_muldiv_set(CPUState* ctx, uint32_t latency,
                                                         uint32_t n, uint32_t known) {
    const uint32_t b = (known & PSX_RT_MD_EMPTY) != 0 ? 0u : g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + b + n;
    if (PSX_RT_UNLIKELY(now >= psx_next_service_cycle))
        return psx_rt_static_muldiv_set_due(ctx, latency, n, known);
    /* The limit: see psx_rt_static_exit_commit. */
    if ((known & PSX_RT_MD_EMPTY) == 0) g_psx_cyc_batch = 0;
    psx_cycle_count = now;
    ctx->muldiv_ready = now + latency;
    return 1;
}

/* MFHI/MFLO: only a read before the result is ready waits. When the flush
 * would only move the batch into the clock, the wait is charged here as the
 * runtime's stall charges it: the last cycle is the read's own, the wait
 * uses up the current slot's credit. True when the runtime's stall ran or
 * the devices were serviced: only then may the charging regime change. */
static inline int psx_rt_muldiv_stall_at(CPUState* ctx, uint64_t now) {
    if (PSX_RT_UNLIKELY(now == 0)) {
        psx_muldiv_stall(ctx);
        return 1;
    }
    if (PSX_RT_LIKELY(now >= ctx->muldiv_ready)) return 0;
    if (g_psx_cyc_batch != 0) {
        g_psx_cyc_batch = 0; /* the limit: see psx_rt_static_exit_commit */
        psx_cycle_count = now;
    }
    uint64_t left = ctx->muldiv_ready - now;
    if (left == 1) {
        ctx->muldiv_ready = now;
        return 0;
    }
    uint32_t w = left > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)left;
    uint8_t* credit = &ctx->load_credit[ctx->credit_slot];
    *credit = w >= *credit ? 0 : (uint8_t)(*credit - w);
    /* psx_rt_charge_exact with no replay and no conservative stepping, as
     * both callers' clocks found. */
    psx_cycle_count += w;
    if (PSX_RT_UNLIKELY(psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service)) {
        psx_devices_service_to_now();
        return 1;
    }
    return 0;
}

static inline void psx_rt_muldiv_stall(CPUState* ctx) {
    (void)psx_rt_muldiv_stall_at(ctx, psx_rt_clock_after_batch());
}

/* The same where the static copy of a block runs: true while the plain
 * charging regime still holds, so that the copy may go on. */
static inline int psx_rt_static_muldiv_stall(CPUState* ctx) {
    return !psx_rt_muldiv_stall_at(ctx, psx_rt_static_clock_after_batch()) ||
           psx_rt_static_regime();
}

/* The wait below with a device due by its end: the runtime's stall. */
static PSX_RT_UNUSED PSX_RT_COLD int psx_rt_static_muldiv_wait_due(CPUState* ctx, uint32_t n,
                                                                   uint32_t known) {
    psx_rt_static_charge_known(n, known);
    return psx_rt_static_muldiv_stall(ctx) && psx_cycle_count < psx_next_service_cycle;
}

/* The same where the static copy made the MULT or DIV itself and only its
 * own charges moved the clock since: w, the cycles from the read's own
 * cycle to the ready stamp, is known at translation time, so the stamp is
 * not read. The n cycles the copy owes go into the clock with the batch and
 * the wait, as the runtime's stall flushes and charges them; the copy goes
 * on with nothing owed and nothing batched. It runs in the plain regime
 * (see psx_rt_static_muldiv_set); when a device falls due by the wait's
 * end, the owed cycles are batched and the stall above takes the wait from
 * the stamp. True while the plain regime holds and the clock stands before
 * the deadline. */
static PSX_RT_ALWAYS_INLINE int psx_rt_static_muldiv_wait(CPUState* ctx, int32_t w, uint32_t n,
                                                          uint32_t known) {
    const uint32_t b = (known & PSX_RT_MD_EMPTY) != 0 ? 0u : g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + b + n;
    const uint64_t end = now + (w > 1 ? (uint32_t)w : 0u);
    if (PSX_RT_UNLIKELY(end >= psx_next_service_cycle))
        return psx_rt_static_muldiv_wait_due(ctx, n, known);
    /* The limit: see psx_rt_static_exit_commit. */
    if ((known & PSX_RT_MD_EMPTY) == 0) g_psx_cyc_batch = 0;
    psx_cycle_count = end;
    if (w == 1) {
        ctx->muldiv_ready = now;
    } else if (w > 1 && (known & PSX_RT_MD_NO_CREDIT) == 0) {
        uint8_t* credit = &ctx->load_credit[ctx->credit_slot];
        *credit = (uint32_t)w >= *credit ? 0 : (uint8_t)(*credit - (uint32_t)w);
    }
    return 1;
}

/* The GTE wait of MTC2, CTC2, MFC2 and CFC2 in a static copy that still
 * owes n cycles: the runtime's stall flushes the batch with them and
 * charges what is left of the GTE's busy time. When no device falls due by
 * the wait's end, the same cycles go in here (into the batch while the GTE
 * is idle, the clock standing where the flush and the wait would leave it
 * when it is busy) and the wait is returned; else UINT64_MAX, nothing
 * changed, and the caller takes the runtime's stall. */
static inline uint64_t psx_rt_static_gte_wait(CPUState* ctx, uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + b + n;
    const uint64_t ready = ctx->gte_ready;
    if (PSX_RT_LIKELY(now >= ready)) {
        if (PSX_RT_UNLIKELY(now >= psx_next_service_cycle)) return UINT64_MAX;
        g_psx_cyc_batch = b + n;
        return 0;
    }
    if (PSX_RT_UNLIKELY(ready >= psx_next_service_cycle)) return UINT64_MAX;
    g_psx_cyc_batch = 0; /* the limit: see psx_rt_static_exit_commit */
    psx_cycle_count = ready;
    return ready - now;
}

static inline int psx_rt_static_gte_stall(CPUState* ctx, uint32_t n) {
    return psx_rt_static_gte_wait(ctx, n) != UINT64_MAX;
}

/* MFC2 and CFC2 also note the wait as the last GTE stall. */
static inline int psx_rt_static_gte_read(CPUState* ctx, uint32_t n) {
    const uint64_t w = psx_rt_static_gte_wait(ctx, n);
    if (PSX_RT_UNLIKELY(w == UINT64_MAX)) return 0;
    ctx->last_gte_stall = (uint32_t)w;
    return 1;
}

/* Operand-dependent multiply latency. */
static inline uint32_t psx_rt_mult_latency_u(uint32_t operand) {
    return PSX_MULT_TAB24[__builtin_clz(operand | 0x400u)];
}
static inline uint32_t psx_rt_mult_latency_s(int32_t operand) {
    return psx_rt_mult_latency_u((uint32_t)operand ^ (uint32_t)(operand >> 31));
}

/* Routine exit bookkeeping: leave one defer level and flush at the outermost.
 * An inner level, the usual exit, is one test and one store. */
static inline void psx_cyc_bb_defer_end(void) {
    const int32_t depth = g_psx_cyc_bb_defer;
    if (PSX_RT_LIKELY(depth > 1)) {
        g_psx_cyc_bb_defer = depth - 1;
        return;
    }
    if (depth < 0) return;
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
}

/* The same where nothing is batched and no local accumulator is attached
 * (a static copy's exit, its batch committed in the plain regime): the
 * flush at the outermost level would do nothing. */
static inline void psx_rt_static_defer_end(void) {
#if defined(__GNUC__) && defined(__x86_64__)
    /* One decrement in memory, taken back when the depth was not above 0
     * (the signed result below 0, or its overflow). */
    __asm__ goto("subl $1, %0\n\tjl %l[back]" : "+m"(g_psx_cyc_bb_defer) : : "cc" : back);
    return;
back:
    /* In memory too: on this path the compiler need not know the word. */
    __asm__("addl $1, %0" : "+m"(g_psx_cyc_bb_defer) : : "cc");
#else
    const int32_t depth = g_psx_cyc_bb_defer;
    if (PSX_RT_LIKELY(depth > 0)) g_psx_cyc_bb_defer = depth - 1;
#endif
}

/* Consume one credit of the current slot, or charge the instruction's cycle. */
static inline void psx_rt_consume(CPUState* ctx) {
    uint8_t* credit = &ctx->load_credit[ctx->credit_slot];
    if (PSX_RT_LIKELY(*credit != 0))
        --*credit;
    else
        psx_cyc_charge(1);
}

/* The per-instruction step: consume or charge, clear the sources, then turn
 * a load made by the previous instruction into credit. */
static inline void psx_cyc_step(CPUState* ctx, uint32_t mask) {
    psx_rt_consume(ctx);
    psx_rt_step_hand_over(ctx, mask);
}

/* Timing of a fast RAM load into d: the instruction step, the hand-over of
 * the previous load and the RAM wait (2 more when no load came just before).
 * The instruction's cycle (unless credit covers it) and the wait go into one
 * batched charge: the same cycles as two charges, one update of the batch. */
static inline void psx_rt_fast_load_timing(CPUState* ctx, uint32_t d, uint32_t mask) {
    uint8_t* credit = &ctx->load_credit[ctx->credit_slot];
    uint32_t owed = 1;
    if (PSX_RT_LIKELY(*credit != 0)) {
        --*credit;
        owed = 0;
    }
    psx_rt_clear_sources(ctx, mask);
    uint8_t p = ctx->pending_load_reg;
    uint8_t clear;
    if (d == p) {
        ctx->load_credit[0] = (uint8_t)ctx->pending_load_wait;
        ctx->last_load_slot = 0;
        owed += PSX_RAM_LOAD_WAIT;
        clear = ctx->credit_slot;
    } else {
        ctx->load_credit[p] = (uint8_t)ctx->pending_load_wait;
        ctx->last_load_slot = p;
        owed +=
            p == PSX_NO_REG ? PSX_RAM_LOAD_WAIT + PSX_LOAD_AFTER_NON_LOAD_EXTRA : PSX_RAM_LOAD_WAIT;
        clear = (uint8_t)(ctx->credit_slot | (p & 31u));
    }
    ctx->load_credit[clear] = 0;
    ctx->credit_slot = 0;
    ctx->pending_load_wait = PSX_RAM_LOAD_WAIT;
    ctx->pending_load_reg = (uint8_t)PSX_NO_REG;
    psx_cyc_charge(owed);
    ctx->pending_load_reg = (uint8_t)d;
}

/* True when the load must take the slow path of the runtime. */
static inline int psx_rt_load_needs_slow(uint32_t address) {
    return (g_psx_load_attention | (address & 0x1F800000u)) != 0;
}

/* The same test turning away an address off its alignment too (align_mask:
 * the width less one), which the caller then tells apart on its cold path. */
static inline int psx_rt_load_needs_slow_aligned(uint32_t address, uint32_t align_mask) {
    return (g_psx_load_attention | (address & (0x1F800000u | align_mask))) != 0;
}

/* The same inside a loop's copies, whose entry found no load watched (see
 * psx_rt_loop_regime). */
static inline int psx_rt_loop_load_needs_slow_aligned(uint32_t address, uint32_t align_mask) {
    return (address & (0x1F800000u | align_mask)) != 0;
}

/* The key a translated jump table's switch takes: the word of target from
 * the table's lowest target. The rotation is one to one, so only the table's
 * own targets meet their cases (a target off word alignment turns into a key
 * of 2^30 or more), and the host's table is dense, behind one range test. */
static inline uint32_t psx_rt_table_key(uint32_t target, uint32_t lowest) {
    const uint32_t d = target - lowest;
    return d >> 2 | d << 30;
}

/* The RAM offset of an address the fast loads take (in the RAM window of a
 * segment): the mask, never above 8 MiB - 1, also drops the segment bits. */
static inline uint32_t psx_rt_ram_offset(uint32_t address) { return address & g_psx_ram_mask; }

/* A read from the scratchpad: no wait, so the static copy's timed loads
 * leave it to the exact copy. */
static inline int psx_rt_in_scratchpad(uint32_t address) {
    return (address & 0x1FFFFFFFu) - 0x1F800000u < 0x400u;
}

static inline int psx_rt_load_delay_on(void) {
    int32_t on = g_psx_load_delay;
    if (PSX_RT_UNLIKELY(on < 0)) on = psx_load_delay_enabled();
    return on != 0;
}

static inline uint32_t psx_rt_ram_word(uint32_t offset) {
    const uint8_t* p = g_psx_ram + offset;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline uint32_t psx_rt_ram_half(uint32_t offset) {
    const uint8_t* p = g_psx_ram + offset;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

#ifdef __cplusplus
#define PSX_RT_STATIC_ASSERT static_assert
#else
#define PSX_RT_STATIC_ASSERT _Static_assert
#endif
PSX_RT_STATIC_ASSERT(
    offsetof(CPUState, credit_slot) == offsetof(CPUState, load_credit) + 33 &&
        offsetof(CPUState, last_load_slot) == offsetof(CPUState, credit_slot) + 1 &&
        offsetof(CPUState, pending_load_reg) == offsetof(CPUState, last_load_slot) + 1 &&
        offsetof(CPUState, pending_load_wait) == offsetof(CPUState, pending_load_reg) + 1,
    "the entry test reads slot 32 through the pending load as one word, and "
    "the static copies write the fields up to the pending wait as words");

/* The timing fields as 8-byte words, each read with a load of its own:
 * the static copies write them as such words (psx_rt_credit_put64), so a
 * word written just before is forwarded from the store instead of waiting
 * for it as a wider or merged read would. */
static inline uint64_t psx_rt_credit_word(const CPUState* ctx, uint32_t at) {
    uint64_t w;
    memcpy(&w, &ctx->load_credit[at], sizeof w);
#if defined(__GNUC__) && defined(__x86_64__)
    /* Keeps the compiler from merging the words into vector loads. */
    __asm__("" : "+r"(w));
#endif
    return w;
}

/* The usual block-entry state the translator follows a block's timing
 * from: no load pending, no credit in slots 0 to 31 (only the current slot
 * ever holds one, so with none there the copies need not clear the others),
 * the last hand-over of no load (slot 32 holding the pending wait, as after
 * any branch and its delay slot), loads timed, the block's first fetch a
 * cache hit, the plain charging regime; psx_rt_static_entry also asks for
 * nothing batched. */
static inline int psx_rt_static_entry_with(CPUState* ctx, uint32_t pc, uint32_t batch) {
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1u)] != pc) return 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* Slot 32's credit, the current slot, the last hand-over and the pending
     * load are four adjacent bytes: one load tests them together. It and
     * the wait's low byte are read apart, each inside any word a leave
     * stores there (the five fields, or the first four), so each is
     * forwarded from that store. */
    uint32_t w;
    memcpy(&w, &ctx->load_credit[PSX_NO_REG], sizeof w);
    const uint32_t want = (ctx->pending_load_wait & 0xFFu) | PSX_NO_REG << 16 | PSX_NO_REG << 24;
    if (((w ^ want) & 0xFFFFE0FFu) != 0) return 0;
#else
    if (ctx->pending_load_reg != PSX_NO_REG || ctx->credit_slot >= 32u ||
        ctx->last_load_slot != PSX_NO_REG ||
        ctx->load_credit[PSX_NO_REG] != (uint8_t)ctx->pending_load_wait)
        return 0;
#endif
    const uint64_t c = psx_rt_credit_word(ctx, 0u) | psx_rt_credit_word(ctx, 8u) |
                       psx_rt_credit_word(ctx, 16u) | psx_rt_credit_word(ctx, 24u);
    /* The regime and the batch the caller asks about are one test. */
    return c == 0 && g_psx_load_delay > 0 && (g_psx_cyc_regime | batch) == 0 &&
           g_psx_cyc_bb_defer > 0;
}

static inline int psx_rt_static_entry_open(CPUState* ctx, uint32_t pc) {
    return psx_rt_static_entry_with(ctx, pc, 0u);
}

static inline int psx_rt_static_entry(CPUState* ctx, uint32_t pc) {
    return psx_rt_static_entry_with(ctx, pc, g_psx_cyc_batch);
}

/* The same for a copy that starts from a known timing state other than the
 * usual one (what a routine's leave puts there, seen at its call's return
 * address): the credits, slot, last hand-over, pending load and pending wait
 * as the 40 bytes k0..k4 (in memory order), nothing batched. Elsewhere than
 * on little-endian hosts the exact copy runs. */
static inline int psx_rt_static_entry_known(CPUState* ctx, uint32_t pc, uint64_t k0, uint64_t k1,
                                            uint64_t k2, uint64_t k3, uint64_t k4) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1u)] != pc) return 0;
    return ((psx_rt_credit_word(ctx, 0u) ^ k0) | (psx_rt_credit_word(ctx, 8u) ^ k1) |
            (psx_rt_credit_word(ctx, 16u) ^ k2) | (psx_rt_credit_word(ctx, 24u) ^ k3) |
            (psx_rt_credit_word(ctx, 32u) ^ k4)) == 0 &&
           g_psx_load_delay > 0 && (g_psx_cyc_regime | g_psx_cyc_batch) == 0 &&
           g_psx_cyc_bb_defer > 0;
#else
    (void)ctx, (void)pc, (void)k0, (void)k1, (void)k2, (void)k3, (void)k4;
    return 0;
#endif
}

/* The timing fields from load_credit[at] on, written as one word whose
 * bytes are the fields in order (the 32-bit pending wait, which follows the
 * slot bytes, as its four bytes): a static copy puts several known fields
 * with one store. */
static inline void psx_rt_credit_put(CPUState* ctx, uint32_t at, uint64_t v, uint32_t size) {
    uint8_t* bytes = (uint8_t*)ctx + offsetof(CPUState, load_credit) + at;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(bytes, &v, size);
#else
    for (uint32_t i = 0; i < size && at + i < 36u; i++) bytes[i] = (uint8_t)(v >> (8u * i));
    if (at + size > 36u) ctx->pending_load_wait = (uint32_t)(v >> (8u * (36u - at)));
#endif
}

static inline void psx_rt_credit_put32(CPUState* ctx, uint32_t at, uint32_t v) {
    psx_rt_credit_put(ctx, at, v, 4u);
}

static inline void psx_rt_credit_put64(CPUState* ctx, uint32_t at, uint64_t v) {
    psx_rt_credit_put(ctx, at, v, 8u);
}

/* The batched charge in the plain regime inside a routine, where the
 * static copy of a block runs: what psx_cyc_charge does there. */
static inline void psx_rt_static_charge(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    uint32_t s = b + n;
    if (PSX_RT_UNLIKELY(s < b)) {
        psx_rt_advance_exact(n);
        return;
    }
    g_psx_cyc_batch = s;
}

/* The same into a batch known to be empty, as it is from the static copy's
 * entry until its first charge into it or call: n is the batch. */
static inline void psx_rt_static_charge_empty(uint32_t n) { g_psx_cyc_batch = n; }

/* The static copy's last charge and the block-exit flush in one: the batch
 * and n go into the clock when no device falls due by then, and nothing
 * else runs. False leaves everything as it was, for the exact exit path. */
static inline int psx_rt_static_exit_commit(uint32_t n) {
    /* Summed in 64 bits: where batch + n overflows 32 bits, the exact path
     * adds both to the clock too, with no device due by then. */
    const uint32_t b = g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + b + n;
    if (PSX_RT_UNLIKELY(now >= psx_next_service_cycle)) return 0;
    /* The limit counts only while something is batched (a charge into an
     * empty batch sets it anew), so it is left as it stands. */
    if ((b | n) != 0) {
        g_psx_cyc_batch = 0;
        psx_cycle_count = now;
    }
    return 1;
}

/* The same when the batch is known to be empty, as it is from the static
 * copy's entry until its first charge into it or call. */
static inline int psx_rt_static_exit_commit_empty(uint32_t n) {
#if defined(__GNUC__) && defined(__x86_64__)
    /* The clock moved in memory first, with one add, and moved back in the
     * rare case of a device due: nothing runs in between. In C the compiler
     * loads, adds and stores it apart. */
    __asm__("addq %1, %0" : "+m"(psx_cycle_count) : "er"((uint64_t)n) : "cc");
    if (PSX_RT_LIKELY(psx_cycle_count < psx_next_service_cycle)) return 1;
    psx_cycle_count -= n;
    return 0;
#else
    const uint64_t now = psx_cycle_count + n;
    if (PSX_RT_UNLIKELY(now >= psx_next_service_cycle)) return 0;
    psx_cycle_count = now;
    return 1;
#endif
}

/* Whether a loop's static copy may run its next iteration whole: no device
 * falls due within the most cycles an iteration owes at one of its exits,
 * and the exit countdown stays above 0 through its most exits (a countdown
 * above 1 also says the attention word is clear, the precise slicer off). */
static inline int psx_rt_loop_room(uint32_t cycles, uint32_t exits) {
    return psx_cycle_count + cycles < psx_next_service_cycle && g_psx_exit_countdown > exits;
}

/* Past that test, the cycles a loop's copies may spend before they test
 * it again: the room before the deadline less the bound, and no more than
 * the exits above the bound shifted by `shift` (every edge back to the head
 * costs at least 1 << shift cycles per exit, so while the cycles spent stay
 * below, the exits spent stay below the exits left). At least 1; below
 * 2^44. */
static inline int64_t psx_rt_loop_budget(uint32_t cycles, uint32_t exits, uint32_t shift) {
    const uint64_t room = psx_next_service_cycle - psx_cycle_count - cycles;
    const uint64_t by_exits = (uint64_t)(g_psx_exit_countdown - exits) << shift;
    return (int64_t)(room < by_exits ? room : by_exits);
}

/* A loop's copies keep what their edges back spend in one C local, so that
 * no counter of theirs lives in memory their stores might alias: the
 * budget's cycles left less one above PSX_RT_LOOP_SHIFT, the exits spent
 * below it, counted down from all ones. An edge back takes
 * (cycles << PSX_RT_LOOP_SHIFT) + exits off, one constant that fits an
 * instruction's immediate; the next iteration runs while the local stays
 * at or above zero. The budget is held to PSX_RT_LOOP_MOST, so the exits
 * spent (no more than the cycles, the last edge's included) never borrow
 * from the cycles; a loop that runs longer goes round its usual copies
 * once and is entered again. The clock is charged the whole budget at the
 * entry and given back what is left on every way out, which also takes
 * the exits spent off the countdown: wherever the runtime may look, both
 * read as though each edge back had counted them. */
#define PSX_RT_LOOP_SHIFT 18u
#define PSX_RT_LOOP_MOST ((int64_t)1 << 17)

static inline int64_t psx_rt_loop_open(uint32_t cycles, uint32_t exits, uint32_t shift) {
    int64_t budget = psx_rt_loop_budget(cycles, exits, shift);
    if (budget > PSX_RT_LOOP_MOST) budget = PSX_RT_LOOP_MOST;
    psx_cycle_count += (uint64_t)budget;
    return (budget - 1) * ((int64_t)1 << PSX_RT_LOOP_SHIFT) +
           (((int64_t)1 << PSX_RT_LOOP_SHIFT) - 1);
}

static inline void psx_rt_loop_close(int64_t room) {
    const int64_t field = (int64_t)1 << PSX_RT_LOOP_SHIFT;
    const int64_t exits_left = room & (field - 1);
    psx_cycle_count -= (uint64_t)((room - exits_left) / field + 1);
    g_psx_exit_countdown -= (uint32_t)(field - 1 - exits_left);
}

/* LW. */
static inline uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t address, uint32_t d,
                                         uint32_t mask) {
    if (PSX_RT_UNLIKELY(psx_rt_load_needs_slow(address)))
        return psx_cyc_load_word_slow(ctx, address, d, mask);
    if (PSX_RT_LIKELY(psx_rt_load_delay_on())) psx_rt_fast_load_timing(ctx, d, mask);
    return psx_rt_ram_word(psx_rt_ram_offset(address));
}

/* LH and LHU: the half-word zero-extended; LH sign-extends it itself. */
static inline uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t address, uint32_t d,
                                         uint32_t mask) {
    if (PSX_RT_UNLIKELY(psx_rt_load_needs_slow(address)))
        return psx_cyc_load_half_slow(ctx, address, d, mask);
    if (PSX_RT_LIKELY(psx_rt_load_delay_on())) psx_rt_fast_load_timing(ctx, d, mask);
    return psx_rt_ram_half(psx_rt_ram_offset(address));
}

/* The aligned word an LWL or LWR merges, loaded as LW loads it. */
static inline uint32_t psx_rt_load_aligned_word(CPUState* ctx, uint32_t address, uint32_t d,
                                                uint32_t mask) {
    uint32_t aligned = address & ~3u;
    if (PSX_RT_UNLIKELY(psx_rt_load_needs_slow(aligned)))
        return psx_cyc_load_word_slow(ctx, aligned, d, mask);
    if (PSX_RT_LIKELY(psx_rt_load_delay_on())) psx_rt_fast_load_timing(ctx, d, mask);
    return psx_rt_ram_word(address & g_psx_ram_mask & 0x1FFFFFFCu);
}

/* LWL: the memory word's low bytes into the register's high bytes. */
static inline uint32_t psx_lwl(CPUState* ctx, uint32_t address, uint32_t v, uint32_t d,
                               uint32_t mask) {
    return psx_rt_merge_lwl(address, v, psx_rt_load_aligned_word(ctx, address, d, mask));
}

/* LWR: the memory word's high bytes into the register's low bytes. */
static inline uint32_t psx_lwr(CPUState* ctx, uint32_t address, uint32_t v, uint32_t d,
                               uint32_t mask) {
    return psx_rt_merge_lwr(address, v, psx_rt_load_aligned_word(ctx, address, d, mask));
}

/* The quiet store itself, not on a page the interpreter ran code from:
 * false leaves everything as it was. */
static inline int psx_rt_store_in_line(uint32_t address, uint32_t width, uint32_t value,
                                       uint32_t pc) {
    uint32_t offset, line;
    if (!psx_store_quiet(address, width, pc, 0u, &offset, &line)) return 0;
    psx_store_quiet_commit(offset, width, value);
    return 1;
}

/* SW, SH and SB (and SWC2's word) of the store instruction at pc: a quiet
 * RAM store in line when the context stores through the bus itself;
 * anything else, a page the interpreter ran code from included, through
 * the context's callback. True when made in line: nothing but RAM and the
 * store count changed, so the charging regime is as it was. */
static inline int psx_rt_store_word(CPUState* ctx, uint32_t address, uint32_t value, uint32_t pc) {
    if (PSX_RT_LIKELY(ctx->write32 == psx_write_word &&
                      psx_rt_store_in_line(address, 4u, value, pc)))
        return 1;
    ctx->write32(address, value);
    return 0;
}

static inline int psx_rt_store_half(CPUState* ctx, uint32_t address, uint32_t value) {
    if (PSX_RT_LIKELY(ctx->write16 == psx_write_half &&
                      psx_rt_store_in_line(address, 2u, value, 0u)))
        return 1;
    ctx->write16(address, value);
    return 0;
}

static inline int psx_rt_store_byte(CPUState* ctx, uint32_t address, uint32_t value) {
    if (PSX_RT_LIKELY(ctx->write8 == psx_write_byte &&
                      psx_rt_store_in_line(address, 1u, value, 0u)))
        return 1;
    ctx->write8(address, value);
    return 0;
}

/* Whether the context's callback of the width is the bus's own store. */
static inline int psx_rt_store_own(CPUState* ctx, uint32_t width) {
    return width == 4u   ? ctx->write32 == psx_write_word
           : width == 2u ? ctx->write16 == psx_write_half
                         : ctx->write8 == psx_write_byte;
}

/* The in-line part alone of the exact copy's SW and SH: true when the quiet
 * store was made; false made nothing, and the caller traps a misaligned
 * address (always turned away here) or stores through the callback. */
static inline int psx_rt_store_quiet_own(CPUState* ctx, uint32_t address, uint32_t width,
                                         uint32_t value, uint32_t pc) {
    return psx_rt_store_own(ctx, width) && psx_rt_store_in_line(address, width, value, pc);
}

/* What an earlier quiet store of a static copy found, with nothing run
 * since that could change it (only in-line code that calls nothing): SR
 * and the switches unwatched; per width, the context's callback the bus's. */
#define PSX_RT_KNOWN_UNWATCHED 1u
#define PSX_RT_KNOWN_OWN(width) ((uint32_t)(width) << 1)

/* The in-line part alone of a store, for the static copies, which keep
 * their timing open across it and keep the store count and the last
 * store's pc themselves, putting them where the runtime may look: true
 * when made (pc counts for words only); false made nothing, and the caller
 * traps a misaligned address (always turned away here) or stores through
 * the callback. `known` (a constant) skips what it names. */
static PSX_RT_ALWAYS_INLINE int psx_rt_static_store(CPUState* ctx, uint32_t address, uint32_t width,
                                                    uint32_t value, uint32_t pc, uint32_t known) {
    if ((known & PSX_RT_KNOWN_OWN(width)) == 0 && !psx_rt_store_own(ctx, width)) return 0;
    uint32_t offset, line;
    if (!psx_store_quiet_line(address, width, pc, 0u, &offset, &line)) return 0;
    if ((known & PSX_RT_KNOWN_UNWATCHED) == 0 && !psx_store_unwatched()) return 0;
    psx_store_quiet_bytes(offset, width, value);
    return 1;
}

/* What a loop's body holds, for the test below: loads, and stores of each
 * width. */
#define PSX_RT_LOOP_LOADS 1u
#define PSX_RT_LOOP_STORES(width) ((uint32_t)(width) << 1)

/* The part of the fast paths of a loop's loads and stores that is the same
 * for every access, tested once where the loop is entered from outside its
 * copies: no load watched; per width stored, the context's callback the
 * bus's own; SR and the switches unwatched. Nothing inside the copies
 * changes any of it: their quiet stores write RAM bytes alone, and all else
 * leaves the copies first. */
static PSX_RT_ALWAYS_INLINE int psx_rt_loop_regime(CPUState* ctx, uint32_t holds) {
    if ((holds & PSX_RT_LOOP_LOADS) != 0 && g_psx_load_attention != 0) return 0;
    if ((holds & PSX_RT_LOOP_STORES(4u)) != 0 && ctx->write32 != psx_write_word) return 0;
    if ((holds & PSX_RT_LOOP_STORES(2u)) != 0 && ctx->write16 != psx_write_half) return 0;
    if ((holds & PSX_RT_LOOP_STORES(1u)) != 0 && ctx->write8 != psx_write_byte) return 0;
    return (holds & ~PSX_RT_LOOP_LOADS) == 0 || psx_store_unwatched();
}

#ifdef __cplusplus
}
#endif

#endif
