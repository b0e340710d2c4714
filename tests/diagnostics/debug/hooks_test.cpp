// The runtime hooks: the unknown-dispatch ring and its table of distinct
// targets, the trace-range parser and the movie-quiet flag.
#include <gtest/gtest.h>

#include <cstdint>

#include "diagnostics/debug_hooks.h"

namespace {

class DebugHooks : public ::testing::Test {
protected:
    void SetUp() override { debug_hooks_reset_for_tests(); }
};

TEST_F(DebugHooks, UnknownDispatchRingAndDistinctTargets) {
    const uint64_t base = crash_trace_unknown_seq_get();
    ASSERT_EQ(base, 0u) << "the ring starts empty";

    // Target 0, the commonest failure, claims its slot and is counted.
    psx_unknown_dispatch_record(0x80000000u, 0, 0x80011111u, 1, 2);
    psx_unknown_dispatch_record(0x80000000u, 0, 0x80011111u, 1, 2);
    EXPECT_EQ(debug_unknown_unique_count(), 1u);
    EXPECT_EQ(debug_unknown_unique_hits(0), 2u);

    // 1,025 distinct targets: the table holds 1,024, the last is not counted.
    for (uint32_t i = 1; i <= 1024; i++)
        psx_unknown_dispatch_record(0x80000000u | (i * 4), i * 4, 0, 0, 0);
    EXPECT_EQ(debug_unknown_unique_count(), 1024u);
    EXPECT_EQ(debug_unknown_unique_hits(1023 * 4), 1u);
    EXPECT_EQ(debug_unknown_unique_hits(1024 * 4), 0u);
    psx_unknown_dispatch_record(0x80000004u, 4, 0, 0, 0);
    EXPECT_EQ(debug_unknown_unique_hits(4), 2u);  // a known target still counts when full

    // 70,000 records in all: the ring keeps the newest 65,536.
    const uint64_t done = crash_trace_unknown_seq_get();
    for (uint64_t n = done; n < 70000; n++)
        psx_unknown_dispatch_record(0x80100000u, 0x00100000u, static_cast<uint32_t>(n), 0xA0, 0xA1);
    EXPECT_EQ(crash_trace_unknown_seq_get(), 70000u);
    CrashUnknownDispatch r{};
    crash_trace_unknown_get(&r, 69999);
    EXPECT_EQ(r.seq, 69999u);
    EXPECT_EQ(r.ra, 69999u);
    EXPECT_EQ(r.phys, 0x00100000u);
    EXPECT_EQ(r.a0, 0xA0u);
    EXPECT_EQ(r.a1, 0xA1u);
    crash_trace_unknown_get(&r, 70000 - 65536);
    EXPECT_EQ(r.seq, 70000u - 65536u);
    crash_trace_unknown_get(&r, 70000 - 65537);  // overwritten by record 70,000 - 1
    EXPECT_EQ(r.seq, 69999u);
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
}

TEST_F(DebugHooks, TraceRangeLists) {
    struct Case {
        const char* text;
        int cap;
        int expect;
    };
    const Case cases[] = {
        {"0x100,0x200;0x300,0x400", 4, 2},
        {" 0x100 , 0x200 ; 0x300 ,0x400 ", 4, 2},
        {"", 4, 0},
        {"   ", 4, 0},
        {"0x200,0x100", 4, -1},  // low above high
        {"0x100,0x100", 4, -1},  // empty range
        {"1,2;3,4;5,6", 2, -2},  // more ranges than room
        {"1,2;", 4, -1},         // trailing separator
        {"1;2", 4, -1},
        {"-1,2", 4, -1},
        {"1,2x", 4, -1},
        {"1,99999999999999999999", 4, -1},  // out of range
        {"0x80010000,0x80020000", 4, 1},
        {"010,0x10", 4, 1},  // C bases: 8 to 16
    };
    for (const Case& c : cases) {
        uint32_t out[4][2] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.cap), c.expect) << c.text;
    }
    uint32_t out[2][2] = {};
    ASSERT_EQ(psx_debug_parse_trace_ranges("0x80010000,0x80020000;010,0x10", out, 2), 2);
    EXPECT_EQ(out[0][0], 0x00010000u);  // masked to the physical address
    EXPECT_EQ(out[0][1], 0x00020000u);
    EXPECT_EQ(out[1][0], 8u);
    EXPECT_EQ(out[1][1], 16u);
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, out, 2), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 2), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", out, -1), -1);
}

TEST_F(DebugHooks, MovieQuietFollowsItsSwitch) {
    // Unset switch: enabled, so the flag is stored as asked.
    EXPECT_EQ(debug_server_set_fmv_quiet(1), 1);
    EXPECT_EQ(debug_server_fmv_quiet(), 1);
    EXPECT_EQ(debug_server_set_fmv_quiet(0), 0);
    EXPECT_EQ(debug_server_fmv_quiet(), 0);
}

}  // namespace
