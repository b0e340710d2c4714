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
};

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
        interp::g_interp_blocks = blocks;
        interp::g_interp_chain = blocks;
        dirty_ram_reset_for_boot();
        psx_icache_reset();
        const std::vector<uint32_t> code = program(base);
        std::memcpy(g_psx_ram + (kCode & 0x1FFFFFu), code.data(), 4 * code.size());
        std::memset(g_psx_ram + (base & 0x1FFFFFu), 0, 8);
        for (uint32_t i = 1; i < 32; i++) cpu.gpr[i] = 0;
        Records r;
        const uint64_t start = psx_get_cycle_count(), runs = interp::g_interp_block_runs;
        uint32_t pc = kCode;
        for (int i = 0; i < 100 && pc != kStop; i++) {
            if (!dirty_ram_dispatch(&cpu, pc, kStop)) break;
            pc = cpu.pc;
        }
        EXPECT_EQ(pc, kStop);
        r.cycles = psx_get_cycle_count() - start;
        r.block_runs = interp::g_interp_block_runs - runs;
        r.pages.assign(g_dirty_ram_exec_page_bitmap, g_dirty_ram_exec_page_bitmap + 64);
        r.words.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + 65536);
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

}  // namespace
