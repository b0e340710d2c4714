// The execution records the interpreter keeps of the code it ran, on the
// real machine: a loop run by the block road, storing beside its own code
// or on another page, must leave the records, the pages' store-line marks,
// RAM and the clock exactly as the exact road leaves them. A store to a
// page clears the page's records, so only the words run after the last
// store there stay noted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fakes/pass_machine.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/timed_load.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_block.h"

namespace {

// Above the overlay floor, so the interpreter takes it as written code.
constexpr uint32_t kCode = 0x80100000u, kStop = kCode + 0x30;
constexpr uint32_t kPage = (kCode & 0x1FFFFFu) >> 12;

// lui t1, hi(base); t0 = 8; loop: sw t0, lo(base)(t1); t0 -= 1; bne t0,
// zero, loop; nop; sb t0, lo(base) + 1(t1); t2 = 1; j stop; t3 = 2. The
// last block stores first and notes its other words after the store.
std::vector<uint32_t> program(uint32_t base) {
    const uint32_t hi = base >> 16, lo = base & 0xFFFFu;
    return {0x3C090000u | hi,
            0x24080008u,
            0xAD280000u | lo,
            0x2508FFFFu,
            0x1500FFFDu,
            0x00000000u,
            0xA1280000u | (lo + 1),
            0x240A0001u,
            0x08000000u | ((kStop & 0x0FFFFFFFu) >> 2),
            0x240B0002u};
}

struct Records {
    std::vector<uint32_t> pages, words;
    std::vector<uint8_t> lines, ram;
    uint64_t cycles = 0, block_runs = 0;
    uint32_t v0 = 0, v1 = 0;
};

// A loop that rewrites one word of its own code on each pass, between
// addiu v0, v0, 1 and addiu v0, v0, 3, and runs it: t1 the word's address,
// t0 the passes, t3 the word stored next, t2 what flips it; v1 sums v0.
namespace smc {
constexpr uint32_t v0 = 2, v1 = 3, t0 = 8, t1 = 9, t2 = 10, t3 = 11, zero = 0;
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (uint32_t(imm) & 0xFFFFu);
}
constexpr uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd) {
    return rs << 21 | rt << 16 | rd << 11 | funct;
}
constexpr uint32_t J(uint32_t target) { return 2u << 26 | (target & 0x0FFFFFFFu) >> 2; }
// A branch at `at` (offset from kCode) to `to`.
constexpr uint32_t beq(uint32_t s, uint32_t t, uint32_t at, uint32_t to) {
    return I(4, s, t, (int32_t(to) - int32_t(at) - 4) / 4);
}
constexpr uint32_t bne(uint32_t s, uint32_t t, uint32_t at, uint32_t to) {
    return I(5, s, t, (int32_t(to) - int32_t(at) - 4) / 4);
}
constexpr uint32_t kAdd1 = I(9, v0, v0, 1), kAdd3 = I(9, v0, v0, 3), nop = 0;
constexpr uint32_t store = I(43, t1, t3, 0), flip = R(38, t3, t2, t3), sum = R(33, v1, v0, v1),
                   count = I(9, t0, t0, -1);
constexpr uint32_t kEntry = 0x1000;  // the set-up, on the next page, jumping to the loop

// The words of a case at their offsets, the set-up at kEntry added.
using Layout = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
std::vector<uint32_t> build(uint32_t target, uint32_t loop, const Layout& layout) {
    std::vector<uint32_t> code(kEntry / 4 + 0x40, nop);
    for (const auto& [at, words] : layout)
        for (uint32_t i = 0; i < words.size(); i++) code[at / 4 + i] = words[i];
    const uint32_t t = kCode + target;
    const uint32_t setup[] = {I(15, 0, t1, int32_t(t >> 16)),
                              I(13, t1, t1, int32_t(t & 0xFFFFu)),
                              I(9, zero, t0, 6),
                              I(15, 0, t3, int32_t(kAdd1 >> 16)),
                              I(13, t3, t3, int32_t(kAdd1 & 0xFFFFu)),
                              I(9, zero, t2, int32_t(kAdd1 ^ kAdd3)),
                              J(kCode + loop),
                              nop};
    for (uint32_t i = 0; i < std::size(setup); i++) code[kEntry / 4 + i] = setup[i];
    return code;
}
}  // namespace smc

class ExecRecords : public ::testing::Test {
protected:
    static CPUState cpu;

    static void SetUpTestSuite() {
        PassDrawProgram table{};
        ASSERT_TRUE(pass_machine_power_on(&cpu, BX_OPENBIOS_IMAGE, BX_DATASHARD_IMAGE, &table));
        // Loads timed, as a block needs (the first timed load reads the switch).
        psx_load_delay_enabled();
    }
    void TearDown() override {
        interp::g_interp_blocks = true;
        interp::g_interp_chain = true;
    }

    // Runs the program from a fresh start of the records, by the block road
    // or the exact road.
    static Records run(uint32_t base, bool blocks) {
        std::memset(g_psx_ram + (base & 0x1FFFFFu), 0, 8);
        return run_code(program(base), kCode, kStop, blocks);
    }

    static Records run_code(const std::vector<uint32_t>& code, uint32_t entry, uint32_t stop,
                            bool blocks) {
        interp::g_interp_blocks = blocks;
        interp::g_interp_chain = blocks;
        dirty_ram_reset_for_boot();
        psx_icache_reset();
        std::memcpy(g_psx_ram + (kCode & 0x1FFFFFu), code.data(), 4 * code.size());
        for (uint32_t i = 1; i < 32; i++) cpu.gpr[i] = 0;
        Records r;
        const uint64_t start = psx_get_cycle_count(), runs = interp::g_interp_block_runs;
        uint32_t pc = entry;
        for (int i = 0; i < 100 && pc != stop; i++) {
            if (!dirty_ram_dispatch(&cpu, pc, stop)) break;
            pc = cpu.pc;
        }
        EXPECT_EQ(pc, stop);
        r.v0 = cpu.gpr[2];
        r.v1 = cpu.gpr[3];
        r.cycles = psx_get_cycle_count() - start;
        r.block_runs = interp::g_interp_block_runs - runs;
        r.pages.assign(g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap,
                       g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap + 64);
        r.words.assign(g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap,
                       g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap + 65536);
        r.lines.assign(g_ram_store_lines, g_ram_store_lines + PSX_LINE_COUNT);
        r.ram.assign(g_psx_ram, g_psx_ram + PSX_RAM_BYTES_2MB);
        return r;
    }
};

CPUState ExecRecords::cpu;

TEST_F(ExecRecords, TheBlockRoadLeavesTheRecordsOfTheExactRoad) {
    struct Case {
        const char* name;
        uint32_t base;   // where the loop stores
        uint32_t noted;  // the program's words noted on its page, one bit each
    };
    const Case cases[] = {
        // The last store (the byte at 0x18) cleared the page: only the
        // words run after it stay.
        {"beside its own code", kCode + 0x800, 0x380u},
        {"on another page", kCode + 0x1000, 0x3FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Records exact = run(c.base, false);
        const Records blocks = run(c.base, true);
        EXPECT_GT(blocks.block_runs, 0u);
        EXPECT_EQ(blocks.words[kPage * 32], c.noted);
        EXPECT_NE(blocks.pages[kPage / 32] & (1u << (kPage % 32)), 0u);
        // Every line of the page that ran carries the mark, so that the next
        // store there clears its records.
        for (uint32_t line = 0; line < 64; line++)
            EXPECT_NE(blocks.lines[kPage * 64 + line] & PSX_LINE_RUN, 0u) << "line " << line;
        EXPECT_TRUE(blocks.pages == exact.pages) << "executed pages";
        EXPECT_TRUE(blocks.words == exact.words) << "executed words";
        EXPECT_TRUE(blocks.lines == exact.lines) << "store lines";
        EXPECT_TRUE(blocks.ram == exact.ram) << "RAM";
        EXPECT_EQ(blocks.cycles, exact.cycles);
    }
}

// Stores that rewrite decoded code beside the words a block ran, each on
// the edge of what the block road knows of a page: the block road must run
// every rewritten word as the exact road does, and leave the same records.
TEST_F(ExecRecords, CodeRewrittenBesideRunWordsRunsAsWritten) {
    using namespace smc;
    constexpr uint32_t kOut = 0x80;  // j stop; nop
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        uint32_t v0;  // what the adds it ran added
    };
    const Case cases[] = {
        // The delay slot of the block that ends highest on the page, run by
        // the block after the store's: stored, then run, five times.
        {"the last delay slot on the page",
         build(0x5C, 0x40,
               {{0x40,
                 {sum, store, flip, count, beq(t0, zero, 0x50, kOut), nop, J(kCode + 0x40), kAdd1}},
                {kOut, {J(kCode + 0xF00), nop}}}),
         1 + 3 + 1 + 3 + 1},
        // The first word of a block, just past the end of the block that
        // stored and branched to it.
        {"the word just past a block's end",
         build(0x50, 0x40,
               {{0x40,
                 {sum, store, beq(zero, zero, 0x48, 0x50), flip, kAdd1, count,
                  bne(t0, zero, 0x58, 0x40), nop, J(kCode + 0xF00), nop}}}),
         1 + 3 + 1 + 3 + 1 + 3},
        // The last word of a line, run later in the same block, which goes
        // on into the next line.
        {"the last word of a line in a block spanning two",
         build(0x3C, 0x30,
               {{0x30,
                 {store, flip, sum, kAdd1, count, bne(t0, zero, 0x44, 0x30), nop, J(kCode + 0xF00),
                  nop}}}),
         1 + 3 + 1 + 3 + 1 + 3},
        // The first word of the lowest block on the page, run before the
        // store on each pass and entered again from its own end.
        {"the first word of the page's lowest block",
         build(0x00, 0x00,
               {{0x00,
                 {kAdd1, sum, store, flip, count, bne(t0, zero, 0x14, 0x00), nop, J(kCode + 0xF00),
                  nop}}}),
         1 + 1 + 3 + 1 + 3 + 1},
        // Data beside the loop, the second store in the delay slot of the
        // branch that leaves the page on the last pass: nothing on the page
        // runs after it.
        {"a store in a delay slot leaving the page",
         build(0x80, 0x40,
               {{0x40,
                 {sum, kAdd1, store, count, beq(t0, zero, 0x50, kEntry + 0x40), I(43, t1, t3, 4),
                  J(kCode + 0x40), nop}},
                {kEntry + 0x40, {J(kCode + 0xF00), nop}}}),
         6},
        // Data beside the loop's code, then data beside code on the next
        // page, which the loop runs on every pass: the words between the
        // two stores stay noted.
        {"stores beside code on its own page and on another it runs",
         build(
             kEntry + 0x80, 0x40,
             {{0x40, {I(43, t1, t3, -int32_t(kEntry)), J(kCode + kEntry + 0x40), nop}},
              {kEntry + 0x40, {sum, kAdd1, J(kCode + 0x58), nop}},
              {0x58, {flip, store, count, bne(t0, zero, 0x64, 0x40), nop, J(kCode + 0xF00), nop}}}),
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t entry = kCode + kEntry, stop = kCode + 0xF00;
        const Records exact = run_code(c.code, entry, stop, false);
        const Records blocks = run_code(c.code, entry, stop, true);
        EXPECT_GT(blocks.block_runs, 0u);
        EXPECT_EQ(exact.v0, c.v0);
        EXPECT_EQ(blocks.v0, exact.v0);
        EXPECT_EQ(blocks.v1, exact.v1);
        EXPECT_TRUE(blocks.pages == exact.pages) << "executed pages";
        EXPECT_TRUE(blocks.words == exact.words) << "executed words";
        EXPECT_TRUE(blocks.lines == exact.lines) << "store lines";
        EXPECT_TRUE(blocks.ram == exact.ram) << "RAM";
        EXPECT_EQ(blocks.cycles, exact.cycles);
    }
}

}  // namespace
