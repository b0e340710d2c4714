// Control-flow discovery on small hand-assembled images.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/translator/decoder.h"
#include "tools/translator/discovery.h"
#include "tools/translator/emitter.h"

namespace {

using namespace bxt;

constexpr uint32_t kBase = 0x80010000u;
enum : uint32_t { ZERO = 0, V0 = 2, V1 = 3, A0 = 4, RA = 31 };

uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
const uint32_t NOP = 0, JR_RA = r_type(RA, 0, 0, 0, 8);
uint32_t branch(uint32_t op, uint32_t rs, uint32_t rt, uint32_t from, uint32_t to) {
    return i_type(op, rs, rt, (to - from - 4) >> 2);
}
uint32_t jal(uint32_t to) { return 3u << 26 | ((to >> 2) & 0x03FFFFFF); }

struct ImageBuilder {
    GuestImage image;
    explicit ImageBuilder(uint32_t words) {
        image.base = kBase;
        image.bytes.assign(size_t(words) * 4, 0);
    }
    void put(uint32_t offset, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            image.set_word(kBase + offset, w);
            offset += 4;
        }
    }
};

const Routine* routine_at(const Program& p, uint32_t entry) {
    auto it = p.entry_owner.find(entry);
    return it == p.entry_owner.end() ? nullptr : &p.routines[it->second];
}

// The switch gcc emits: bound check, table address, indexed load, jr.
ImageBuilder switch_image() {
    ImageBuilder b(0x60);
    const uint32_t table = kBase + 0x100;
    b.put(0x00, {i_type(0x0B, A0, V0, 3),  // sltiu v0, a0, 3
                 branch(0x04, V0, ZERO, kBase + 0x04, kBase + 0x3C),
                 r_type(0, A0, V0, 2, 0),               // sll v0, a0, 2
                 i_type(0x0F, 0, V1, table >> 16),      // lui v1, hi
                 i_type(0x09, V1, V1, table & 0xFFFF),  // addiu v1, v1, lo
                 r_type(V0, V1, V0, 0, 0x21),           // addu v0, v0, v1
                 i_type(0x23, V0, V0, 0),               // lw v0, 0(v0)
                 r_type(V0, 0, 0, 0, 8),                // jr v0
                 NOP});
    for (uint32_t c = 0; c < 4; c++) b.put(0x24 + 8 * c, {JR_RA, i_type(0x09, ZERO, V0, c)});
    // Three cases, then a word that also looks like code: the bound stops there.
    b.put(0x100, {kBase + 0x24, kBase + 0x2C, kBase + 0x34, kBase + 0x3C});
    return b;
}

TEST(TranslatorDiscovery, SwitchTableTargetsBecomeLabelsUpToTheBound) {
    ImageBuilder b = switch_image();
    const Program p = discover(b.image, {kBase}, DiscoveryMode::Reachable);
    ASSERT_EQ(p.routines.size(), 1u);
    const Routine& r = p.routines[0];
    ASSERT_EQ(r.jump_tables.count(kBase + 0x1C), 1u);
    EXPECT_EQ(r.jump_tables.at(kBase + 0x1C),
              (std::vector<uint32_t>{kBase + 0x24, kBase + 0x2C, kBase + 0x34}));
    for (uint32_t l : {0x24u, 0x2Cu, 0x34u, 0x3Cu, 0x0Cu}) EXPECT_TRUE(r.has_label(kBase + l)) << l;
    EXPECT_EQ(r.lo, kBase);
    EXPECT_EQ(r.hi, kBase + 0x44);
}

TEST(TranslatorDiscovery, CallsFallThroughAndSeedsOutsideTheImage) {
    ImageBuilder b(0x40);
    b.put(0x00, {jal(kBase + 0x20), NOP, JR_RA, NOP});
    b.put(0x20, {i_type(0x09, ZERO, V0, 1)});            // runs on into 0x24
    b.put(0x24, {jal(kBase + 0x100), NOP, JR_RA, NOP});  // 0x100 is outside the image
    const Program p =
        discover(b.image, {kBase, kBase + 0x24, 0xBFC00000u}, DiscoveryMode::Reachable);
    ASSERT_EQ(p.routines.size(), 3u);
    EXPECT_EQ(p.unknown_entries, (std::vector<uint32_t>{0xBFC00000u}));
    EXPECT_TRUE(routine_at(p, kBase)->has_label(kBase + 8));  // call return
    const Routine* second = routine_at(p, kBase + 0x20);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->code.size(), 1u);  // stops where the next function starts
    EXPECT_NE(routine_at(p, kBase + 0x24), second);
}

TEST(TranslatorDiscovery, TheInstructionAfterASystemCallIsALabel) {
    // A thread switched out by the call resumes after it, through the
    // dispatcher.
    ImageBuilder b(0x10);
    b.put(0x00, {i_type(0x09, ZERO, A0, 1), r_type(0, 0, 0, 0, 0x0C), NOP, JR_RA, NOP});
    const Program p = discover(b.image, {kBase}, DiscoveryMode::Reachable);
    ASSERT_EQ(p.routines.size(), 1u);
    EXPECT_TRUE(p.routines[0].has_label(kBase + 8));
    EXPECT_EQ(p.routines[0].hi, kBase + 0x14);
}

TEST(TranslatorDiscovery, WholeImageFindsFunctionsNothingCalls) {
    ImageBuilder b(0x40);
    b.put(0x00, {JR_RA, NOP});
    b.put(0x10, {i_type(0x09, ZERO, V0, 5), JR_RA, NOP});  // reached only through a pointer
    b.put(0x30, {jal(kBase), NOP, JR_RA, NOP});
    const Program reachable = discover(b.image, {kBase + 0x30}, DiscoveryMode::Reachable);
    const Program whole = discover(b.image, {kBase + 0x30}, DiscoveryMode::WholeImage);
    EXPECT_EQ(routine_at(reachable, kBase + 0x10), nullptr);
    EXPECT_NE(routine_at(whole, kBase + 0x10), nullptr);
    EXPECT_EQ(whole.routines.size(), 3u);
}

TEST(TranslatorEmitter, DispatchIndexRefusesMoreRecordsThanItCanNumber) {
    // 70,000 one-instruction functions, each a separate entry.
    ImageBuilder b(140000);
    std::vector<uint32_t> seeds;
    for (uint32_t i = 0; i < 70000; i++) {
        b.put(8 * i, {JR_RA, NOP});
        seeds.push_back(kBase + 8 * i);
    }
    Program p;
    for (uint32_t s : seeds) {
        Routine r;
        r.entries = {s};
        r.code = {s, s + 4};
        r.leaders = {s};
        r.lo = s;
        r.hi = s + 8;
        p.entry_owner[s] = p.routines.size();
        p.routines.push_back(r);
    }
    std::string error;
    EXPECT_TRUE(emit_program(b.image, p, EmitOptions{}, error).empty());
    EXPECT_EQ(error, "too many dispatch records for a 16-bit index");
}

TEST(TranslatorImage, PatchesCheckTheWordTheyReplace) {
    ImageBuilder b(4);
    b.put(0, {0x11111111u, 0x22222222u});
    std::string error;
    GuestImage img = b.image;
    EXPECT_TRUE(apply_patches(img, {{"ok", 0x00010004u, 0x22222222u, 0x33333333u}}, error))
        << error;
    EXPECT_EQ(img.word(kBase + 4), 0x33333333u);  // a KUSEG alias names the same site

    img = b.image;
    EXPECT_FALSE(apply_patches(img, {{"stale", kBase, 0x12345678u, 0}}, error));
    EXPECT_EQ(error,
              "patch 'stale' at 0x80010000 expects 0x12345678 but the image holds 0x11111111");
    EXPECT_FALSE(apply_patches(img, {{"far", kBase + 0x100, 0, 0}}, error));
    EXPECT_EQ(error, "patch 'far' at 0x80010100 lies outside the image");
}

// Functions named only by data: a table of addresses, a lui/addiu pair in
// code, a handler stub kept as data for copying to a vector, and one that
// only jumps on. Each follows a branch whose delay slot is not empty, so the
// gap search alone misses them.
TEST(TranslatorDiscovery, WholeImageFindsFunctionsNamedByDataPointers) {
    ImageBuilder b(0x80);
    const uint32_t table_fn = kBase + 0x20, pair_fn = kBase + 0x40, vector_fn = kBase + 0x60,
                   tail_fn = kBase + 0x80;
    auto branch_back = [&](uint32_t at) {  // b 0 with "li v0, -1" in its delay slot
        b.put(at, {branch(0x04, ZERO, ZERO, kBase + at, kBase), i_type(0x09, ZERO, V0, 0xFFFF)});
    };
    b.put(0x00, {i_type(0x0F, 0, V0, pair_fn >> 16),      // lui v0, hi
                 i_type(0x09, ZERO, A0, 7),               // addiu a0, zero, 7 (between)
                 jal(kBase + 0xA0),                       // the text ends with what it calls
                 i_type(0x09, V0, V1, pair_fn & 0xFFFF),  // addiu v1, v0, lo (delay slot)
                 JR_RA, NOP});
    b.put(0xA0, {JR_RA, NOP});
    for (uint32_t f : {table_fn, pair_fn, vector_fn, tail_fn}) branch_back(f - kBase - 8);
    b.put(0x20, {i_type(0x09, ZERO, V0, 1), JR_RA, NOP});
    // lw, its delay nop, then a block the gap search takes for a function:
    // the pointer's function falls into it.
    b.put(0x40, {i_type(0x23, A0, V0, 0), NOP, i_type(0x09, V0, V0, 2), JR_RA, NOP});
    b.put(0x60, {r_type(26, 0, 0, 0, 8), 0x42000010u /* rfe */});
    b.put(0x80, {2u << 26 | ((kBase >> 2) & 0x03FFFFFF), NOP});  // j 0: a tail call
    // Data after the text: the table, a vector stub's lui/addiu, a pointer
    // into the middle of the first function and one past the text.
    b.put(0xFC, {0xFFFFFFFFu});  // not code: the table below follows no boundary
    b.put(0x100, {table_fn, tail_fn, kBase + 0x08, kBase + 0x104});
    b.put(0x110, {i_type(0x0F, 0, 26, vector_fn >> 16), i_type(0x09, 26, 26, vector_fn & 0xFFFF),
                  r_type(26, 0, 0, 0, 8), NOP});
    const Program p = discover(b.image, {kBase}, DiscoveryMode::WholeImage);
    for (uint32_t f : {table_fn, pair_fn, vector_fn, tail_fn})
        EXPECT_NE(routine_at(p, f), nullptr) << std::hex << f;
    // Neither a pointer into a function nor one into the data starts one.
    EXPECT_EQ(routine_at(p, kBase + 0x08), nullptr);
    EXPECT_EQ(p.entry_owner.count(kBase + 0x104), 0u);
    EXPECT_EQ(p.entry_owner.count(kBase + 0x110), 0u);
    EXPECT_EQ(p.routines.size(), 7u);
    // Reachable discovery stays with what control flow reaches.
    EXPECT_EQ(discover(b.image, {kBase}, DiscoveryMode::Reachable).routines.size(), 2u);
}

}  // namespace
