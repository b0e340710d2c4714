// The interpreter's instruction step while precision geometry is active:
// the same instruction, then the ALU or multiply/divide hook with the source
// values it read. Loads, stores and GTE transfers call their hooks where
// they run (interp_mem.cpp, interp_cop.cpp).
#include "runtime/core/precision_hooks.h"
#include "runtime/dispatch/interp_exec_inline.h"

namespace interp {

int exec_op_tracked(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    const uint32_t* r = ctx->gpr;
    const uint32_t a = r[rs_of(insn)], b = r[rt_of(insn)];
    const int result = exec_op(ctx, pc, insn, next_out);
    if (result != 0) return result;  // traps and control transfers carry no shadow
    const uint32_t op = op_of(insn);
    if (op == 0) {
        const uint32_t fn = fn_of(insn);
        if (fn <= 7 && fn != 1 && fn != 5) {  // shifts: the value shifted and the amount
            const uint32_t amount = fn < 4 ? sa_of(insn) : a & 31u;
            psx_pgxp_alu(ctx, insn, r[rd_of(insn)], b, amount);
        } else if (fn == 16 || fn == 18 || (fn >= 32 && fn <= 39) || fn == 42 || fn == 43) {
            psx_pgxp_alu(ctx, insn, r[rd_of(insn)], a, b);
        } else if (fn == 17 || fn == 19) {
            psx_pgxp_alu(ctx, insn, a, a, 0);
        } else if (fn >= 24 && fn <= 27) {
            psx_pgxp_muldiv(ctx, insn, ctx->hi, ctx->lo);
        }
    } else if (op >= 8 && op <= 15) {
        const uint32_t imm = op >= 12 ? imm_of(insn) : simm_of(insn);
        psx_pgxp_alu(ctx, insn, r[rt_of(insn)], a, imm);
    }
    return 0;
}

}  // namespace interp
