/*
 * Splits a MIPS instruction word into its fields and answers what the instruction does to control
 * flow and registers. decode() fills the register and immediate fields whatever the format, and
 * takes the operation from match_op(). The Insn queries then work from that operation and those
 * fields, partly through the op_info() table, so they need a decoded Insn.
 */
#include "tools/translator/decoder.h"

namespace bxt {

namespace {

uint32_t bit(uint32_t r) { return 1u << r; }

}  // namespace

Insn decode(uint32_t addr, uint32_t word) {
    Insn in;
    in.addr = addr;
    in.word = word;
    in.rs = (word >> 21) & 31;
    in.rt = (word >> 16) & 31;
    in.rd = (word >> 11) & 31;
    in.sa = (word >> 6) & 31;
    in.uimm = word & 0xFFFFu;
    // Sign-extended through int16_t: 0xFFFF becomes -1, while `uimm` keeps 65535.
    in.simm = int32_t(int16_t(word & 0xFFFFu));
    const OpInfo& info = match_op(word);
    in.op = info.op;
    // Branches count in words from the delay slot: at 0x80010000 an offset of -1 leads back to
    // 0x80010000. J and JAL instead keep the top four bits of the delay slot's address.
    if (info.cls == OpClass::Branch)
        in.target = addr + 4 + (uint32_t(in.simm) << 2);
    else if (in.op == Op::J || in.op == Op::JAL)
        in.target = ((addr + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
    return in;
}

Flow Insn::flow() const {
    switch (op) {
        // `b` and `bal` are assembled as beq with equal registers and as
        // bgez/bgezal on r0: always taken, so nothing falls through after them.
        case Op::BEQ:
            return rs == rt ? Flow::Jump : Flow::Branch;
        case Op::BGEZ:
            return rs == 0 ? Flow::Jump : Flow::Branch;
        case Op::BNE:
        case Op::BLEZ:
        case Op::BGTZ:
        case Op::BLTZ:
            return Flow::Branch;
        case Op::BGEZAL:
            return rs == 0 ? Flow::Call : Flow::BranchCall;
        case Op::BLTZAL:
            return Flow::BranchCall;
        case Op::J:
            return Flow::Jump;
        case Op::JAL:
            return Flow::Call;
        case Op::JR:
            return Flow::JumpReg;
        case Op::JALR:
            return Flow::CallReg;
        case Op::RFE:
            return Flow::Rfe;
        case Op::BREAK:
            return Flow::Stop;
        default:
            return Flow::None;
    }
}

bool Insn::has_delay_slot() const {
    const Flow f = flow();
    // RFE and BREAK do affect control flow, yet no delay slot follows them.
    return f != Flow::None && f != Flow::Rfe && f != Flow::Stop;
}

uint32_t Insn::dest() const {
    switch (op_info(op).dest) {
        case OpDest::Rd:
            return rd;
        case OpDest::Rt:
            return rt;
        case OpDest::Ra:
            return 31;
        case OpDest::None:
            break;
    }
    // 0 can stand for "no destination" because writes to r0 have no effect.
    return 0;
}

// Bit n stands for register n: rs = 4 and rt = 2 give 0x14. Using r0 sets bit 0 like any other.
uint32_t Insn::reg_mask() const {
    const uint8_t regs = op_info(op).regs;
    uint32_t mask = 0;
    if (regs & kRegRs) mask |= bit(rs);
    if (regs & kRegRt) mask |= bit(rt);
    if (regs & kRegRd) mask |= bit(rd);
    if (regs & kRegRa) mask |= bit(31);
    return mask;
}

const char* op_name(Op op) { return op_info(op).name; }

}  // namespace bxt
