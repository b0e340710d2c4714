/* The interpreter's per-instruction executor as inline code, so the
 * dispatch loop runs it without a call per instruction: the common steps
 * here, then the instruction through its decoded record (interp_decoded.h).
 * exec_one_fetched is the same code out of line. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_EXEC_INLINE_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_EXEC_INLINE_H

#include "generated/psx_runtime.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_hooks.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_decoded.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/interp_ws_classify.h"
#include "runtime/dispatch/interp_ws_hooks.h"

#define INTERP_ALWAYS_INLINE __attribute__((always_inline))

namespace interp {

// The per-instruction path: the held load of kernel code, the draw-distance
// clamp, coverage, the instruction cache, the cycle step of the runtime
// header, then the instruction. ALU, shifts, HI/LO and control transfers run
// here; memory and coprocessor groups live in their own files.

// Registers an instruction touches, by primary opcode and SPECIAL function:
// bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31. They make the step's mask.
constexpr uint8_t kOpRoles[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2,  // 0-15
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 16-31
    1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 0, 0, 3, 0,  // 32-47
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 48-63
};
constexpr uint8_t kSpecialRoles[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0,  // 0-15
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0,  // 16-31
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0,  // 32-47
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 48-63
};

inline uint32_t step_mask(uint32_t insn) {
    const uint32_t op = op_of(insn);
    uint32_t roles;
    if (op == 0) {
        roles = kSpecialRoles[fn_of(insn)];
    } else {
        roles = kOpRoles[op];
        if (op == 1 && (rt_of(insn) & 0x1Eu) == 16) roles |= 8;
    }
    uint32_t m = 0;
    if (roles & 1) m |= 1u << rs_of(insn);
    if (roles & 2) m |= 1u << rt_of(insn);
    if (roles & 4) m |= 1u << rd_of(insn);
    if (roles & 8) m |= 1u << 31;
    return m;
}

// The runtime header's consume, forced in line: left to itself the compiler
// keeps a call to it in the handlers' delay slots.
INTERP_ALWAYS_INLINE inline void consume(CPUState* ctx) {
    uint8_t* credit = &ctx->load_credit[ctx->credit_slot];
    if (__builtin_expect(*credit != 0, 1))
        --*credit;
    else
        psx_cyc_charge(1);
}

// The cycle step of the runtime header, with the registers whose credit it
// clears listed when the word was decoded.
INTERP_ALWAYS_INLINE inline void cycle_step(CPUState* ctx, const Decoded& decoded) {
    consume(ctx);
    // Unused entries repeat the first, so three stores serve every count.
    if (decoded.clear_count != 0) {
        uint8_t* credit = ctx->load_credit;
        credit[decoded.clears[0]] = 0;
        credit[decoded.clears[1]] = 0;
        credit[decoded.clears[2]] = 0;
    }
    psx_rt_step_hand_over(ctx, 0);
}

// Loads whose value code in the kernel area and the BIOS ROM sees one
// instruction late.
// MULT, MULTU, DIV and DIVU (funct 24-27) of s by t: HI and LO set, the
// unit's latency returned. A divide by zero and INT_MIN / -1 give what the
// hardware gives.
__attribute__((always_inline)) inline uint32_t muldiv_results(CPUState* ctx, uint32_t funct,
                                                              uint32_t s, uint32_t t) {
    switch (funct) {
        case 24: {
            const int64_t p = int64_t(int32_t(s)) * int64_t(int32_t(t));
            ctx->lo = uint32_t(p);
            ctx->hi = uint32_t(uint64_t(p) >> 32);
            return psx_rt_mult_latency_s(int32_t(t));
        }
        case 25: {
            const uint64_t p = uint64_t(s) * uint64_t(t);
            ctx->lo = uint32_t(p);
            ctx->hi = uint32_t(p >> 32);
            return psx_rt_mult_latency_u(t);
        }
        case 26: {
            const int32_t n = int32_t(s), d = int32_t(t);
            if (d == 0) {
                ctx->lo = n < 0 ? 1u : 0xFFFFFFFFu;
                ctx->hi = uint32_t(n);
            } else if (uint32_t(n) == 0x80000000u && d == -1) {
                ctx->lo = 0x80000000u;
                ctx->hi = 0;
            } else {
                ctx->lo = uint32_t(n / d);
                ctx->hi = uint32_t(n % d);
            }
            return PSX_DIV_LATENCY;
        }
        default:
            if (t == 0) {
                ctx->lo = 0xFFFFFFFFu;
                ctx->hi = s;
            } else {
                ctx->lo = s / t;
                ctx->hi = s % t;
            }
            return PSX_DIV_LATENCY;
    }
}

inline bool is_load_op(uint32_t op) { return op >= 32 && op <= 38; }

inline bool load_delay_region(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return (phys >= 0x1FC00000u && phys < 0x1FC80000u) || (pc & 0x1FFF0000u) == 0;
}

// A straight line's page, found once for all its words: its RAM, its
// decoded records and its row of the coverage bitmap (null when coverage
// does not reach the page); whether a store clears the records noted on it.
struct Line {
    const uint8_t* words;
    const Decoded* records;
    uint32_t* coverage;
    bool cleared_by_stores;
};

// The line of the 4 KiB page holding pc, which must lie in RAM.
inline Line line_of(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFF000u;
    uint32_t* coverage = phys < g_psx_ram_size && phys < 0x800000u
                             ? &g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap[phys >> 7]
                             : nullptr;
    return {g_psx_ram + (phys & g_psx_ram_mask), decoded_page(pc), coverage,
            coverage != nullptr &&
                code_watch_exec_records_are(g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap,
                                            g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap) != 0};
}

inline uint32_t line_word(const Line& line, uint32_t pc) {
    uint32_t w;
    __builtin_memcpy(&w, line.words + (pc & 0xFFCu), 4);
    return w;
}

// The page of a RAM pc ran code: its bit, and code watching hears of it
// when the page's lines are not marked yet (they usually are).
inline void note_exec_page(uint32_t pc) {
    const uint32_t page = (pc & 0x1FFFFFFFu) >> 12;
    g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31u);
    code_watch_note_exec_page(page);
}

inline void note_coverage(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys >= g_psx_ram_size || phys >= 0x800000u || (pc & 3u)) return;
    uint32_t& word = g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap[phys >> 7];
    const uint32_t bit = 1u << ((pc >> 2) & 31u);
    if (word & bit) return;
    word |= bit;
    note_exec_page(pc);
}

// The same for a pc on a line: the page's tests were made with the line.
INTERP_ALWAYS_INLINE inline void note_coverage(const Line* line, uint32_t pc) {
    if (line == nullptr) {
        note_coverage(pc);
        return;
    }
    if (line->coverage == nullptr) return;
    uint32_t& word = line->coverage[(pc >> 7) & 31u];
    const uint32_t bit = 1u << ((pc >> 2) & 31u);
    if (word & bit) return;
    word |= bit;
    note_exec_page(pc);
}

inline void icache_fetch(CPUState* ctx, uint32_t pc) {
    // While a trace replays the model runs only for the shadow check's
    // replay, which the model itself knows.
    if (g_ls_replay_active) {
        psx_icache_fetch(ctx, pc);
        return;
    }
    const int active = g_psx_icache_active;
    if (active < 0)
        psx_icache_fetch(ctx, pc);
    else if (active > 0 && g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] != pc)
        psx_icache_fetch_miss(ctx, pc);
}

// A result written at a possible widescreen site: with sites configured the
// site's decision may replace it; then, in the automatic mode, a compare in
// a screen-culling routine compares against the widened screen.
INTERP_ALWAYS_INLINE inline uint32_t ws_imm_hooks(const uint32_t* r, uint32_t pc, uint32_t insn,
                                                  uint32_t v) {
    if (ws_site_candidate(pc)) v = g_interp_ws_hooks.site_result(pc, insn, r, v);
    if ((g_ws_sites_live & WS_LIVE_AUTO_CULL) && (op_of(insn) == 10 || op_of(insn) == 11))
        v = ws_auto_compare(r, pc, insn, v);
    return v;
}
INTERP_ALWAYS_INLINE inline void write_imm_result(uint32_t* r, uint32_t pc, uint32_t insn,
                                                  uint32_t v) {
    if (__builtin_expect(g_ws_sites_live != 0, 0)) v = ws_imm_hooks(r, pc, insn, v);
    r[rt_of(insn)] = v;
}
// ADDI, ADDIU, ADDU and OR at a classified backdrop add get the widened
// value instead of their own result.
INTERP_ALWAYS_INLINE inline bool ws_backdrop_add(CPUState* ctx, uint32_t pc, uint32_t insn) {
    return __builtin_expect((g_ws_sites_live & WS_LIVE_AUTO_BACKDROP) != 0, 0) &&
           ws_backdrop_rewrite(ctx, pc, insn);
}
INTERP_ALWAYS_INLINE inline void write_special_result(uint32_t* r, uint32_t pc, uint32_t insn,
                                                      uint32_t v) {
    if (__builtin_expect(g_ws_sites_live != 0, 0) && ws_site_candidate(pc))
        v = g_interp_ws_hooks.site_result(pc, insn, r, v);
    r[rd_of(insn)] = v;
}
INTERP_ALWAYS_INLINE inline bool branch_decision(const uint32_t* r, uint32_t pc, uint32_t insn,
                                                 bool taken) {
    if (__builtin_expect(g_ws_sites_live != 0, 0) && ws_site_candidate(pc))
        return g_interp_ws_hooks.site_branch(pc, insn, r, taken) != 0;
    return taken;
}

template <bool kHooks = true, bool kMayHold = true, bool kOnLine = false>
INTERP_ALWAYS_INLINE inline int exec_with(CPUState* ctx, uint32_t pc, uint32_t insn,
                                          const Line* line, uint32_t* next_out);
template <bool kHooks = true>
INTERP_ALWAYS_INLINE inline int exec_one(CPUState* ctx, uint32_t pc, uint32_t insn,
                                         uint32_t* next_out) {
    return exec_with<kHooks, true, false>(ctx, pc, insn, nullptr, next_out);
}

// A delay slot outside RAM, or holding a control transfer (exec_delay_slot).
__attribute__((cold, noinline)) int delay_slot_refused(CPUState* ctx, uint32_t addr);

// The instruction after a branch, run in line through its decoded record.
INTERP_ALWAYS_INLINE inline int delay_slot(CPUState* ctx, uint32_t addr) {
    if (__builtin_expect(!interp_pc_in_ram(addr), 0)) return delay_slot_refused(ctx, addr);
    const uint32_t word = ram_word(addr);
    const uint32_t op = op_of(word);
    if (__builtin_expect(op - 1u < 7u || (op == 0 && (fn_of(word) & 0x3Eu) == 8), 0))
        return delay_slot_refused(ctx, addr);
    uint32_t next;
    const int result = exec_one(ctx, addr, word, &next);
    g_dirty_ram.g_dirty_ram_insns_run++;
    return result;
}

// A branch: the delay slot runs first; an exception it raised keeps its
// vector instead of being overwritten by the branch target.
INTERP_ALWAYS_INLINE inline int finish_branch(CPUState* ctx, uint32_t pc, bool taken,
                                              uint32_t target) {
    if (delay_slot(ctx, pc + 4)) return 1;
    ctx->pc = taken ? target : pc + 8;
    return 1;
}

// Loads (LB..LWR), charging themselves through the timed loads of the
// runtime header (they make the instruction's cycle step themselves). In
// line, so that each load's decoded routine keeps only its own case.
INTERP_ALWAYS_INLINE inline int exec_load(CPUState* ctx, uint32_t pc, uint32_t insn) {
    uint32_t* r = ctx->gpr;
    const uint32_t rs = rs_of(insn), rt = rt_of(insn);
    const uint32_t address = r[rs] + simm_of(insn);
    const uint32_t mask = 1u << rs;
    uint32_t v;
    switch (op_of(insn)) {
        case 32:
            v = uint32_t(int32_t(int8_t(psx_cyc_load_byte(ctx, address, rt, mask))));
            break;
        case 36:
            v = psx_cyc_load_byte(ctx, address, rt, mask) & 0xFFu;
            break;
        case 33:
            if (address & 1u) return address_error(ctx, pc, address, kExcAdEL);
            v = uint32_t(int32_t(int16_t(psx_cyc_load_half(ctx, address, rt, mask))));
            break;
        case 37:
            if (address & 1u) return address_error(ctx, pc, address, kExcAdEL);
            v = psx_cyc_load_half(ctx, address, rt, mask) & 0xFFFFu;
            break;
        case 35:
            if (address & 3u) return address_error(ctx, pc, address, kExcAdEL);
            v = psx_cyc_load_word(ctx, address, rt, mask);
            break;
        case 34:
            v = psx_lwl(ctx, address, r[rt], rt, mask);
            break;
        default:
            v = psx_lwr(ctx, address, r[rt], rt, mask);
            break;
    }
    if (__builtin_expect(g_ws_sites_live != 0, 0) && ws_site_candidate(pc) &&
        (insn >> 26 == 33 || insn >> 26 == 35 || insn >> 26 == 37))
        v = g_interp_ws_hooks.site_load(pc, insn, v);
    r[rt] = v;
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_load(ctx, insn, address, v);
    return 0;
}

INTERP_ALWAYS_INLINE inline int exec_special(CPUState* ctx, uint32_t pc, uint32_t insn,
                                             uint32_t* next_out) {
    uint32_t* r = ctx->gpr;
    const uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    switch (fn_of(insn)) {
        case 0:
            r[rd] = r[rt] << sa_of(insn);
            return 0;
        case 2:
            r[rd] = r[rt] >> sa_of(insn);
            return 0;
        case 3:
            r[rd] = uint32_t(int32_t(r[rt]) >> sa_of(insn));
            return 0;
        case 4:
            r[rd] = r[rt] << (r[rs] & 31u);
            return 0;
        case 6:
            r[rd] = r[rt] >> (r[rs] & 31u);
            return 0;
        case 7:
            r[rd] = uint32_t(int32_t(r[rt]) >> (r[rs] & 31u));
            return 0;
        case 8: {  // JR
            const uint32_t target = r[rs];
            if (target & 3u) return address_error(ctx, pc, target, kExcAdEL);
            return finish_branch(ctx, pc, true, target);
        }
        case 9: {  // JALR
            const uint32_t target = r[rs];
            if (target & 3u) return address_error(ctx, pc, target, kExcAdEL);
            if (rd != 0) r[rd] = pc + 8;
            if (delay_slot(ctx, pc + 4)) return 1;
            return dirty_ram_call_out(ctx, pc, target, rd, 1, next_out);
        }
        case 12:
            return exec_syscall(ctx, pc, next_out);
        case 13:
            return exec_break(ctx, pc, insn);
        case 16:
            psx_muldiv_stall_in_line(ctx);
            r[rd] = ctx->hi;
            return 0;
        case 17:
            ctx->hi = r[rs];
            return 0;
        case 18:
            psx_muldiv_stall_in_line(ctx);
            r[rd] = ctx->lo;
            return 0;
        case 19:
            ctx->lo = r[rs];
            return 0;
        case 24:
            psx_muldiv_set_in_line(ctx, muldiv_results(ctx, 24, r[rs], r[rt]));
            return 0;
        case 25:
            psx_muldiv_set_in_line(ctx, muldiv_results(ctx, 25, r[rs], r[rt]));
            return 0;
        case 26:
            psx_muldiv_set_in_line(ctx, muldiv_results(ctx, 26, r[rs], r[rt]));
            return 0;
        case 27:
            psx_muldiv_set_in_line(ctx, muldiv_results(ctx, 27, r[rs], r[rt]));
            return 0;
        case 32: {  // ADD: an overflow traps and leaves rd alone
            uint32_t v;
            if (__builtin_add_overflow(int32_t(r[rs]), int32_t(r[rt]),
                                       reinterpret_cast<int32_t*>(&v)))
                return overflow_trap(ctx, pc);
            r[rd] = v;
            return 0;
        }
        case 33:
            if (ws_backdrop_add(ctx, pc, insn)) return 0;
            r[rd] = r[rs] + r[rt];
            return 0;
        case 34: {  // SUB
            uint32_t v;
            if (__builtin_sub_overflow(int32_t(r[rs]), int32_t(r[rt]),
                                       reinterpret_cast<int32_t*>(&v)))
                return overflow_trap(ctx, pc);
            write_special_result(r, pc, insn, v);
            return 0;
        }
        case 35:
            write_special_result(r, pc, insn, r[rs] - r[rt]);
            return 0;
        case 36:
            r[rd] = r[rs] & r[rt];
            return 0;
        case 37:
            if (ws_backdrop_add(ctx, pc, insn)) return 0;
            r[rd] = r[rs] | r[rt];
            return 0;
        case 38:
            r[rd] = r[rs] ^ r[rt];
            return 0;
        case 39:
            r[rd] = ~(r[rs] | r[rt]);
            return 0;
        case 42:
            write_special_result(r, pc, insn, int32_t(r[rs]) < int32_t(r[rt]) ? 1u : 0u);
            return 0;
        case 43:
            write_special_result(r, pc, insn, r[rs] < r[rt] ? 1u : 0u);
            return 0;
        default:
            return 0;  // no effect
    }
}

INTERP_ALWAYS_INLINE inline int exec_regimm(CPUState* ctx, uint32_t pc, uint32_t insn) {
    const uint32_t rt = rt_of(insn);
    const int32_t v = int32_t(ctx->gpr[rs_of(insn)]);
    const uint32_t target = pc + 4 + (simm_of(insn) << 2);
    bool taken;
    switch (rt) {
        case 0:  // BLTZ, also the automatic screen-cull test
            taken = v < 0;
            if (__builtin_expect(g_ws_sites_live != 0, 0)) {
                if (g_ws_sites_live & WS_LIVE_AUTO_CULL)
                    taken = ws_auto_bltz(ctx->gpr, pc, insn, taken);
                if (ws_site_candidate(pc))
                    taken = g_interp_ws_hooks.site_branch(pc, insn, ctx->gpr, taken);
            }
            break;
        case 1:
            taken = branch_decision(ctx->gpr, pc, insn, v >= 0);
            break;
        case 16:
            taken = v < 0;
            ctx->gpr[31] = pc + 8;
            break;
        case 17:
            taken = v >= 0;
            ctx->gpr[31] = pc + 8;
            break;
        default:
            return report_unsupported(pc, insn, "REGIMM rt");
    }
    return finish_branch(ctx, pc, taken, target);
}

// One instruction's own effect (step 10); 1 when it moved the context's pc.
INTERP_ALWAYS_INLINE inline int exec_op(CPUState* ctx, uint32_t pc, uint32_t insn,
                                        uint32_t* next_out) {
    uint32_t* r = ctx->gpr;
    const uint32_t op = op_of(insn);
    const uint32_t rt = rt_of(insn);
    switch (op) {
        case 0:
            return exec_special(ctx, pc, insn, next_out);
        case 1:
            return exec_regimm(ctx, pc, insn);
        case 2:
            if (delay_slot(ctx, pc + 4)) return 1;
            ctx->pc = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
            return 1;
        case 3: {
            const uint32_t target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
            r[31] = pc + 8;
            if (delay_slot(ctx, pc + 4)) return 1;
            return dirty_ram_call_out(ctx, pc, target, 31, 0, next_out);
        }
        case 4: {
            const bool taken = branch_decision(r, pc, insn, r[rs_of(insn)] == r[rt]);
            return finish_branch(ctx, pc, taken, pc + 4 + (simm_of(insn) << 2));
        }
        case 5: {
            const bool taken = branch_decision(r, pc, insn, r[rs_of(insn)] != r[rt]);
            return finish_branch(ctx, pc, taken, pc + 4 + (simm_of(insn) << 2));
        }
        case 6: {
            const bool taken = branch_decision(r, pc, insn, int32_t(r[rs_of(insn)]) <= 0);
            return finish_branch(ctx, pc, taken, pc + 4 + (simm_of(insn) << 2));
        }
        case 7: {
            const bool taken = branch_decision(r, pc, insn, int32_t(r[rs_of(insn)]) > 0);
            return finish_branch(ctx, pc, taken, pc + 4 + (simm_of(insn) << 2));
        }
        case 8: {  // ADDI: an overflow traps and leaves rt alone
            if (ws_backdrop_add(ctx, pc, insn)) break;
            int32_t v;
            if (__builtin_add_overflow(int32_t(r[rs_of(insn)]), int32_t(simm_of(insn)), &v))
                return overflow_trap(ctx, pc);
            write_imm_result(r, pc, insn, uint32_t(v));
            break;
        }
        case 9: {  // ADDIU: one test of the flag for all its hooks
            uint32_t v = r[rs_of(insn)] + simm_of(insn);
            if (__builtin_expect(g_ws_sites_live != 0, 0)) {
                if (ws_backdrop_add(ctx, pc, insn)) break;
                v = ws_imm_hooks(r, pc, insn, v);
            }
            r[rt] = v;
            break;
        }
        case 10:
            write_imm_result(r, pc, insn,
                             int32_t(r[rs_of(insn)]) < int32_t(simm_of(insn)) ? 1u : 0u);
            break;
        case 11:
            write_imm_result(r, pc, insn, r[rs_of(insn)] < simm_of(insn) ? 1u : 0u);
            break;
        case 12:
            r[rt] = r[rs_of(insn)] & imm_of(insn);
            break;
        case 13:
            write_imm_result(r, pc, insn, r[rs_of(insn)] | imm_of(insn));
            break;
        case 14:
            r[rt] = r[rs_of(insn)] ^ imm_of(insn);
            break;
        case 15:
            write_imm_result(r, pc, insn, imm_of(insn) << 16);
            break;
        case 16:
            return exec_cop0(ctx, pc, insn, next_out);
        case 18:
            return exec_cop2(ctx, pc, insn);
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
            return exec_load(ctx, pc, insn);
        case 40:
        case 41:
        case 42:
        case 43:
        case 46:
            return exec_store(ctx, pc, insn);
        case 50:
            return exec_lwc2(ctx, insn);
        case 58:
            return exec_swc2(ctx, pc, insn);
        default:
            return report_unsupported(pc, insn, "primary opcode");
    }
    return 0;
}

// A delay slot the branch's own handler would refuse: outside RAM or a
// control transfer.
inline bool slot_refused(uint32_t word) {
    const uint32_t op = op_of(word);
    return op - 1u < 7u || (op == 0 && (fn_of(word) & 0x3Eu) == 8);
}

// J, JAL, JR, BEQ, BNE, BLEZ and BGTZ on a line, with the delay slot on the
// same line: the decision here, then the slot through the line's own path
// rather than the handler's lookup. The same steps in the same order as the
// handler (decision or link, slot, its count, then the pc or the call);
// anything else takes the handler.
template <bool kHooks>
INTERP_ALWAYS_INLINE inline int split_transfer(CPUState* ctx, uint32_t pc, uint32_t insn,
                                               const Line& line, Handler run, uint32_t* next_out) {
    const uint32_t slot_pc = pc + 4;
    uint32_t slot_word = 0;
    if ((slot_pc & 0xFFFu) == 0 || slot_refused(slot_word = line_word(line, slot_pc)))
        return run(ctx, pc, insn, next_out);
    uint32_t* r = ctx->gpr;
    const uint32_t a = r[rs_of(insn)], b = r[rt_of(insn)];
    const uint32_t branch_target = pc + 4 + (simm_of(insn) << 2);
    uint32_t target;
    bool taken = true;
    switch (op_of(insn)) {
        case 0:  // JR
            target = a;
            if (target & 3u) return run(ctx, pc, insn, next_out);
            break;
        case 2:
        case 3:
            target = (slot_pc & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
            break;
        case 4:
            taken = branch_decision(r, pc, insn, a == b);
            target = branch_target;
            break;
        case 5:
            taken = branch_decision(r, pc, insn, a != b);
            target = branch_target;
            break;
        case 6:
            taken = branch_decision(r, pc, insn, int32_t(a) <= 0);
            target = branch_target;
            break;
        default:
            taken = branch_decision(r, pc, insn, int32_t(a) > 0);
            target = branch_target;
            break;
    }
    const bool call = op_of(insn) == 3;
    if (call) r[31] = pc + 8;
    uint32_t next;
    const int slot_result = exec_with<true, false, false>(ctx, slot_pc, slot_word, &line, &next);
    g_dirty_ram.g_dirty_ram_insns_run++;
    // An exception the slot raised keeps its vector.
    if (slot_result != 0) return 1;
    if (call) return dirty_ram_call_out(ctx, pc, target, 31, 0, next_out);
    ctx->pc = taken ? target : pc + 8;
    return 1;
}

// The transfers split_transfer takes.
inline bool splits(uint32_t insn) {
    const uint32_t op = op_of(insn);
    return op == 0 ? (insn & 0x1FFFFFu) == 8 : op - 2u < 6u;
}

// The same with the precision-geometry hooks of the ALU and multiply/divide
// instructions (loads, stores and GTE transfers call theirs where they run).
int exec_op_tracked(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);

// kHooks false leaves out the tests for mod instruction hooks and for the
// precision-geometry ALU hooks: for a loop that has tested both once (they
// change at plugin activation and with the precision settings). kMayHold
// false is for a pc known to lie outside the kernel area and the BIOS, where
// no load holds its value back. line, when given, is the line of pc's page
// (pc aligned): its record is used while it still holds the fetched word.
// kOnLine (with line given, outside the kernel area) splits the usual
// transfers (split_transfer).
template <bool kHooks, bool kMayHold, bool kOnLine>
INTERP_ALWAYS_INLINE inline int exec_with(CPUState* ctx, uint32_t pc, uint32_t insn,
                                          const Line* line, uint32_t* next_out) {
    uint32_t* r = ctx->gpr;
    const uint32_t op = op_of(insn);

    // The held load becomes visible to the second instruction after it;
    // an LWL/LWR merging into the same register sees it at once.
    if (g_dirty_ram.s_ld_pend_armed) {
        if (g_dirty_ram.s_ld_pend_age) {
            if (g_dirty_ram.s_ld_pend_rt != 0)
                r[g_dirty_ram.s_ld_pend_rt] = g_dirty_ram.s_ld_pend_val;
            g_dirty_ram.s_ld_pend_armed = 0;
        } else if ((op == 34 || op == 38) && rt_of(insn) == g_dirty_ram.s_ld_pend_rt) {
            if (g_dirty_ram.s_ld_pend_rt != 0)
                r[g_dirty_ram.s_ld_pend_rt] = g_dirty_ram.s_ld_pend_val;
            g_dirty_ram.s_ld_pend_armed = 0;
        } else {
            g_dirty_ram.s_ld_pend_age = 1;
        }
    }

    // Mod instruction hooks see the registers the instruction will see.
    if (kHooks && __builtin_expect(g_psx_mod_instruction_hooks != 0, 0))
        g_dispatch_mod_hooks.instruction(ctx, pc, insn);

    // Delay candidacy: a load in the BIOS or low memory holds its value back.
    const bool load = is_load_op(op);
    bool delayed = false;
    uint32_t old_value = 0;
    const uint32_t rt = rt_of(insn);
    if (kMayHold && load && rt != 0 && load_delay_region(pc)) {
        delayed = true;
        old_value = r[rt];
    }

    if (__builtin_expect(g_psx_draw_distance_clamp_live != 0, 0)) clamp_draw_distance(r, pc, insn);

    // The zero word (the usual delay-slot NOP) has no effect and its step
    // clears no credit: only coverage, the fetch and the cycle remain.
    if (insn == 0 && !(kHooks && __builtin_expect(g_pgxp_active != 0, 0))) {
        note_coverage(line, pc);
        *next_out = pc + 4;
        icache_fetch(ctx, pc);
        consume(ctx);
        psx_rt_step_hand_over(ctx, 0);
        return 0;
    }

    // A copy: what runs below may decode other words.
    const Decoded* slot =
        line != nullptr ? line->records + ((pc >> 2) & (kDecodedPageWords - 1)) : nullptr;
    const Decoded decoded =
        slot != nullptr && __builtin_expect(slot->word == insn, 1) ? *slot : decoded_at(pc, insn);

    note_coverage(line, pc);
    *next_out = pc + 4;
    icache_fetch(ctx, pc);

    // The loads charge through their timed load; everything else steps.
    if (!load) cycle_step(ctx, decoded);

    int result;
    if (kHooks && __builtin_expect(g_pgxp_active != 0, 0))
        result = exec_op_tracked(ctx, pc, insn, next_out);
    else if (kOnLine && splits(insn))
        result = split_transfer<kHooks>(ctx, pc, insn, *line, decoded.run, next_out);
    else if (kOnLine && op == 35)  // LW, the most frequent load, without the handler's call
        result = exec_load(ctx, pc, insn);
    else
        result = decoded.run(ctx, pc, insn, next_out);
    r[0] = 0;

    // A delayed load hands its value to the slot and puts the old one back.
    if (kMayHold && delayed && r[rt] != old_value) {
        if (g_dirty_ram.s_ld_pend_armed && g_dirty_ram.s_ld_pend_rt != rt &&
            g_dirty_ram.s_ld_pend_rt != 0)
            r[g_dirty_ram.s_ld_pend_rt] = g_dirty_ram.s_ld_pend_val;
        g_dirty_ram.s_ld_pend_rt = rt;
        g_dirty_ram.s_ld_pend_val = r[rt];
        g_dirty_ram.s_ld_pend_age = 0;
        g_dirty_ram.s_ld_pend_armed = 1;
        r[rt] = old_value;
        r[0] = 0;
    }
    return result;
}

}  // namespace interp

#endif
