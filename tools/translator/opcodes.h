// The MIPS R3000 instructions the translator knows, in one table that the
// decoder and the emitter both read: how a word is recognised, the
// mnemonic, the registers it names and which of the emitter's writers
// handles it.
#pragma once

#include <cstdint>

namespace bxt {

enum class Op : uint8_t {
    Invalid,
    // ALU
    SLL,
    SRL,
    SRA,
    SLLV,
    SRLV,
    SRAV,
    ADD,
    ADDU,
    SUB,
    SUBU,
    AND,
    OR,
    XOR,
    NOR,
    SLT,
    SLTU,
    ADDI,
    ADDIU,
    SLTI,
    SLTIU,
    ANDI,
    ORI,
    XORI,
    LUI,
    MULT,
    MULTU,
    DIV,
    DIVU,
    MFHI,
    MFLO,
    MTHI,
    MTLO,
    // control
    J,
    JAL,
    JR,
    JALR,
    BEQ,
    BNE,
    BLEZ,
    BGTZ,
    BLTZ,
    BGEZ,
    BLTZAL,
    BGEZAL,
    SYSCALL,
    BREAK,
    // memory
    LB,
    LH,
    LWL,
    LW,
    LBU,
    LHU,
    LWR,
    SB,
    SH,
    SWL,
    SW,
    SWR,
    LWC2,
    SWC2,
    // coprocessors
    MFC0,
    MTC0,
    RFE,
    MFC2,
    CFC2,
    MTC2,
    CTC2,
    COP2,
};

// What an instruction does, which is also the emitter's writer for it:
// branches and jumps end blocks and go through the transfer writer, the
// others through the writer of their class.
enum class OpClass : uint8_t {
    None,    // not an instruction
    Alu,     // register and immediate arithmetic, logic and shifts
    MulDiv,  // the multiplier and its HI/LO moves
    Branch,  // conditional branches, with or without a link
    Jump,    // J, JAL, JR, JALR
    System,  // SYSCALL, BREAK
    Load,
    Store,
    Cop0,
    Cop2,  // GTE moves, commands, and its loads and stores
};

// The general registers an instruction names, as bits of OpInfo::regs;
// for loads only the base (the destination travels separately).
enum : uint8_t {
    kRegRs = 1,
    kRegRt = 2,
    kRegRd = 4,
    kRegRa = 8,  // r31, which the linking instructions write
};

// The general register an instruction writes.
enum class OpDest : uint8_t { None, Rd, Rt, Ra };

// Bits of OpInfo::emit: what the emitter's copies make of an instruction.
enum : uint8_t {
    kEmitStatic = 1,    // the static-timing copy writes it in line
    kEmitWsResult = 2,  // at a widescreen site its result goes through the decision
    kEmitWsBranch = 4,  // at a widescreen site its condition goes through the decision
};

// A word is an instruction when (word & mask) == match: the mask holds the
// opcode, the funct/rt/rs selectors and the fields the instruction does not
// use, which the assembler writes as zero.
struct OpWord {
    uint32_t mask, match;
};

struct OpInfo {
    Op op;
    OpWord word;
    const char* name;
    OpClass cls;
    uint8_t regs;
    OpDest dest;
    uint8_t emit;
};

// The row of `op`.
const OpInfo& op_info(Op op);
// The row a word matches; the Invalid row when none does.
const OpInfo& match_op(uint32_t word);

}  // namespace bxt
