#include "tools/translator/decoder.h"

namespace bxt {

namespace {

uint32_t bit(uint32_t r) { return 1u << r; }

Op special(uint32_t funct) {
    switch (funct) {
        case 0x00:
            return Op::SLL;
        case 0x02:
            return Op::SRL;
        case 0x03:
            return Op::SRA;
        case 0x04:
            return Op::SLLV;
        case 0x06:
            return Op::SRLV;
        case 0x07:
            return Op::SRAV;
        case 0x08:
            return Op::JR;
        case 0x09:
            return Op::JALR;
        case 0x0C:
            return Op::SYSCALL;
        case 0x0D:
            return Op::BREAK;
        case 0x10:
            return Op::MFHI;
        case 0x11:
            return Op::MTHI;
        case 0x12:
            return Op::MFLO;
        case 0x13:
            return Op::MTLO;
        case 0x18:
            return Op::MULT;
        case 0x19:
            return Op::MULTU;
        case 0x1A:
            return Op::DIV;
        case 0x1B:
            return Op::DIVU;
        case 0x20:
            return Op::ADD;
        case 0x21:
            return Op::ADDU;
        case 0x22:
            return Op::SUB;
        case 0x23:
            return Op::SUBU;
        case 0x24:
            return Op::AND;
        case 0x25:
            return Op::OR;
        case 0x26:
            return Op::XOR;
        case 0x27:
            return Op::NOR;
        case 0x2A:
            return Op::SLT;
        case 0x2B:
            return Op::SLTU;
        default:
            return Op::Invalid;
    }
}

Op primary(uint32_t opc) {
    switch (opc) {
        case 0x02:
            return Op::J;
        case 0x03:
            return Op::JAL;
        case 0x04:
            return Op::BEQ;
        case 0x05:
            return Op::BNE;
        case 0x06:
            return Op::BLEZ;
        case 0x07:
            return Op::BGTZ;
        case 0x08:
            return Op::ADDI;
        case 0x09:
            return Op::ADDIU;
        case 0x0A:
            return Op::SLTI;
        case 0x0B:
            return Op::SLTIU;
        case 0x0C:
            return Op::ANDI;
        case 0x0D:
            return Op::ORI;
        case 0x0E:
            return Op::XORI;
        case 0x0F:
            return Op::LUI;
        case 0x20:
            return Op::LB;
        case 0x21:
            return Op::LH;
        case 0x22:
            return Op::LWL;
        case 0x23:
            return Op::LW;
        case 0x24:
            return Op::LBU;
        case 0x25:
            return Op::LHU;
        case 0x26:
            return Op::LWR;
        case 0x28:
            return Op::SB;
        case 0x29:
            return Op::SH;
        case 0x2A:
            return Op::SWL;
        case 0x2B:
            return Op::SW;
        case 0x2E:
            return Op::SWR;
        case 0x32:
            return Op::LWC2;
        case 0x3A:
            return Op::SWC2;
        default:
            return Op::Invalid;
    }
}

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
    in.simm = int32_t(int16_t(word & 0xFFFFu));
    const uint32_t opc = word >> 26;
    switch (opc) {
        case 0x00: {
            in.op = special(word & 63);
            // Fields an instruction does not use must be zero, as the assembler
            // writes them; anything else is data, not code.
            const uint32_t f = word & 63;
            if (in.op == Op::JR && (word & 0x001FFFC0u)) in.op = Op::Invalid;
            if (in.op == Op::JALR && (in.rt != 0 || in.sa != 0)) in.op = Op::Invalid;
            if ((f == 0x10 || f == 0x12) && (word & 0x03FF07C0u)) in.op = Op::Invalid;
            if ((f == 0x11 || f == 0x13) && (word & 0x001FFFC0u)) in.op = Op::Invalid;
            if (f >= 0x18 && f <= 0x1B && (word & 0x0000FFC0u)) in.op = Op::Invalid;
            if (f >= 0x20 && in.sa != 0) in.op = Op::Invalid;
            if ((f == 0x04 || f == 0x06 || f == 0x07) && in.sa != 0) in.op = Op::Invalid;
            if ((f == 0x00 || f == 0x02 || f == 0x03) && in.rs != 0) in.op = Op::Invalid;
            break;
        }
        case 0x01:
            switch (in.rt) {
                case 0x00:
                    in.op = Op::BLTZ;
                    break;
                case 0x01:
                    in.op = Op::BGEZ;
                    break;
                case 0x10:
                    in.op = Op::BLTZAL;
                    break;
                case 0x11:
                    in.op = Op::BGEZAL;
                    break;
                default:
                    in.op = Op::Invalid;
                    break;
            }
            break;
        case 0x10:
            if (in.rs == 0x00 && (word & 0x7FF) == 0)
                in.op = Op::MFC0;
            else if (in.rs == 0x04 && (word & 0x7FF) == 0)
                in.op = Op::MTC0;
            else if (in.rs == 0x10 && (word & 63) == 0x10)
                in.op = Op::RFE;
            break;
        case 0x12:
            if (in.rs & 0x10)
                in.op = Op::COP2;
            else if (in.rs == 0x00 && (word & 0x7FF) == 0)
                in.op = Op::MFC2;
            else if (in.rs == 0x02 && (word & 0x7FF) == 0)
                in.op = Op::CFC2;
            else if (in.rs == 0x04 && (word & 0x7FF) == 0)
                in.op = Op::MTC2;
            else if (in.rs == 0x06 && (word & 0x7FF) == 0)
                in.op = Op::CTC2;
            break;
        default:
            in.op = primary(opc);
            if ((in.op == Op::BLEZ || in.op == Op::BGTZ) && in.rt != 0) in.op = Op::Invalid;
            if (in.op == Op::LUI && in.rs != 0) in.op = Op::Invalid;
            break;
    }
    switch (in.op) {
        case Op::J:
        case Op::JAL:
            in.target = ((addr + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            break;
        case Op::BEQ:
        case Op::BNE:
        case Op::BLEZ:
        case Op::BGTZ:
        case Op::BLTZ:
        case Op::BGEZ:
        case Op::BLTZAL:
        case Op::BGEZAL:
            in.target = addr + 4 + (uint32_t(in.simm) << 2);
            break;
        default:
            break;
    }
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
    return f != Flow::None && f != Flow::Rfe && f != Flow::Stop;
}

uint32_t Insn::dest() const {
    switch (op) {
        case Op::SLL:
        case Op::SRL:
        case Op::SRA:
        case Op::SLLV:
        case Op::SRLV:
        case Op::SRAV:
        case Op::ADD:
        case Op::ADDU:
        case Op::SUB:
        case Op::SUBU:
        case Op::AND:
        case Op::OR:
        case Op::XOR:
        case Op::NOR:
        case Op::SLT:
        case Op::SLTU:
        case Op::MFHI:
        case Op::MFLO:
        case Op::JALR:
            return rd;
        case Op::ADDI:
        case Op::ADDIU:
        case Op::SLTI:
        case Op::SLTIU:
        case Op::ANDI:
        case Op::ORI:
        case Op::XORI:
        case Op::LUI:
        case Op::MFC0:
        case Op::MFC2:
        case Op::CFC2:
        case Op::LB:
        case Op::LH:
        case Op::LWL:
        case Op::LW:
        case Op::LBU:
        case Op::LHU:
        case Op::LWR:
            return rt;
        case Op::JAL:
        case Op::BLTZAL:
        case Op::BGEZAL:
            return 31;
        default:
            return 0;
    }
}

uint32_t Insn::reg_mask() const {
    switch (op) {
        case Op::SLL:
        case Op::SRL:
        case Op::SRA:
            return bit(rt) | bit(rd);
        case Op::SLLV:
        case Op::SRLV:
        case Op::SRAV:
        case Op::ADD:
        case Op::ADDU:
        case Op::SUB:
        case Op::SUBU:
        case Op::AND:
        case Op::OR:
        case Op::XOR:
        case Op::NOR:
        case Op::SLT:
        case Op::SLTU:
            return bit(rs) | bit(rt) | bit(rd);
        case Op::ADDI:
        case Op::ADDIU:
        case Op::SLTI:
        case Op::SLTIU:
        case Op::ANDI:
        case Op::ORI:
        case Op::XORI:
            return bit(rs) | bit(rt);
        case Op::LUI:
            return bit(rt);
        case Op::MULT:
        case Op::MULTU:
        case Op::DIV:
        case Op::DIVU:
            return bit(rs) | bit(rt);
        case Op::MFHI:
        case Op::MFLO:
            return bit(rd);
        case Op::MTHI:
        case Op::MTLO:
            return bit(rs);
        case Op::J:
            return 0;
        case Op::JAL:
            return bit(31);
        case Op::JR:
            return bit(rs);
        case Op::JALR:
            return bit(rs) | bit(rd);
        case Op::BEQ:
        case Op::BNE:
            return bit(rs) | bit(rt);
        case Op::BLEZ:
        case Op::BGTZ:
        case Op::BLTZ:
        case Op::BGEZ:
            return bit(rs);
        case Op::BLTZAL:
        case Op::BGEZAL:
            return bit(rs) | bit(31);
        case Op::SYSCALL:
        case Op::BREAK:
        case Op::RFE:
        case Op::COP2:
            return 0;
        case Op::LB:
        case Op::LH:
        case Op::LWL:
        case Op::LW:
        case Op::LBU:
        case Op::LHU:
        case Op::LWR:
        case Op::LWC2:
        case Op::SWC2:
            return bit(rs);
        case Op::SB:
        case Op::SH:
        case Op::SWL:
        case Op::SW:
        case Op::SWR:
            return bit(rs) | bit(rt);
        case Op::MFC0:
        case Op::MTC0:
        case Op::MFC2:
        case Op::CFC2:
        case Op::MTC2:
        case Op::CTC2:
            return bit(rt);
        case Op::Invalid:
            return 0;
    }
    return 0;
}

const char* op_name(Op op) {
    static const char* const names[] = {
        "invalid", "sll",  "srl",  "sra",    "sllv",   "srlv",    "srav",  "add",  "addu",  "sub",
        "subu",    "and",  "or",   "xor",    "nor",    "slt",     "sltu",  "addi", "addiu", "slti",
        "sltiu",   "andi", "ori",  "xori",   "lui",    "mult",    "multu", "div",  "divu",  "mfhi",
        "mflo",    "mthi", "mtlo", "j",      "jal",    "jr",      "jalr",  "beq",  "bne",   "blez",
        "bgtz",    "bltz", "bgez", "bltzal", "bgezal", "syscall", "break", "lb",   "lh",    "lwl",
        "lw",      "lbu",  "lhu",  "lwr",    "sb",     "sh",      "swl",   "sw",   "swr",   "lwc2",
        "swc2",    "mfc0", "mtc0", "rfe",    "mfc2",   "cfc2",    "mtc2",  "ctc2", "cop2"};
    return names[static_cast<int>(op)];
}

}  // namespace bxt
