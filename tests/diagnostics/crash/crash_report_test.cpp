// The report's contents, written in this process by psx_crash_trace_dump
// and read back with python3's json module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "reports/crash_handlers.h"
#include "diagnostics/debug_hooks.h"
#include "reports/debug_server.h"
#include "fakes/rename_fake.h"
#include "platform/proc_maps.h"
#include "report_check.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/fntrace.h"

namespace {

// The dump takes no path and writes to the current folder under a fixed name, so the fixture moves
// the whole test process into a fresh folder for the length of a test. Tests built on it cannot
// share a process with threads that rely on the working directory.
class Report : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the move, because TearDown needs it to get back.
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        dir_ = diagtest::make_temp_dir();
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        std::memset(&cpu_, 0, sizeof cpu_);
        debug_hooks_reset_for_tests();  // the unknown-dispatch ring starts empty
    }
    void TearDown() override {
        // cpu_ goes away with the fixture, so the debug server must not be left with its address.
        debug_server_set_cpu(nullptr);
        // Leave first, delete second; otherwise the process would stand in a folder that no longer
        // exists.
        ASSERT_EQ(chdir(old_cwd_), 0);
        diagtest::remove_temp_dir(dir_);
    }
    // Writes a report and reads it back in one step. A second call in the same test queries the
    // newer report, since the file name is the same. The length check is an EXPECT, so the query
    // still runs after a failed dump and its answers come back short.
    std::vector<std::string> dump_and_query(const char* reason,
                                            const std::vector<std::string>& exprs) {
        EXPECT_GT(psx_crash_trace_dump(reason, nullptr), 0);
        return diagtest::query_report(dir_ + "/psx_last_run_report.json", exprs);
    }

    char old_cwd_[PATH_MAX];
    std::string dir_;
    CPUState cpu_;
};

TEST_F(Report, AReportThatCannotBeWrittenIsSaidOnStandardError) {
    g_fail_rename = true;
    ::testing::internal::CaptureStderr();
    const int len = psx_crash_trace_dump("full folder", nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Switched off before the checks, and in time for the last dump of this test, which has to
    // succeed.
    g_fail_rename = false;
    EXPECT_EQ(len, 0);
    EXPECT_NE(err.find("cannot write psx_last_run_report.json"), std::string::npos) << err;
    // The report is written under a .tmp name and then renamed. When the rename fails, the
    // half-way file must not stay behind.
    EXPECT_NE(access((dir_ + "/psx_last_run_report.json.tmp").c_str(), F_OK), 0);
    EXPECT_GT(psx_crash_trace_dump("room again", nullptr), 0);
}

TEST_F(Report, ReasonIsEscapedCutAndNeverEmpty) {
    struct Case {
        const char* reason;
        const char* expr;
        const char* expect;
    };
    // Must outlive the table below, which keeps a pointer into it. The set comparison there also
    // rules out an empty result, because an empty set is not {'r'}.
    const std::string long_reason(1000, 'r');
    const Case cases[] = {
        {"a\"b\\c\nd", "d['reason']", "\"a\\\"b\\\\cd\""},
        {long_reason.c_str(), "len(d['reason']) <= 383 and set(d['reason']) == {'r'}", "true"},
        {"", "d['reason']", "\"(unknown)\""},
        {nullptr, "d['reason']", "\"(unknown)\""},
        {"\x01\x02\x1f", "d['reason']", "\"(unknown)\""},
    };
    for (const Case& c : cases) {
        const auto got = dump_and_query(c.reason, {c.expr});
        ASSERT_EQ(got.size(), 1u) << (c.reason ? c.reason : "(null)");
        EXPECT_EQ(got[0], c.expect) << (c.reason ? c.reason : "(null)");
    }
}

TEST_F(Report, WithoutACpuTheCpuIsNullAndPeeksStartAtZero) {
    // With no CPU the registers count as zero. The peek around the return address then starts at 0
    // rather than 32 bytes below it, and still has its full 64 bytes.
    debug_server_set_cpu(nullptr);
    const auto got = dump_and_query(
        "no cpu",
        {"d['cpu']", "d['ram_peeks']['ra']['addr']", "d['ram_peeks']['ra']['len']",
         "d['ram_peeks']['s0']['len']", "d['ram_peeks']['jal_target']",
         "d['ram_peeks']['scratchpad']['len']", "len(d['ram_peeks']['scratchpad']['hex'])"});
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], "null");
    EXPECT_EQ(got[1], "\"0x00000000\"");
    EXPECT_EQ(got[2], "64");
    EXPECT_EQ(got[3], "48");
    // No target still gives an object, with length 0 and no hex digits, rather than null.
    EXPECT_EQ(got[4], "{\"addr\": \"0x00000000\", \"len\": 0, \"hex\": \"\"}");
    EXPECT_EQ(got[5], "1024");
    // Two hex digits for a byte: 1024 bytes make 2048.
    EXPECT_EQ(got[6], "2048");
}

TEST_F(Report, PeekNearTheScratchpadEndIsShortAndANonJumpGivesNoTarget) {
    uint8_t* pad = memory_get_scratchpad_ptr();
    // Each byte holds the low 8 bits of its own offset, so the first bytes of a peek tell where it
    // began. Near the return address they are 0xE0 and up, and no word made of them has the JAL
    // opcode, 3, in its top six bits.
    for (int i = 0; i < 1024; ++i) pad[i] = uint8_t(i);
    cpu_.gpr[31] = 0x1F8003F2u;  // low bits are cleared: 0x1F8003F0
    cpu_.gpr[16] = 0x80000013u;  // 0x80000010
    cpu_.cop0[PSX_COP0_SR] = 0x401u;
    debug_server_set_cpu(&cpu_);
    const auto got =
        dump_and_query("peeks", {"d['ram_peeks']['ra']['addr']", "d['ram_peeks']['ra']['len']",
                                 "d['ram_peeks']['ra']['hex'][:4]", "d['ram_peeks']['s0']['addr']",
                                 "d['ram_peeks']['jal_target']['len']", "d['cpu']['iec']",
                                 "d['cpu']['im2']", "d['cpu']['gpr'][31]"});
    ASSERT_EQ(got.size(), 8u);
    // The window opens 32 bytes before the aligned return address: 0x1F8003F0 less 0x20 is
    // 0x1F8003D0. The scratchpad ends at 0x1F800400, which leaves 0x30, or 48, of the 64 bytes.
    EXPECT_EQ(got[0], "\"0x1F8003D0\"");
    EXPECT_EQ(got[1], "48");
    EXPECT_EQ(got[2], "\"d0d1\"");
    // The s0 window opens 16 bytes before its aligned address, 0x80000010.
    EXPECT_EQ(got[3], "\"0x80000000\"");
    EXPECT_EQ(got[4], "0");
    // SR is 0x401: bit 0 gives iec and bit 10 gives im2.
    EXPECT_EQ(got[5], "1");
    EXPECT_EQ(got[6], "1");
    // The register dump shows the raw value; the low bits are cleared for the peek alone.
    EXPECT_EQ(got[7], "\"0x1F8003F2\"");
}

TEST(CrashPeek, ReadsRamAndScratchpadOnlyAndClampsAtTheirEnds) {
    struct Case {
        uint32_t addr, len, expect;
    };
    const Case cases[] = {
        {0x80000010u, 16, 16},  // RAM through KSEG0
        {0xA0000010u, 16, 16},  // and KSEG1
        {0x801FFFF8u, 16, 8},   // clamped at the end of 2 MiB
        {0x1F8003FCu, 8, 4},    // clamped at the end of the scratchpad
        {0x1F801070u, 4, 0},    // I/O registers are not read
        {0xBFC00000u, 4, 0},    // nor the BIOS
        {0x80000000u, 0, 0},
    };
    // As long as the largest len in the table; a longer case needs a larger buffer.
    uint8_t buf[16];
    for (const Case& c : cases)
        EXPECT_EQ(crash_peek_guest(c.addr, buf, c.len), c.expect) << std::hex << c.addr;
}

// Forty frames of one recursive call site, then the report. Built without
// optimisation so that every level keeps its own direct call.
__attribute__((noinline, optimize("O0"))) int recurse_then_dump(int depth) {
    // The dump runs at the deepest level, while the callers are still on the stack.
    if (depth == 0) return psx_crash_trace_dump("recursion", nullptr) > 0 ? 1 : 0;
    // Adding 1 after the call counts the levels: from depth 40 a successful dump returns 1 + 40 =
    // 41, a failed one 40.
    return recurse_then_dump(depth - 1) + 1;
}

TEST_F(Report, RepeatedReturnAddressesFormOneRun) {
    ASSERT_EQ(psx_own_image_prepare(), 1);
    ASSERT_EQ(recurse_then_dump(40), 41);
    const auto got = diagtest::query_report(
        dir_ + "/psx_last_run_report.json",
        {"max(f['n'] for f in d['native_stack']['frames'])",
         "d['native_stack']['runs_emitted'] == "
         "len(d['native_stack']['frames'])",
         "sum(h['n'] for h in d['native_stack']['histogram']) <= d['native_stack']['total_frames']",
         "int(d['native_stack']['text_lo_rva'], 16) < int(d['native_stack']['text_hi_rva'], 16)"});
    ASSERT_EQ(got.size(), 4u) << (got.empty() ? "" : got[0]);
    // There are 41 frames of the function but 40 calls from inside it. The outermost was called by
    // the test and has another return address, so it does not join the run.
    EXPECT_EQ(got[0], "40");
    EXPECT_EQ(got[1], "true");
    EXPECT_EQ(got[2], "true");
    EXPECT_EQ(got[3], "true");
}

TEST_F(Report, UnknownDispatchesAreListedNewestLast) {
    // The index goes in as a0 too, so the entries can be told apart in the report.
    for (uint32_t i = 0; i < 60; i++)
        psx_unknown_dispatch_record(0x80040000u + i * 4, 0x40000u + i * 4, 0x80010000u, i, 0);
    auto got = dump_and_query(
        "x", {"d['unknown_dispatch_tail']['total']", "d['unknown_dispatch_tail']['count']",
              "d['unknown_dispatch_tail']['entries'][-1]['seq']",
              "d['unknown_dispatch_tail']['entries'][0]['a0']"});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "60");
    // The report keeps the newest 50 of the 60, numbers 10 to 59. The first one listed therefore
    // has a0 = 0x0A. These numbers hold because SetUp emptied the ring.
    EXPECT_EQ(got[1], "50");
    EXPECT_EQ(got[2], "59");
    EXPECT_EQ(got[3], "\"0x0000000A\"");
}

// The newest 64 entries of the ring the dispatch recorder feeds, oldest first.
TEST_F(Report, RecentDispatchesAreTheLast64RecordedOldestFirst) {
    // SetUp does not reset this counter, and the expected total of 70 needs it to start from 0.
    g_disp_tail_seq = 0;
    for (uint32_t i = 0; i < 70; i++)
        g_disp_tail[g_disp_tail_seq++ % PSX_DISP_TAIL_SIZE] =
            PsxDispTailEntry{0, 0x80040000u + i * 4, 0, 0};
    auto got = dump_and_query(
        "x", {"d['recent_fn']['total']", "d['recent_fn']['count']", "d['recent_fn']['addrs'][0]",
              "d['recent_fn']['addrs'][-1]", "len(d['recent_fn']['addrs'])"});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "70");
    EXPECT_EQ(got[1], "64");
    // Of entries 0 to 69 the last 64 are 6 to 69: 6 * 4 = 0x18 for the first address and 69 * 4 =
    // 0x114 for the last.
    EXPECT_EQ(got[2], "\"0x80040018\"");
    EXPECT_EQ(got[3], "\"0x80040114\"");
    EXPECT_EQ(got[4], "64");
}

TEST_F(Report, ExitOriginKeepsTheLastWordAndIgnoresNull) {
    const char* before = psx_crash_trace_exit_origin();
    psx_crash_trace_set_exit_origin("tcp_quit");
    psx_crash_trace_set_exit_origin(nullptr);
    const auto got = dump_and_query("origin", {"d['exit_origin']"});
    // The origin belongs to the process, not to the fixture, so it is set again before an
    // assertion can leave the test.
    psx_crash_trace_set_exit_origin(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "\"tcp_quit\"");
}

}  // namespace
