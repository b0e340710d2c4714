// MIPS R3000 instruction decoding for the translator: what an instruction
// is, which registers it touches and how it changes the flow of control.
#pragma once

#include <cstdint>

#include "tools/translator/opcodes.h"

namespace bxt {

// How an instruction ends (or does not end) a block.
enum class Flow : uint8_t {
    None,        // runs on into the next instruction
    Branch,      // conditional, target + fall-through, with a delay slot
    BranchCall,  // conditional call (BLTZAL, BGEZAL), with a delay slot
    Jump,        // J
    Call,        // JAL
    JumpReg,     // JR
    CallReg,     // JALR
    Rfe,         // ends the block, continues at the next instruction
    Stop,        // BREAK: never continues
};

struct Insn {
    uint32_t addr = 0;
    uint32_t word = 0;
    Op op = Op::Invalid;
    uint8_t rs = 0, rt = 0, rd = 0, sa = 0;
    int32_t simm = 0;     // sign-extended immediate
    uint32_t uimm = 0;    // zero-extended immediate
    uint32_t target = 0;  // branch or jump target, when static

    Flow flow() const;
    bool has_delay_slot() const;
    // Bit n set for each general register the instruction reads or writes;
    // for loads only the base (the destination travels separately).
    uint32_t reg_mask() const;
    // The general register written (0 when none).
    uint32_t dest() const;
};

Insn decode(uint32_t addr, uint32_t word);
const char* op_name(Op op);

}  // namespace bxt
