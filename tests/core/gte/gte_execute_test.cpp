// gte_execute around the arithmetic: the clock charge, the widescreen
// projection count, the projection capture hook and unknown commands.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/gte/gte_test_util.h"
#include "fakes/gte_neighbours_fake.h"
#include "runtime/core/gte_services.h"

namespace {

// gte_execute runs here against fake neighbours, and the tests check what it tells them more than
// what it computes. The fake records calls in g_gte_fake and shifting_hook records its own in
// s_hook. Both are globals, so they are reset before each use. The fixture clears the fake and the
// hook pointer ahead of each test and removes the hook afterwards.
class GteExecute : public ::testing::Test {
protected:
    void SetUp() override {
        gte_fake_reset();
        g_psx_projection_command = nullptr;
    }
    void TearDown() override { g_psx_projection_command = nullptr; }
};

TEST_F(GteExecute, ChargesTheCommandLatency) {
    for (uint32_t word : {0x01u | SF, 0x30u, mvmva_word(3, 2, 1) | SF | LM, 0x3Fu}) {
        // SetUp runs once per test, not per word, so the count must be cleared here for the check
        // against 1.
        gte_fake_reset();
        CPUState cpu = zeroed_cpu();
        gte_execute(&cpu, word);
        EXPECT_EQ(g_gte_fake.gte_set_calls, 1) << std::hex << word;
        EXPECT_EQ(g_gte_fake.gte_set_cpu, &cpu);
        EXPECT_EQ(g_gte_fake.latency_word, word) << "the whole command word goes to the clock";
        EXPECT_EQ(g_gte_fake.gte_set_latency, fake_gte_latency(word));
    }
}

TEST_F(GteExecute, CountsProjectedVerticesForWidescreen) {
    const struct {
        uint32_t word;
        int calls, vertices;
    } cases[] = {
        {0x01, 1, 1}, {0x30 | SF, 1, 3}, {0x06, 0, 0}, {mvmva_word(0, 0, 0), 0, 0}, {0x2D, 0, 0}};
    for (const auto& c : cases) {
        gte_fake_reset();
        CPUState cpu = zeroed_cpu();
        gte_execute(&cpu, c.word);
        // RTPT reports its three vertices in one call, so calls and vertices are checked apart.
        EXPECT_EQ(g_gte_fake.project_note_calls, c.calls) << std::hex << c.word;
        EXPECT_EQ(g_gte_fake.projected_vertices, c.vertices) << std::hex << c.word;
    }
}

struct HookLog {
    int calls = 0;
    uint32_t word = 0;
    uint32_t seen_sxy2 = 0;
    // Non-zero asks gte_execute to put the camera back after the command.
    int answer = 0;
};
HookLog s_hook;

// Moves the camera 64 units right for this command, as a capture would.
int shifting_hook(CPUState* cpu, uint32_t word) {
    s_hook.calls++;
    s_hook.word = word;
    // Finding the loaded 0x12345678 here proves that the command has not yet stored its own point.
    s_hook.seen_sxy2 = cpu->gte_data[14];
    cpu->gte_ctrl[5] = 64;
    return s_hook.answer;
}

TEST_F(GteExecute, ProjectionHookRunsBeforeTheCommandAndMayRestoreTheCamera) {
    for (int answer : {1, 0}) {
        s_hook = HookLog{};
        s_hook.answer = answer;
        g_psx_projection_command = shifting_hook;
        CPUState cpu = zeroed_cpu();
        // Unit rotation, TRX 5, vertex at depth 1000, H 1000 (n = 1.0).
        gte_load(cpu, {C(0, 0x1000), C(2, 0x1000), C(4, 0x1000), C(5, 5), D(1, 1000), C(26, 1000),
                       D(14, 0x12345678)});
        // The vertex has x = 0, so screen x equals TRX: 64 with the hook's camera, 5 without it.
        gte_execute(&cpu, 0x01 | SF);
        EXPECT_EQ(s_hook.calls, 1);
        EXPECT_EQ(s_hook.word, 0x01u | SF);
        EXPECT_EQ(s_hook.seen_sxy2, 0x12345678u) << "the hook runs before the command";
        EXPECT_EQ(gte_read_data(&cpu, 14), 64u) << "the command saw the hook's camera";
        EXPECT_EQ(gte_read_ctrl(&cpu, 5), answer ? 5u : 64u);
    }
    // The hook from the last pass is still installed. Of the next three commands only RTPT should
    // count, and once for all three vertices.
    s_hook = HookLog{};
    CPUState cpu = zeroed_cpu();
    gte_execute(&cpu, 0x30);
    gte_execute(&cpu, 0x06);
    gte_execute(&cpu, mvmva_word(0, 0, 0));
    EXPECT_EQ(s_hook.calls, 1) << "only RTPS and RTPT call the hook";
}

// An unknown command stops the runtime and says which word, and where.
TEST_F(GteExecute, UnknownCommandStopsWithWordAndPc) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The last word has bits set above the low six, so the command number 0x3B and the whole word
    // must both be printed correctly.
    const uint32_t words[] = {0x00, 0x02, 0x1F, 0x3C, 0x1F8000 | 0x3B};
    for (uint32_t word : words) {
        char pattern[128];
        std::snprintf(pattern, sizeof pattern,
                      "unknown command 0x%02X \\(word 0x%07X\\) at pc 0x80012340", word & 0x3F,
                      word);
        EXPECT_EXIT(
            {
                CPUState cpu = zeroed_cpu();
                cpu.pc = 0x80012340;
                gte_execute(&cpu, word);
            },
            ::testing::ExitedWithCode(1), pattern)
            << std::hex << word;
    }
}

}  // namespace
