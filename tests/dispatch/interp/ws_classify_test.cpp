// Widescreen classification of interpreted code: the backdrop pattern over
// real instruction words, the memo that keeps a verdict until the code
// changes, and the windows handed to the widescreen layer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp_fixture.h"
#include "runtime/core/code_watch.h"
#include "runtime/dispatch/interp_ws_classify.h"
#include "runtime/dispatch/interp_ws_hooks.h"
#include "tests/fakes/ws_sites_fake.h"

namespace {

using namespace asm_;

constexpr uint32_t a2 = 6, a3 = 7, s4 = 20, s7 = 23;
inline uint32_t mfhi(uint32_t d) { return R(16, 0, 0, d); }
inline uint32_t sra(uint32_t d, uint32_t t, uint32_t sa) { return R(3, 0, t, d, sa); }
inline uint32_t bne(uint32_t s, uint32_t t, int32_t words) {
    return I(5, s, t, uint32_t(words) & 0xFFFFu);
}
inline uint32_t bgez(uint32_t s, int32_t words) { return I(1, s, 1, uint32_t(words) & 0xFFFFu); }
inline uint32_t bltz(uint32_t s, int32_t words) { return I(1, s, 0, uint32_t(words) & 0xFFFFu); }
inline uint32_t slti(uint32_t t, uint32_t s, int32_t imm) {
    return I(10, s, t, uint32_t(imm) & 0xFFFFu);
}

constexpr uint32_t kBase = 0x80010000u;

// The camera x divided by 80 (magic multiply, shift by 5) and added to two
// backdrop positions; slots 5 and 8 are free for the near misses.
std::vector<uint32_t> backdrop_routine() {
    return {lui(at, 0x1F80),
            lh(a0, at, 0x176),
            lui(v0, 0x6666),
            ori(v0, v0, 0x6667),
            mult(a0, v0),
            nop,
            mfhi(t0),
            sra(t0, t0, 5),
            nop,
            addiu(a1, t0, 10),
            addiu(t1, t0, 330),
            jr(ra),
            nop};
}
constexpr int32_t kDiff = (4 << 16) + 320;  // second add word minus the first

// Classifies the add at index in words placed at kBase.
int kind_of(const std::vector<uint32_t>& words, int index, int32_t* magnitude) {
    std::memcpy(interp_ws.backdrop_window, words.data(), words.size() * 4);
    *magnitude = 0;
    return psx_ws_backdrop_kind_at(int(words.size()), kBase & 0x1FFFFFFFu,
                                   (kBase & 0x1FFFFFFFu) + uint32_t(index) * 4u, magnitude);
}

TEST(WsBackdropPattern, ClassifiesTheTwoAddsAndRejectsNearMisses) {
    int32_t m = 0;
    const std::vector<uint32_t> base = backdrop_routine();
    EXPECT_EQ(kind_of(base, 9, &m), 1);
    EXPECT_EQ(m, kDiff);  // above 32,767: kept whole
    EXPECT_EQ(kind_of(base, 10, &m), 2);
    EXPECT_EQ(m, kDiff);
    EXPECT_EQ(kind_of(base, 4, &m), 0);  // the MULT itself is no site

    std::vector<uint32_t> swapped = base;  // the larger word first
    std::swap(swapped[9], swapped[10]);
    EXPECT_EQ(kind_of(swapped, 9, &m), 2);
    EXPECT_EQ(m, kDiff);

    struct Miss {
        const char* what;
        int index;
        uint32_t word;
    };
    const Miss misses[] = {
        {"MULT of one register with itself", 4, mult(a0, a0)},
        {"another constant", 3, ori(v0, v0, 0x6666)},
        {"another scratchpad half-word", 1, lh(a0, at, 0x174)},
        {"a branch before the MFHI", 5, bne(a2, zero, 2)},
        {"a JAL in the add scan", 8, jal(0x80020000u)},
        {"another write to the tracked register", 8, lw(t0, sp, 0)},
        {"the second add into the first add's register", 10, addiu(a1, t0, 330)},
    };
    for (const Miss& c : misses) {
        std::vector<uint32_t> w = base;
        w[size_t(c.index)] = c.word;
        EXPECT_EQ(kind_of(w, 9, &m), 0) << c.what;
    }
}

TEST(WsBackdropPattern, FollowsOneBranchIntoAJoinPointButNotTwo) {
    // The camera load reaches the constant's block only through the BEQ at
    // 2: a J ends the block before it.
    std::vector<uint32_t> w = {lui(at, 0x1F80),
                               lh(a0, at, 0x176),
                               beq(a2, zero, 3),
                               nop,
                               lui(a3, 0),
                               j(0x80010000u),
                               lui(v0, 0x6666),
                               ori(v0, v0, 0x6667),
                               mult(a0, v0),
                               nop,
                               mfhi(t0),
                               sra(t0, t0, 5),
                               nop,
                               addiu(a1, t0, 10),
                               addiu(t1, t0, 330)};
    int32_t m = 0;
    EXPECT_EQ(kind_of(w, 13, &m), 1);
    w[4] = bne(a3, zero, 1);  // a second branch to the join point
    EXPECT_EQ(kind_of(w, 13, &m), 0);
}

TEST(WsBackdropPattern, SkipsTheSignFixSequenceAfterAMove) {
    const uint32_t second = addiu(t1, t0, 330);
    std::vector<uint32_t> w = {lui(at, 0x1F80),
                               lh(a0, at, 0x176),
                               lui(v0, 0x6666),
                               ori(v0, v0, 0x6667),
                               mult(a0, v0),
                               mfhi(t0),
                               sra(t0, t0, 5),
                               addu(a1, t0, zero),
                               sll(t0, t0, 16),
                               bgez(t0, 3),
                               addiu(t0, a1, 5),
                               addu(a1, zero, zero),
                               addiu(t0, a1, 5),
                               nop,
                               nop,
                               second};
    int32_t m = 0;
    EXPECT_EQ(kind_of(w, 7, &m), 1);  // the move counts as the word 0
    EXPECT_EQ(m, int32_t(second));
    EXPECT_EQ(kind_of(w, 15, &m), 2);
    w[12] = addiu(t0, a1, 6);  // not the same ADDIU again: the SLL writes t0
    EXPECT_EQ(kind_of(w, 15, &m), 0);
}

class WsClassify : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        fake_ws::reset();
        std::memset(&interp_ws, 0, sizeof interp_ws);
    }
    void TearDown() override { fake_ws::reset(); }
    // The routine at kBase, the backdrop handling on with the layer
    // answering 1234, and the quotient 5 in t0.
    void place_backdrop_routine() {
        const std::vector<uint32_t> r = backdrop_routine();
        for (size_t i = 0; i < r.size(); i++) put(kBase + uint32_t(i) * 4u, {r[i]});
        g_ws_sites_live = WS_LIVE_AUTO_BACKDROP;
        ws.preload = 1;
        ws.backdrop_value = 1234;
        cpu.gpr[t0] = 5;
    }
    fake_ws::State& ws = fake_ws::state();
};

TEST_F(WsClassify, InterpretedBackdropAddTakesTheLayersValue) {
    place_backdrop_routine();
    cpu.gpr[s7] = 0xFFFF0002u;  // n = 2
    cpu.gpr[s4] = 0x80030000u;
    cpu.gpr[s0] = 0x80040000u;
    put(0x80030008u, {100});          // the word at r20 + 4n
    put(0x80040000u, {0xAB000000u});  // the byte at r16 + 3
    put(0x00000174u, {0x00420000u});  // the scratchpad word, through the callback's mask

    step(kBase + 36);
    EXPECT_EQ(cpu.gpr[a1], 1234u);
    ASSERT_EQ(ws.values.size(), 1u);
    EXPECT_EQ(ws.values[0].value, 15);
    EXPECT_EQ(ws.values[0].right, 0);
    EXPECT_EQ(ws.values[0].delta, kDiff);
    EXPECT_EQ(ws.span_lo, 0x80030000u);
    EXPECT_EQ(ws.span_hi, 0x80030000u + 100u + 1024u);
    ASSERT_EQ(ws.ring_notes.size(), 1u);
    EXPECT_EQ(ws.ring_notes[0], (std::vector<int>{int(kBase + 36), 1, kDiff, 15, 1234, 2, 0x42,
                                                  0xAB, int(0x80030000u), int(0x80040000u)}));

    // The second add takes the other kind; r23's half-word outside 1..256
    // leaves the bounds alone.
    cpu.gpr[s7] = 0;
    ws.span_lo = ws.span_hi = 0;
    step(kBase + 40);
    EXPECT_EQ(cpu.gpr[t1], 1234u);
    EXPECT_EQ(ws.values.back().right, 1);
    EXPECT_EQ(ws.span_hi, 0u);

    // The dispatch loop runs the same executor.
    cpu.gpr[a1] = cpu.gpr[t1] = 0;
    cpu.gpr[ra] = 0x80000100u;
    EXPECT_GT(run_until(kBase + 36, 0x80000100u), 0);
    EXPECT_EQ(cpu.gpr[a1], 1234u);
    EXPECT_EQ(cpu.gpr[t1], 1234u);

    // Preload off: the add runs as itself.
    ws.preload = 0;
    step(kBase + 36);
    EXPECT_EQ(cpu.gpr[a1], 15u);
}

TEST_F(WsClassify, MemoAnswersUntilTheWordOrTheCodeGenerationChanges) {
    place_backdrop_routine();
    step(kBase + 36);
    EXPECT_EQ(cpu.gpr[a1], 1234u);

    // The constant is broken but the memo still answers: no window is read.
    put(kBase + 12, {ori(v0, v0, 0x6666)});
    cpu.gpr[a1] = 0;
    step(kBase + 36);
    EXPECT_EQ(cpu.gpr[a1], 1234u);
    EXPECT_EQ(ws.values.back().delta, kDiff);  // the full width from the memo

    // A new code generation classifies again.
    g_dirty_ram_code_gen++;
    step(kBase + 36);
    EXPECT_EQ(cpu.gpr[a1], 15u);

    // Mending the constant alone changes nothing until the add's own word
    // changes: then it classifies again.
    put(kBase + 12, {ori(v0, v0, 0x6667)});
    step(kBase + 36);
    EXPECT_EQ(cpu.gpr[a1], 15u);
    put(kBase + 36, {addiu(a1, t0, 11)});
    step(kBase + 36);
    EXPECT_EQ(ws.values.back().delta, kDiff - 1);
}

TEST_F(WsClassify, CullWindowsAroundThePcOncePerAddressAndGeneration) {
    g_ws_sites_live = WS_LIVE_AUTO_CULL;
    ws.has_screen_cull = 1;
    for (uint32_t a = 0x8000E000u; a < 0x80012000u; a += 4) put(a, {a});
    const uint32_t pc = 0x80010100u;
    put(pc, {slti(t0, a0, 320)});
    cpu.gpr[a0] = 1000;
    step(pc);
    EXPECT_EQ(cpu.gpr[t0], 7u);  // the layer's widened compare
    ASSERT_EQ(ws.cull_windows.size(), 1u);
    const std::vector<uint32_t>& w = ws.cull_windows[0];
    ASSERT_EQ(w.size(), 257u);
    EXPECT_EQ(w[0], pc - 512);
    EXPECT_EQ(w[128], slti(t0, a0, 320));
    EXPECT_EQ(w[256], pc + 512);

    step(pc);
    EXPECT_EQ(ws.cull_windows.size(), 1u);
    g_dirty_ram_code_gen++;
    step(pc);
    EXPECT_EQ(ws.cull_windows.size(), 2u);

    put(pc + 4, {slti(t0, a0, 100)});  // not cull-sized: plain, no window
    step(pc + 4);
    EXPECT_EQ(cpu.gpr[t0], 0u);
    EXPECT_EQ(ws.cull_windows.size(), 2u);

    // Near the start of RAM the window starts at 0; near its end it stops.
    put(0x80000040u, {slti(t0, a0, 320)});
    step(0x80000040u);
    EXPECT_EQ(ws.cull_windows.back().size(), (0x40u + 516u) / 4u);
    EXPECT_EQ(ws.cull_windows.back()[16], slti(t0, a0, 320));
    put(0x801FFF00u, {slti(t0, a0, 320)});
    step(0x801FFF00u);
    EXPECT_EQ(ws.cull_windows.back().size(), (0x100u + 512u) / 4u);
    EXPECT_EQ(ws.cull_windows.back()[128], slti(t0, a0, 320));
}

TEST_F(WsClassify, BltzInAScreenCullRoutineTakesTheLayersDecision) {
    g_ws_sites_live = WS_LIVE_AUTO_CULL;
    ws.has_screen_cull = 1;
    ws.bltz_cull = 1;
    ws.bltz_decision = 1;
    const uint32_t pc = 0x80010100u;
    put(pc, {bltz(a0, 4), nop});
    cpu.gpr[a0] = 5;  // not below zero
    step(pc);
    EXPECT_EQ(cpu.pc, pc + 4 + 16);
    ASSERT_EQ(ws.bltz_indices.size(), 1u);
    EXPECT_EQ(ws.bltz_indices[0], 128);
    step(pc);
    EXPECT_EQ(ws.bltz_indices.size(), 1u);

    // With the automatic mode off nothing is asked.
    g_ws_sites_live = 0;
    step(pc);
    EXPECT_EQ(cpu.pc, pc + 8);
    EXPECT_EQ(ws.cull_windows.size(), 1u);
}

}  // namespace
