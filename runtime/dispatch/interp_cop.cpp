// Coprocessor instructions, exceptions and traps of the interpreter: the
// COP0 moves and RFE, the GTE moves, commands and transfers, SYSCALL, BREAK,
// the overflow trap, address errors and the unsupported-instruction report.
#include "diagnostics/debug_globals.h"
#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/gte.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_hooks.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_internal.h"

namespace interp {

// Keeps only the latest case, since pc, word and reason are overwritten while the abort count adds
// up. The 1 returned is what callers hand back to stop running in sequence.
int report_unsupported(uint32_t pc, uint32_t insn, const char* reason) {
    g_dirty_ram.g_dirty_ram_aborts++;
    g_dirty_ram.g_unsupported_seen = 1;
    g_dirty_ram.g_unsupported_pc = pc;
    g_dirty_ram.g_unsupported_insn = insn;
    g_dirty_ram.g_unsupported_reason = reason;
    return 1;
}

// Enters the exception as the CPU would: EPC names the faulting instruction, COP0 register 8 the
// bad address, and code lands in bits 2-6 of CAUSE. Bit 31 of CAUSE is cleared, so EPC is taken as
// the instruction itself and not as a branch before it.
int address_error(CPUState* ctx, uint32_t pc, uint32_t address, uint32_t code) {
    uint32_t* c = ctx->cop0;
    const uint32_t sr = c[PSX_COP0_SR];
    c[PSX_COP0_EPC] = pc;
    c[8] = address;
    // Pushes the mode stack two bits up and clears the current pair, which masks interrupts: low
    // bits 0x03 become 0x0C. RFE undoes this.
    c[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    c[PSX_COP0_CAUSE] = (c[PSX_COP0_CAUSE] & ~(0x80000000u | 0x7Cu)) | (code << 2);
    // BEV picks the ROM vector over the one in RAM.
    ctx->pc = (sr & PSX_SR_BEV) ? 0xBFC00180u : 0x80000080u;
    return 1;
}

int overflow_trap(CPUState* ctx, uint32_t pc) {
    ctx->pc = pc;
    psx_arith_overflow(ctx);
    // The trap stops the program; should it come back, the run ends here.
    ctx->pc = 0;
    return 1;
}

// next_out is written only when psx_syscall returns 0; otherwise the caller must go by the 1
// returned.
int exec_syscall(CPUState* ctx, uint32_t pc, uint32_t* next_out) {
    ctx->pc = pc;
    if (psx_syscall(ctx, ctx->gpr[2])) return 1;
    *next_out = pc + 4;
    return 0;
}

int exec_break(CPUState* ctx, uint32_t pc, uint32_t insn) {
    ctx->pc = pc;
    // The break code is the 20 bits from bit 6 up: 0x0007000D gives 0x1C00.
    psx_break(ctx, (insn >> 6) & 0xFFFFFu, pc);
    ctx->pc = 0;
    return 1;
}

int exec_cop0(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    uint32_t* c = ctx->cop0;
    const uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    switch (rs) {
        case 0:
        case 2:
            // A plain step, as translated code makes it: the move has no
            // memory wait, so a load still in flight keeps its credit.
            ctx->gpr[rt] = c[rd];
            return 0;
        case 4:
        case 6: {
            const uint32_t v = ctx->gpr[rt];
            if (rd == PSX_COP0_CAUSE) {
                // Only the two software interrupt bits, 8 and 9, can be written; the other bits of
                // CAUSE stay as they were.
                c[rd] = (c[rd] & ~0x300u) | (v & 0x300u);
                psx_exit_attention_note_cause(ctx);
            } else {
                c[rd] = v;
            }
            if (rd != PSX_COP0_SR && rd != PSX_COP0_CAUSE) return 0;
            // Pending bits count only where SR masks them in and its bit 0 is set: CAUSE 0x100
            // goes on with SR 0x101 but returns with SR 0x100.
            const uint32_t sr = c[PSX_COP0_SR];
            if (((c[PSX_COP0_CAUSE] >> 8) & (sr >> 8) & 3u) == 0 || (sr & 1u) == 0) return 0;
            // A software interrupt this write enabled is taken before the next instruction.
            const uint32_t resume = pc + 4;
            // The pc is set ahead of the check so that a different value afterwards shows that an
            // interrupt was taken.
            ctx->pc = resume;
            psx_safe_resume_pc_set(resume);
            psx_check_interrupts(ctx);
            psx_safe_resume_pc_set(0);
            if (ctx->pc != resume) return 1;
            *next_out = resume;
            return 0;
        }
        case 16:
            if (fn_of(insn) == 16) {
                // RFE pops the mode stack: bits 2-5 move to 0-3, bits 4-5 stay.
                const uint32_t sr = c[PSX_COP0_SR];
                // Low bits 0x0C become 0x03, and 0x3C becomes 0x3F.
                c[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
                psx_rfe_mark_escape();
                return 0;
            }
            break;
        default:
            break;
    }
    return report_unsupported(pc, insn, "COP0 op");
}

int exec_cop2(CPUState* ctx, uint32_t pc, uint32_t insn) {
    const uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    // Bit 25 of the word marks a GTE command; its low 25 bits are passed on.
    if (rs & 16u) {
        gte_execute(ctx, insn & 0x1FFFFFFu);
        return 0;
    }
    uint32_t moved;
    switch (rs) {
        case 0:
            psx_gte_read(ctx, rt);
            ctx->gpr[rt] = moved = gte_read_data(ctx, rd);
            break;
        case 2:
            psx_gte_read(ctx, rt);
            ctx->gpr[rt] = moved = gte_read_ctrl(ctx, rd);
            break;
        case 4:
            psx_gte_stall(ctx);
            gte_write_data(ctx, rd, moved = ctx->gpr[rt]);
            break;
        case 6:
            psx_gte_stall(ctx);
            gte_write_ctrl(ctx, rd, ctx->gpr[rt]);
            // Leaves before the PGXP hook, with moved never set on this path.
            return 0;
        default:
            return report_unsupported(pc, insn, "COP2 op");
    }
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_cop2(ctx, insn, moved, 0);
    return 0;
}

int exec_lwc2(CPUState* ctx, uint32_t insn) {
    const uint32_t address = ctx->gpr[rs_of(insn)] + simm_of(insn);
    // The stall is charged before the timed read, keeping the cycle order.
    psx_gte_stall(ctx);
    const uint32_t word = psx_cyc_lwc2_read(ctx, address);
    gte_write_data(ctx, rt_of(insn), word);
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_cop2(ctx, insn, word, address);
    return 0;
}

int exec_swc2(CPUState* ctx, uint32_t pc, uint32_t insn) {
    const uint32_t address = ctx->gpr[rs_of(insn)] + simm_of(insn);
    const uint32_t rt = rt_of(insn);
    psx_gte_stall(ctx);
    const uint32_t word = gte_read_data(ctx, rt);
    // Set before the write so that code run from write32 can see which instruction stored.
    g_debug_last_store_pc = pc;
    ctx->write32(address, word);
    gte_precision_store_word(address, rt);
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_cop2(ctx, insn, word, address);
    return 0;
}

}  // namespace interp
