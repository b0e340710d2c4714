// Which routines a direct call takes in line: one entry, no calls, no jumps
// out, no edge back (a branch or a switch table), at most 48 instructions;
// and only a caller in the leaf's own file takes it so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/translator/discovery.h"
#include "tools/translator/emitter.h"
#include "tools/translator/routine_writer.h"

namespace {

using namespace bxt;

constexpr uint32_t kBase = 0x80010000u, kOther = kBase + 0x100u;
enum : uint32_t { ZERO = 0, V0 = 2, V1 = 3, A0 = 4, T0 = 8, T9 = 25, RA = 31 };

uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
const uint32_t NOP = 0, JR_RA = r_type(RA, 0, 0, 0, 8), ADD = i_type(0x09, V0, V0, 1);
// A branch or call at word `from` of the routine at kBase to `to`.
uint32_t branch(uint32_t op, uint32_t rs, uint32_t rt, uint32_t from, uint32_t to) {
    return i_type(op, rs, rt, (to - (kBase + 4 * from) - 4) >> 2);
}
uint32_t jump(uint32_t op, uint32_t to) { return op << 26 | ((to >> 2) & 0x03FFFFFF); }

// A routine of `n` words: a forward branch over one word, adds, jr ra.
std::vector<uint32_t> straight(size_t n) {
    std::vector<uint32_t> w(n, ADD);
    w[0] = branch(0x05, A0, ZERO, 0, kBase + 12);  // bne a0, zero, +2
    w[1] = NOP;
    w[n - 2] = JR_RA;
    w[n - 1] = NOP;
    return w;
}

constexpr uint32_t kTable = kBase + 0x200u;

// The routine at kBase's words, "jr ra; nop" at kOther for its calls, and
// a switch table at kTable.
GuestImage image_of(const std::vector<uint32_t>& words, const std::vector<uint32_t>& table) {
    GuestImage image;
    image.base = kBase;
    image.bytes.assign(0x400, 0);
    for (size_t i = 0; i < words.size(); i++) image.set_word(kBase + 4 * uint32_t(i), words[i]);
    image.set_word(kOther, JR_RA);
    image.set_word(kOther + 4, NOP);
    for (size_t i = 0; i < table.size(); i++) image.set_word(kTable + 4 * uint32_t(i), table[i]);
    return image;
}

// The switch gcc emits over three cases, its table at kTable.
std::vector<uint32_t> switch_words() {
    const uint32_t table = kTable;
    return {i_type(0x0B, A0, V0, 3),  // sltiu v0, a0, 3
            branch(0x04, V0, ZERO, 1, kBase + 0x3C),
            r_type(0, A0, V0, 2, 0),               // sll v0, a0, 2
            i_type(0x0F, 0, V1, table >> 16),      // lui v1, hi
            i_type(0x09, V1, V1, table & 0xFFFF),  // addiu v1, v1, lo
            r_type(V0, V1, V0, 0, 0x21),           // addu v0, v0, v1
            i_type(0x23, V0, V0, 0),               // lw v0, 0(v0)
            r_type(V0, 0, 0, 0, 8),                // jr v0
            NOP,
            JR_RA,
            i_type(0x09, ZERO, V0, 0),
            JR_RA,
            i_type(0x09, ZERO, V0, 1),
            JR_RA,
            i_type(0x09, ZERO, V0, 2),
            JR_RA,
            i_type(0x09, ZERO, V0, 3)};
}

TEST(TranslatorInlinedLeaf, OnlyShortStraightRoutinesWithOneEntryAreLeaves) {
    const struct {
        const char* what;
        std::vector<uint32_t> words;
        std::vector<uint32_t> seeds;
        bool leaf;
        std::vector<uint32_t> table = {};
    } cases[] = {
        {"48 instructions with a forward branch", straight(48), {kBase}, true},
        {"49 instructions", straight(49), {kBase}, false},
        {"a backward branch",
         {ADD, branch(0x05, A0, ZERO, 1, kBase), NOP, JR_RA, NOP},
         {kBase},
         false},
        {"jal", {jump(0x03, kOther), NOP, JR_RA, NOP}, {kBase}, false},
        {"jalr", {r_type(T9, 0, RA, 0, 9), NOP, JR_RA, NOP}, {kBase}, false},
        {"bgezal", {branch(0x01, A0, 0x11, 0, kOther), NOP, JR_RA, NOP}, {kBase}, false},
        {"j to another routine", {ADD, jump(0x02, kOther), NOP}, {kBase, kOther}, false},
        {"jr through a register with no table", {ADD, r_type(T0, 0, 0, 0, 8), NOP}, {kBase}, false},
        {"a switch whose cases lie ahead",
         switch_words(),
         {kBase},
         true,
         {kBase + 0x24, kBase + 0x2C, kBase + 0x34}},
        {"a switch with a case back before its jr",
         switch_words(),
         {kBase},
         false,
         {kBase + 0x24, kBase + 0x08, kBase + 0x34}},
        // kBase jumps ahead into the one at kBase + 0x10: one routine.
        {"two entries",
         {jump(0x02, kBase + 0x18), NOP, NOP, NOP, branch(0x05, A0, ZERO, 4, kBase + 0x18), NOP,
          ADD, JR_RA, NOP},
         {kBase, kBase + 0x10},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GuestImage image = image_of(c.words, c.table);
        const Program prog = discover(image, c.seeds, DiscoveryMode::Reachable);
        ASSERT_FALSE(prog.routines.empty());
        ASSERT_EQ(prog.routines[0].entries[0], kBase);
        const std::set<uint32_t> leaves = inlined_leaves(image, prog, 0, prog.routines.size());
        EXPECT_EQ(leaves.count(kBase) != 0, c.leaf);
    }
}

// A caller at kBase in the first file, the leaf at kOther and a caller at
// kCaller in the second: only the second's call takes the body in line.
TEST(TranslatorInlinedLeaf, OnlyACallerInTheLeafsFileTakesItInLine) {
    constexpr uint32_t kCaller = kBase + 0x300u;
    GuestImage image = image_of({jump(0x03, kOther), NOP, JR_RA, NOP}, {});
    image.set_word(kCaller, jump(0x03, kOther));
    image.set_word(kCaller + 4, NOP);
    image.set_word(kCaller + 8, JR_RA);
    image.set_word(kCaller + 12, NOP);
    const Program prog = discover(image, {kBase, kCaller}, DiscoveryMode::Reachable);
    ASSERT_EQ(prog.routines.size(), 3u);
    EmitOptions opt;
    opt.parts = 2;
    std::string error;
    const std::vector<EmittedFile> files = emit_program(image, prog, opt, error);
    ASSERT_TRUE(error.empty()) << error;
    // The text of the routine named `entry` up to the next routine's.
    auto caller_text = [&](const std::string& part, const char* entry) {
        for (const EmittedFile& f : files) {
            if (f.name != part) continue;
            const size_t at = f.text.find(std::string(entry) + "_direct(CPUState");
            EXPECT_NE(at, std::string::npos) << f.text;
            return at == std::string::npos ? std::string() : f.text.substr(at);
        }
        ADD_FAILURE() << part;
        return std::string();
    };
    const std::string first = caller_text("game_part0.c", "func_80010000");
    EXPECT_NE(first.find("func_80010100_direct("), std::string::npos) << first;
    EXPECT_EQ(first.find("_direct_in("), std::string::npos) << first;
    const std::string second = caller_text("game_part1.c", "func_80010300");
    EXPECT_NE(second.find("func_80010100_direct_in("), std::string::npos) << second;
}

}  // namespace
