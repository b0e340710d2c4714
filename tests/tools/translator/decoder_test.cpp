// Instruction decoding: operation, registers touched, flow and targets.
#include <gtest/gtest.h>

#include "tools/translator/decoder.h"

namespace {

using namespace bxt;

constexpr uint32_t bit(uint32_t r) { return 1u << r; }

TEST(TranslatorDecoder, DecodesWhatTheRoutinesNeed) {
    const struct {
        uint32_t addr, word;
        Op op;
        uint32_t mask, dest;
        Flow flow;
        uint32_t target;
    } cases[] = {
        {0x80010000u, 0x00000000u, Op::SLL, bit(0), 0, Flow::None, 0},  // nop
        {0x80010000u, 0x00854020u, Op::ADD, bit(4) | bit(5) | bit(8), 8, Flow::None, 0},
        {0x80010000u, 0x20887FFFu, Op::ADDI, bit(4) | bit(8), 8, Flow::None, 0},
        {0x80010000u, 0x8C880004u, Op::LW, bit(4), 8, Flow::None, 0},  // base only
        {0x80010000u, 0x88820003u, Op::LWL, bit(4), 2, Flow::None, 0},
        {0x80010000u, 0xAC850000u, Op::SW, bit(4) | bit(5), 0, Flow::None, 0},
        {0x80010000u, 0x0C004000u, Op::JAL, bit(31), 31, Flow::Call, 0x80010000u},
        {0x8FFFFFFCu, 0x08000004u, Op::J, 0, 0, Flow::Jump, 0x90000010u},  // next segment
        {0x80010A0Cu, 0x1480FFFDu, Op::BNE, bit(4) | bit(0), 0, Flow::Branch, 0x80010A04u},
        {0x80010000u, 0x04110010u, Op::BGEZAL, bit(0) | bit(31), 31, Flow::Call,
         0x80010044u},  // bal
        {0x80010000u, 0x04310010u, Op::BGEZAL, bit(1) | bit(31), 31, Flow::BranchCall, 0x80010044u},
        {0x80010000u, 0x10000003u, Op::BEQ, bit(0), 0, Flow::Jump, 0x80010010u},   // b
        {0x80010000u, 0x10A50003u, Op::BEQ, bit(5), 0, Flow::Jump, 0x80010010u},   // same register
        {0x80010000u, 0x04010003u, Op::BGEZ, bit(0), 0, Flow::Jump, 0x80010010u},  // b as bgez r0
        {0x80010000u, 0x03E00008u, Op::JR, bit(31), 0, Flow::JumpReg, 0},
        {0x80010000u, 0x0320F809u, Op::JALR, bit(25) | bit(31), 31, Flow::CallReg, 0},
        {0x80010000u, 0x42000010u, Op::RFE, 0, 0, Flow::Rfe, 0},
        {0x80010000u, 0x0001C00Du, Op::BREAK, 0, 0, Flow::Stop, 0},
        {0x80010000u, 0x0000000Cu, Op::SYSCALL, 0, 0, Flow::None, 0},
        {0x80010000u, 0x00850018u, Op::MULT, bit(4) | bit(5), 0, Flow::None, 0},
        {0x80010000u, 0x00001010u, Op::MFHI, bit(2), 2, Flow::None, 0},
        {0x80010000u, 0x48024800u, Op::MFC2, bit(2), 2, Flow::None, 0},
        {0x80010000u, 0x4A180001u, Op::COP2, 0, 0, Flow::None, 0},
        {0x80010000u, 0xC8820000u, Op::LWC2, bit(4), 0, Flow::None, 0},
        // Words that are data, not code.
        {0x80010000u, 0xFFFFFFFFu, Op::Invalid, 0, 0, Flow::None, 0},
        {0x80010000u, 0x03E10008u, Op::Invalid, 0, 0, Flow::None, 0},  // jr with rt set
        {0x80010000u, 0x3C220001u, Op::Invalid, 0, 0, Flow::None, 0},  // lui with rs set
        {0x80010000u, 0x00201010u, Op::Invalid, 0, 0, Flow::None, 0},  // mfhi with rs set
        {0x80010000u, 0x00851018u, Op::Invalid, 0, 0, Flow::None, 0},  // mult with rd set
        {0x80010000u, 0x00A41044u, Op::Invalid, 0, 0, Flow::None, 0},  // sllv with sa set
        {0x80010000u, 0x00251080u, Op::Invalid, 0, 0, Flow::None, 0},  // sll with rs set
        {0x80010000u, 0x18A10003u, Op::Invalid, 0, 0, Flow::None, 0},  // blez with rt set
        {0x80010000u, 0x04820003u, Op::Invalid, 0, 0, Flow::None, 0},  // regimm rt 2
        {0x80010000u, 0x40026001u, Op::Invalid, 0, 0, Flow::None, 0},  // mfc0 with low bits
        {0x80010000u, 0x44026000u, Op::Invalid, 0, 0, Flow::None, 0},  // cop1
        {0x80010000u, 0x42000011u, Op::Invalid, 0, 0, Flow::None, 0},  // cop0 funct 0x11
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const Insn in = decode(c.addr, c.word);
        EXPECT_EQ(in.op, c.op) << op_name(in.op);
        if (in.op == Op::Invalid) continue;
        EXPECT_EQ(in.reg_mask(), c.mask);
        EXPECT_EQ(in.dest(), c.dest);
        EXPECT_EQ(in.flow(), c.flow);
        if (c.target) {
            EXPECT_EQ(in.target, c.target);
        }
    }
}

// Two rows that could both match one word would make the decoder's answer
// hang on the order it tries them in.
TEST(TranslatorDecoder, NoWordMatchesTwoRowsOfTheOpcodeTable) {
    for (int a = 1; a <= static_cast<int>(Op::COP2); a++) {
        const OpInfo& x = op_info(static_cast<Op>(a));
        EXPECT_EQ(decode(0x80010000u, x.word.match).op, x.op) << x.name;
        for (int b = a + 1; b <= static_cast<int>(Op::COP2); b++) {
            const OpInfo& y = op_info(static_cast<Op>(b));
            EXPECT_NE((x.word.match ^ y.word.match) & x.word.mask & y.word.mask, 0u)
                << x.name << " and " << y.name;
        }
    }
}

}  // namespace
