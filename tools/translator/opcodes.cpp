/*
 * Recognises a MIPS instruction word and answers with its row of one constant table, which also
 * tells the emitter how to treat the instruction. Small constexpr helpers build each row's mask
 * and match, and make_index then sorts the row numbers into short lists keyed by opcode or funct.
 * match_op goes from a word to a row through those lists, while op_info goes from an Op straight
 * to its row by position. Both hand out references into the same static table, so a row can be
 * kept and compared by address. The table's order and the length of the lists are checked while
 * compiling, and nothing is set up at run time.
 */
#include "tools/translator/opcodes.h"

#include <array>
#include <cstddef>

namespace bxt {

namespace {

// Fields of an instruction word.
constexpr uint32_t kRs = 0x03E00000u, kRt = 0x001F0000u, kRd = 0x0000F800u, kSa = 0x000007C0u;

// An opcode of its own (the top six bits).
constexpr OpWord primary(uint32_t opc, uint32_t zero = 0) {
    // Bits given in `zero` join the mask while match keeps them 0, so a word with one of them set
    // is refused. For lui, primary(0x0F, kRs) gives mask 0xFFE00000 and match 0x3C000000:
    // 0x3C018001 matches, but 0x3C218001, with rs = 1, does not.
    return {0xFC000000u | zero, opc << 26};
}
// Opcode 0, told apart by the funct field.
constexpr OpWord special(uint32_t funct, uint32_t zero) { return {0xFC00003Fu | zero, funct}; }
// Opcode 1, told apart by the rt field.
constexpr OpWord regimm(uint32_t rt) { return {0xFC1F0000u, (1u << 26) | (rt << 16)}; }
// A coprocessor's register move, told apart by the rs field.
constexpr OpWord cop_move(uint32_t opc, uint32_t rs) {
    // The mask leaves only rt and rd free; the low 11 bits must be zero. For mtc2, opcode 0x12 and
    // rs 4 give match 0x48800000.
    return {0xFFE007FFu, (opc << 26) | (rs << 21)};
}

// A row without S is turned down by RoutineWriter::plain_op, as swl, swr, lwc2, swc2 and rfe are,
// along with the branches and jumps.
constexpr uint8_t S = kEmitStatic, R = kEmitWsResult, B = kEmitWsBranch;
constexpr uint8_t kRsRt = kRegRs | kRegRt, kRsRtRd = kRegRs | kRegRt | kRegRd;
using C = OpClass;
using D = OpDest;

// In the order of Op.
constexpr OpInfo kInfos[] = {
    {Op::Invalid, {0, 1}, "invalid", C::None, 0, D::None, 0},
    {Op::SLL, special(0x00, kRs), "sll", C::Alu, kRegRt | kRegRd, D::Rd, S},
    {Op::SRL, special(0x02, kRs), "srl", C::Alu, kRegRt | kRegRd, D::Rd, S},
    {Op::SRA, special(0x03, kRs), "sra", C::Alu, kRegRt | kRegRd, D::Rd, S},
    {Op::SLLV, special(0x04, kSa), "sllv", C::Alu, kRsRtRd, D::Rd, S},
    {Op::SRLV, special(0x06, kSa), "srlv", C::Alu, kRsRtRd, D::Rd, S},
    {Op::SRAV, special(0x07, kSa), "srav", C::Alu, kRsRtRd, D::Rd, S},
    {Op::ADD, special(0x20, kSa), "add", C::Alu, kRsRtRd, D::Rd, S},
    {Op::ADDU, special(0x21, kSa), "addu", C::Alu, kRsRtRd, D::Rd, S},
    {Op::SUB, special(0x22, kSa), "sub", C::Alu, kRsRtRd, D::Rd, S | R},
    {Op::SUBU, special(0x23, kSa), "subu", C::Alu, kRsRtRd, D::Rd, S | R},
    {Op::AND, special(0x24, kSa), "and", C::Alu, kRsRtRd, D::Rd, S},
    {Op::OR, special(0x25, kSa), "or", C::Alu, kRsRtRd, D::Rd, S},
    {Op::XOR, special(0x26, kSa), "xor", C::Alu, kRsRtRd, D::Rd, S},
    {Op::NOR, special(0x27, kSa), "nor", C::Alu, kRsRtRd, D::Rd, S},
    {Op::SLT, special(0x2A, kSa), "slt", C::Alu, kRsRtRd, D::Rd, S | R},
    {Op::SLTU, special(0x2B, kSa), "sltu", C::Alu, kRsRtRd, D::Rd, S | R},
    {Op::ADDI, primary(0x08), "addi", C::Alu, kRsRt, D::Rt, S | R},
    {Op::ADDIU, primary(0x09), "addiu", C::Alu, kRsRt, D::Rt, S | R},
    {Op::SLTI, primary(0x0A), "slti", C::Alu, kRsRt, D::Rt, S | R},
    {Op::SLTIU, primary(0x0B), "sltiu", C::Alu, kRsRt, D::Rt, S | R},
    {Op::ANDI, primary(0x0C), "andi", C::Alu, kRsRt, D::Rt, S},
    {Op::ORI, primary(0x0D), "ori", C::Alu, kRsRt, D::Rt, S | R},
    {Op::XORI, primary(0x0E), "xori", C::Alu, kRsRt, D::Rt, S},
    {Op::LUI, primary(0x0F, kRs), "lui", C::Alu, kRegRt, D::Rt, S | R},
    {Op::MULT, special(0x18, kRd | kSa), "mult", C::MulDiv, kRsRt, D::None, S},
    {Op::MULTU, special(0x19, kRd | kSa), "multu", C::MulDiv, kRsRt, D::None, S},
    {Op::DIV, special(0x1A, kRd | kSa), "div", C::MulDiv, kRsRt, D::None, S},
    {Op::DIVU, special(0x1B, kRd | kSa), "divu", C::MulDiv, kRsRt, D::None, S},
    {Op::MFHI, special(0x10, kRs | kRt | kSa), "mfhi", C::MulDiv, kRegRd, D::Rd, S},
    {Op::MFLO, special(0x12, kRs | kRt | kSa), "mflo", C::MulDiv, kRegRd, D::Rd, S},
    {Op::MTHI, special(0x11, kRt | kRd | kSa), "mthi", C::MulDiv, kRegRs, D::None, S},
    {Op::MTLO, special(0x13, kRt | kRd | kSa), "mtlo", C::MulDiv, kRegRs, D::None, S},
    {Op::J, primary(0x02), "j", C::Jump, 0, D::None, 0},
    {Op::JAL, primary(0x03), "jal", C::Jump, kRegRa, D::Ra, 0},
    {Op::JR, special(0x08, kRt | kRd | kSa), "jr", C::Jump, kRegRs, D::None, 0},
    {Op::JALR, special(0x09, kRt | kSa), "jalr", C::Jump, kRegRs | kRegRd, D::Rd, 0},
    {Op::BEQ, primary(0x04), "beq", C::Branch, kRsRt, D::None, B},
    {Op::BNE, primary(0x05), "bne", C::Branch, kRsRt, D::None, B},
    {Op::BLEZ, primary(0x06, kRt), "blez", C::Branch, kRegRs, D::None, B},
    {Op::BGTZ, primary(0x07, kRt), "bgtz", C::Branch, kRegRs, D::None, B},
    {Op::BLTZ, regimm(0x00), "bltz", C::Branch, kRegRs, D::None, B},
    {Op::BGEZ, regimm(0x01), "bgez", C::Branch, kRegRs, D::None, B},
    {Op::BLTZAL, regimm(0x10), "bltzal", C::Branch, kRegRs | kRegRa, D::Ra, 0},
    {Op::BGEZAL, regimm(0x11), "bgezal", C::Branch, kRegRs | kRegRa, D::Ra, 0},
    {Op::SYSCALL, special(0x0C, 0), "syscall", C::System, 0, D::None, 0},
    {Op::BREAK, special(0x0D, 0), "break", C::System, 0, D::None, 0},
    {Op::LB, primary(0x20), "lb", C::Load, kRegRs, D::Rt, S},
    {Op::LH, primary(0x21), "lh", C::Load, kRegRs, D::Rt, S},
    {Op::LWL, primary(0x22), "lwl", C::Load, kRegRs, D::Rt, S},
    {Op::LW, primary(0x23), "lw", C::Load, kRegRs, D::Rt, S},
    {Op::LBU, primary(0x24), "lbu", C::Load, kRegRs, D::Rt, S},
    {Op::LHU, primary(0x25), "lhu", C::Load, kRegRs, D::Rt, S},
    {Op::LWR, primary(0x26), "lwr", C::Load, kRegRs, D::Rt, S},
    {Op::SB, primary(0x28), "sb", C::Store, kRsRt, D::None, S},
    {Op::SH, primary(0x29), "sh", C::Store, kRsRt, D::None, S},
    {Op::SWL, primary(0x2A), "swl", C::Store, kRsRt, D::None, 0},
    {Op::SW, primary(0x2B), "sw", C::Store, kRsRt, D::None, S},
    {Op::SWR, primary(0x2E), "swr", C::Store, kRsRt, D::None, 0},
    {Op::LWC2, primary(0x32), "lwc2", C::Cop2, kRegRs, D::None, 0},
    {Op::SWC2, primary(0x3A), "swc2", C::Cop2, kRegRs, D::None, 0},
    {Op::MFC0, cop_move(0x10, 0x00), "mfc0", C::Cop0, kRegRt, D::Rt, S},
    {Op::MTC0, cop_move(0x10, 0x04), "mtc0", C::Cop0, kRegRt, D::None, S},
    {Op::RFE, {0xFFE0003Fu, 0x42000010u}, "rfe", C::Cop0, 0, D::None, 0},
    {Op::MFC2, cop_move(0x12, 0x00), "mfc2", C::Cop2, kRegRt, D::Rt, S},
    {Op::CFC2, cop_move(0x12, 0x02), "cfc2", C::Cop2, kRegRt, D::Rt, S},
    {Op::MTC2, cop_move(0x12, 0x04), "mtc2", C::Cop2, kRegRt, D::None, S},
    {Op::CTC2, cop_move(0x12, 0x06), "ctc2", C::Cop2, kRegRt, D::None, S},
    // Any word with rs bit 4 set is a GTE command.
    {Op::COP2, {0xFE000000u, 0x4A000000u}, "cop2", C::Cop2, 0, D::None, S},
};

// Counts the Invalid row too, so the highest valid row number is kCount - 1.
constexpr size_t kCount = sizeof(kInfos) / sizeof(kInfos[0]);

// op_info uses the enum value as a row number, so a swapped or missing row would silently give one
// instruction another's mask, registers and writer.
constexpr bool in_op_order() {
    for (size_t i = 0; i < kCount; i++)
        if (static_cast<size_t>(kInfos[i].op) != i) return false;
    // The loop cannot notice rows missing at the end of the table, so the count is compared as
    // well. This relies on COP2 being the last enumerator; an Op added after it needs this line
    // changed.
    return static_cast<size_t>(Op::COP2) + 1 == kCount;
}
static_assert(in_op_order(), "kInfos must list every Op in the enum's order");

// The rows that may match a word, by its opcode and, for opcode 0, by its
// funct, so a look-up tries a handful of rows at most; 0 ends a list (the
// Invalid row matches nothing).
constexpr size_t kMostCandidates = 6;
using Candidates = std::array<uint8_t, kMostCandidates>;

// Slots 0 to 63 stand for opcodes and 64 to 127 for the funct values of opcode 0, which leaves
// slot 0 empty. The lists must start zeroed, since 0 is their end mark.
constexpr std::array<Candidates, 128> make_index() {
    std::array<Candidates, 128> index{};
    // Starts past the Invalid row, whose number 0 would read as the end of a list.
    for (size_t i = 1; i < kCount; i++) {
        const uint32_t opc = kInfos[i].word.match >> 26;
        // The slot comes from match alone, so each row's mask must cover the whole opcode, and for
        // opcode 0 the whole funct; otherwise words the row accepts would be looked up in other
        // slots. lw goes to slot 35, addu (funct 0x21) to 64 + 33 = 97.
        Candidates& list = index[opc == 0 ? 64 + (kInfos[i].word.match & 63) : opc];
        size_t n = 0;
        while (list[n] != 0) n++;
        // Keeps the last place 0, so a list holds five rows at most and the scan above always
        // stops. Opcode 0x12 already fills its five with the four GTE moves and cop2. Reaching the
        // throw during constant evaluation stops the build.
        if (n + 1 >= kMostCandidates) throw "too many rows share an opcode";
        list[n] = uint8_t(i);
    }
    return index;
}
// Being constexpr, this forces make_index to run in the compiler, which is what turns its throw
// into a build error.
constexpr std::array<Candidates, 128> kIndex = make_index();

}  // namespace

const OpInfo& op_info(Op op) { return kInfos[static_cast<size_t>(op)]; }

// 0x00851021 has opcode 0 and funct 0x21, so slot 97 offers addu; masked with 0xFC0007FF it leaves
// 0x21, a match. With sa = 1 the word is 0x00851061, which leaves 0x61 and yields the Invalid row.
// The all-zero word is an ordinary sll.
const OpInfo& match_op(uint32_t word) {
    const uint32_t opc = word >> 26;
    // The slot must be worked out exactly as in make_index. Rows sharing a slot differ in a
    // selector field, so at most one can match and their order does not matter.
    for (uint8_t i : kIndex[opc == 0 ? 64 + (word & 63) : opc]) {
        if (i == 0) break;
        if ((word & kInfos[i].word.mask) == kInfos[i].word.match) return kInfos[i];
    }
    // Unknown words still get a valid row, so callers tell them by Op::Invalid or OpClass::None
    // rather than by a null.
    return kInfos[0];
}

}  // namespace bxt
