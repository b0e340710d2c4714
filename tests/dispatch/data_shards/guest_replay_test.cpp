// A guest decompressor (guest/tests/datashard) on the real machine, run by
// the interpreter through the real bus: capturing a call changes nothing it
// computes, and replaying the shard leaves the same memory, registers and
// clock as running the function again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fakes/pass_machine.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/data_shards.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

constexpr uint32_t kIn = 0x80040000u, kOut = 0x80050000u, kSum = 0x80060000u;
constexpr uint32_t kSp = 0x801FFF00u;
enum Reg : uint32_t { V0 = 2, A0 = 4, A1 = 5, A2 = 6, A3 = 7, SP = 29, RA = 31 };

// What the game could see after a call, and what the call cost.
struct After {
    std::vector<uint8_t> ram;
    uint32_t gpr[32], hi, lo, pc;
    uint64_t cycles;

    bool operator==(const After& o) const {
        return ram == o.ram && std::memcmp(gpr, o.gpr, sizeof gpr) == 0 && hi == o.hi &&
               lo == o.lo && pc == o.pc && cycles == o.cycles;
    }
};

class GuestReplay : public ::testing::Test {
protected:
    static CPUState cpu;
    static uint32_t unpack;
    std::vector<uint8_t> ram0;

    static void SetUpTestSuite() {
        PassDrawProgram table{};
        ASSERT_TRUE(pass_machine_power_on(&cpu, BX_OPENBIOS_IMAGE, BX_DATASHARD_IMAGE, &table));
        unpack = table.draw;  // the first entry of the program's table
        // No game text is registered: RAM below this runs interpreted.
        dirty_ram_set_text_image_lo(0x00100000u);
        ds_init(nullptr, nullptr);
    }

    void SetUp() override {
        // Literals 1..4, then twice "copy 4 from 4 back", then a literal.
        const uint16_t in[] = {1, 2, 3, 4, 0x8404, 0x8404, 7};
        for (uint32_t i = 0; i < 7; i++)
            std::memcpy(g_psx_ram + (kIn & 0x1FFFFF) + 2 * i, &in[i], 2);
        std::memset(g_psx_ram + (kOut & 0x1FFFFF), 0, 64);
        std::memset(g_psx_ram + (kSum & 0x1FFFFF), 0, 4);
        ram0.assign(g_psx_ram, g_psx_ram + PSX_RAM_BYTES_2MB);
    }

    // One call from the state SetUp made; answers what the data-shard entry
    // answered (1 = replayed).
    int call(After& after) {
        std::memcpy(g_psx_ram, ram0.data(), ram0.size());
        for (uint32_t i = 1; i < 32; i++) cpu.gpr[i] = 0x01010101u * i;
        cpu.gpr[A0] = kIn, cpu.gpr[A1] = 7, cpu.gpr[A2] = kOut, cpu.gpr[A3] = kSum;
        cpu.gpr[SP] = kSp, cpu.gpr[RA] = kPassSpanStop;
        cpu.hi = cpu.lo = 0;
        const uint64_t start = psx_get_cycle_count();
        const int replayed = psx_datashard_enter(&cpu, unpack);
        if (!replayed) {
            uint32_t pc = unpack;
            for (int i = 0; i < 10000 && pc != kPassSpanStop; i++) {
                if (!dirty_ram_dispatch(&cpu, pc, kPassSpanStop)) break;
                pc = cpu.pc;
            }
            EXPECT_EQ(pc, kPassSpanStop);
            cpu.pc = pc;
            psx_datashard_ret(&cpu);
        }
        after.ram.assign(g_psx_ram, g_psx_ram + PSX_RAM_BYTES_2MB);
        std::memcpy(after.gpr, cpu.gpr, sizeof after.gpr);
        after.hi = cpu.hi, after.lo = cpu.lo, after.pc = cpu.pc;
        after.cycles = psx_get_cycle_count() - start;
        return replayed;
    }
};

CPUState GuestReplay::cpu;
uint32_t GuestReplay::unpack;

TEST_F(GuestReplay, AReplayEndsLikeRunningTheFunctionAgain) {
    ds_set_enabled(0);
    After plain, captured, replayed;
    ASSERT_EQ(call(plain), 0);  // the first call fills the instruction cache
    ASSERT_EQ(call(plain), 0);
    EXPECT_EQ(plain.gpr[V0], 13u);
    const uint16_t want[13] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 7};
    EXPECT_EQ(std::memcmp(plain.ram.data() + (kOut & 0x1FFFFF), want, sizeof want), 0);
    EXPECT_GT(plain.cycles, 0u);

    ds_set_enabled(1);
    ASSERT_EQ(call(captured), 0);
    EXPECT_TRUE(captured == plain);
    ASSERT_EQ(call(replayed), 1);
    EXPECT_TRUE(replayed == plain);
    EXPECT_EQ(replayed.cycles, plain.cycles);

    // One changed input half-word: the shard does not verify, the function
    // runs (and is captured) and computes from the new input.
    ram0[(kIn & 0x1FFFFF) + 12] = 9;
    After changed;
    ASSERT_EQ(call(changed), 0);
    EXPECT_EQ(changed.ram[(kOut & 0x1FFFFF) + 24], 9);
    char stats[1024];
    ds_stats_json(stats, sizeof stats);
    EXPECT_NE(std::strstr(stats, "\"verify_fail\":1,"), nullptr) << stats;
    EXPECT_NE(std::strstr(stats, "\"replays\":1,"), nullptr) << stats;
    ds_set_enabled(0);
}

}  // namespace
