/* The runtime helpers of translated routines as an overlay library (or a
 * BIOS module library) has them: the same names the translator emits, but
 * reaching the runtime only through the table handed to overlay_init, so
 * the library needs no symbol of the program.
 *
 * Cycles are counted in the library and charged through the table's clock
 * advance whenever the runtime could look at the clock: before every call
 * out, at every block exit and in overlay_flush_cycles, which the bus calls
 * before each guest store. Loads go through the runtime's timed loads,
 * stores through the context's bus callbacks.
 *
 * Include it once per library: everything here is static. Compiles as C11
 * with gcc and with tcc. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_LIBRARY_RUNTIME_H
#define BRANTOVEX_RUNTIME_DISPATCH_LIBRARY_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/dispatch/overlay_abi.h"
#include "generated/psx_runtime_merge.h"
#include "runtime/core/cpu_state.h"

#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_OL_EXPORT __attribute__((visibility("default")))
#define PSX_RT_LIKELY(x) __builtin_expect(!!(x), 1)
#define PSX_RT_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define PSX_RT_UNUSED __attribute__((unused))
#else
#define PSX_OL_EXPORT
#define PSX_RT_LIKELY(x) (x)
#define PSX_RT_UNLIKELY(x) (x)
#define PSX_RT_UNUSED
#endif

/* DIV and DIVU latency, as runtime/core/cycles.h has it. */
#define PSX_DIV_LATENCY 37u

/* The table, set once by overlay_init. */
static const OverlayRuntimeCallbacks* psx_ol;
/* Cycles counted here and not yet charged to the guest clock. */
static uint32_t psx_ol_pending;
/* Routine nesting inside this library: the outermost exit flushes. */
static int32_t g_psx_cyc_bb_defer;
/* Diagnostics the library keeps for itself. */
static uint32_t g_psx_last_fn_entry PSX_RT_UNUSED;

/* Precise slicing is the runtime's own; library code never slices. */
#define g_psx_precise_slice 0
/* The mod hooks decide themselves whether any hook is registered. */
#define g_psx_mod_function_entry_hooks 1
#define g_psx_mod_instruction_hooks 1
#define g_debug_last_store_pc (*psx_ol->debug_last_store_pc)

static PSX_RT_UNUSED void psx_ol_flush(void) {
    uint32_t n = psx_ol_pending;
    if (n != 0) {
        psx_ol_pending = 0;
        psx_ol->advance_cycles(n);
    }
}

static inline void psx_cyc_charge(uint32_t n) {
    uint32_t s = psx_ol_pending + n;
    if (PSX_RT_UNLIKELY(s < n)) {
        psx_ol_flush();
        s = n;
    }
    psx_ol_pending = s;
}

static PSX_RT_UNUSED void psx_cyc_batch_flush(void) { psx_ol_flush(); }

static PSX_RT_UNUSED void psx_cyc_bb_defer_end(void) {
    if (g_psx_cyc_bb_defer > 0) g_psx_cyc_bb_defer--;
    if (g_psx_cyc_bb_defer == 0) psx_ol_flush();
}

/* Every block exit is an interrupt check point of the table. */
static PSX_RT_UNUSED void psx_exit_check(CPUState* ctx, uint32_t pc) {
    psx_ol_flush();
    psx_ol->ci_at(ctx, pc);
}

/* After MTC0 to CAUSE: the program's own block exits test only the
 * attention word, so its software-line bit follows CAUSE. */
static PSX_RT_UNUSED void psx_exit_attention_note_cause(const CPUState* ctx) {
    uint32_t* word = psx_ol->exit_attention;
    if ((ctx->cop0[13] & 0x300u) != 0)
        *word |= OVERLAY_EXIT_ATTENTION_SOFT_LINES;
    else
        *word &= ~OVERLAY_EXIT_ATTENTION_SOFT_LINES;
}

static PSX_RT_UNUSED void psx_check_interrupts_at(CPUState* ctx, uint32_t pc) {
    psx_ol_flush();
    psx_ol->ci_at(ctx, pc);
}

/* The per-instruction step, as the runtime header has it. */
static inline void psx_cyc_step(CPUState* ctx, uint32_t mask) {
    uint8_t* credit = &ctx->load_credit[ctx->credit_slot];
    if (PSX_RT_LIKELY(*credit != 0))
        --*credit;
    else
        psx_cyc_charge(1);
    psx_rt_step_hand_over(ctx, mask);
}

static PSX_RT_UNUSED void psx_rt_icache_fetch(CPUState* ctx, uint32_t pc) {
    psx_ol_flush();
    psx_ol->icache_fetch(ctx, pc);
}

static PSX_RT_UNUSED uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t a, uint32_t d,
                                                uint32_t mask) {
    psx_ol_flush();
    return psx_ol->load_word(ctx, a, d, mask);
}
static PSX_RT_UNUSED uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t a, uint32_t d,
                                                uint32_t mask) {
    psx_ol_flush();
    return psx_ol->load_half(ctx, a, d, mask);
}
static PSX_RT_UNUSED uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t a, uint32_t d,
                                                uint32_t mask) {
    psx_ol_flush();
    return psx_ol->load_byte(ctx, a, d, mask);
}
static PSX_RT_UNUSED uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t a) {
    psx_ol_flush();
    return psx_ol->lwc2_read(ctx, a);
}

static PSX_RT_UNUSED uint32_t psx_lwl(CPUState* ctx, uint32_t a, uint32_t v, uint32_t d,
                                      uint32_t mask) {
    return psx_rt_merge_lwl(a, v, psx_cyc_load_word(ctx, a & ~3u, d, mask));
}
static PSX_RT_UNUSED uint32_t psx_lwr(CPUState* ctx, uint32_t a, uint32_t v, uint32_t d,
                                      uint32_t mask) {
    return psx_rt_merge_lwr(a, v, psx_cyc_load_word(ctx, a & ~3u, d, mask));
}

static PSX_RT_UNUSED void psx_rt_muldiv_set(CPUState* ctx, uint32_t latency) {
    psx_ol_flush();
    (void)psx_ol->muldiv_set(ctx, latency);
}
static PSX_RT_UNUSED void psx_rt_muldiv_stall(CPUState* ctx) {
    psx_ol_flush();
    psx_ol->muldiv_stall(ctx);
}
static PSX_RT_UNUSED uint32_t psx_rt_mult_latency_s(int32_t v) { return psx_ol->mult_latency_s(v); }
static PSX_RT_UNUSED uint32_t psx_rt_mult_latency_u(uint32_t v) {
    return psx_ol->mult_latency_u(v);
}

static PSX_RT_UNUSED void gte_execute(CPUState* ctx, uint32_t word) {
    psx_ol_flush();
    psx_ol->gte_execute(ctx, word);
}
static PSX_RT_UNUSED void psx_gte_stall(CPUState* ctx) {
    psx_ol_flush();
    psx_ol->gte_stall(ctx);
}
static PSX_RT_UNUSED void psx_gte_read(CPUState* ctx, uint32_t d) {
    psx_ol_flush();
    psx_ol->gte_read(ctx, d);
}
static PSX_RT_UNUSED uint32_t gte_read_data(CPUState* ctx, uint32_t r) {
    return psx_ol->gte_read_data(ctx, r);
}
static PSX_RT_UNUSED uint32_t gte_read_ctrl(CPUState* ctx, uint32_t r) {
    return psx_ol->gte_read_ctrl(ctx, r);
}
static PSX_RT_UNUSED void gte_write_data(CPUState* ctx, uint32_t r, uint32_t v) {
    psx_ol->gte_write_data(ctx, r, v);
}
static PSX_RT_UNUSED void gte_write_ctrl(CPUState* ctx, uint32_t r, uint32_t v) {
    psx_ol->gte_write_ctrl(ctx, r, v);
}
static PSX_RT_UNUSED void gte_precision_store_word(uint32_t address, uint32_t reg) {
    psx_ol->gte_precision_store_word(address, reg);
}

static PSX_RT_UNUSED uint32_t psx_syscall(CPUState* ctx, uint32_t v0) {
    psx_ol_flush();
    return psx_ol->syscall(ctx, v0);
}
static PSX_RT_UNUSED uint32_t psx_rfe_mark_escape(void) { return psx_ol->rfe_mark_escape(); }
static PSX_RT_UNUSED void psx_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t phys) {
    psx_ol_flush();
    psx_ol->unknown_dispatch(ctx, pc, phys);
}
static PSX_RT_UNUSED int psx_game_text_native_ok(uint32_t address) {
    return psx_ol->game_text_native_ok(address);
}
static PSX_RT_UNUSED int psx_slice_block_impl(CPUState* ctx, uint32_t block, uint32_t count,
                                              uint32_t flags) {
    return psx_ol->slice_block(ctx, block, count, flags);
}
static PSX_RT_UNUSED int psx_mod_function_entry(CPUState* ctx, uint32_t address) {
    psx_ol_flush();
    return psx_ol->mod_function_entry(ctx, address);
}
static PSX_RT_UNUSED void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t insn) {
    psx_ol_flush();
    psx_ol->mod_instruction(ctx, pc, insn);
}

/* Traps have no slot: the routine ends at the faulting instruction and the
 * runtime's interpreter takes it from there (pc set, cycles charged). */
static PSX_RT_UNUSED void psx_ol_leave_at(CPUState* ctx, uint32_t pc) {
    psx_ol_flush();
    ctx->pc = pc;
}
#define psx_break(ctx, code, pc) psx_ol_leave_at((ctx), (pc))
#define psx_unaligned_access(ctx, address, pc) psx_ol_leave_at((ctx), (pc))
#define psx_arith_overflow(ctx) psx_ol_leave_at((ctx), (ctx)->pc)

#endif
