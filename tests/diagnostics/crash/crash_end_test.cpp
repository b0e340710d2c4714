// How a run ends: each case runs the helper program to one end and checks
// its exit status and the report it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "report_check.h"
#include "runtime/devices/sio/memcard.h"

namespace {

using diagtest::ChildEnd;

// One run of the helper and what must come of it. The two ways to end exclude each other: with an
// exit_status of 0 or more that status is checked and end_signal stays 0, with -1 end_signal is
// checked instead.
struct EndCase {
    const char* name;
    std::vector<std::string> args;
    int send_signal;  // 0: the child ends by itself
    int exit_status;  // -1 when it must die by a signal
    int end_signal;
    const char* reason;
    const char* origin;
    // Whether the report must carry the "seh" object. It is not the same as dying by a signal:
    // abort ends with SIGABRT, yet its row has false here.
    bool fault;
};

// The table is a local static, built on the first call, so it is ready whenever gtest asks for the
// parameters.
const std::vector<EndCase>& cases() {
    static const std::vector<EndCase> k = {
        {"normal_exit", {"exit"}, 0, 0, 0, "atexit", "unknown", false},
        {"exit_after_window_close",
         {"exit", "sdl_window_close"},
         0,
         0,
         0,
         "atexit",
         "sdl_window_close",
         false},
        {"fatal_stop", {"fatal", "-", "x"}, 0, 1, 0, "x", "unknown", false},
        {"fatal_stop_null_then_second_stop",
         {"fatal-null-twice"},
         0,
         1,
         0,
         "(fatal)",
         "unknown",
         false},
        {"null_dereference", {"null"}, 0, -1, SIGSEGV, "seh", "unknown", true},
        {"abort", {"abort"}, 0, -1, SIGABRT, "signal_6", "unknown", false},
        {"sigterm", {"wait"}, SIGTERM, 0, 0, "atexit", "signal_sigterm", false},
        {"sigint", {"wait"}, SIGINT, 0, 0, "atexit", "signal_sigint", false},
        // The terminal closed, and the quit key (Ctrl+backslash).
        {"sighup", {"wait"}, SIGHUP, 0, 0, "atexit", "console_close", false},
        {"sigquit", {"wait"}, SIGQUIT, 0, 0, "atexit", "console_ctrl_break", false},
    };
    return k;
}

// gtest finds this by argument-dependent lookup and prints the row's name in a failure instead of
// its raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, EndsAsExpectedAndLeavesAValidReport) {
    const EndCase& c = GetParam();
    // The helper runs inside this folder and leaves its report there, so what is read below comes
    // from this run and no other.
    const std::string dir = diagtest::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    // The "wait" mode pauses for ever, so a row that uses it needs a send_signal; through
    // run_child the test would hang.
    const ChildEnd end = c.send_signal ? diagtest::run_child_and_signal(dir, c.args, c.send_signal)
                                       : diagtest::run_child(dir, c.args);
    if (c.exit_status >= 0) {
        ASSERT_TRUE(end.exited) << "died by signal " << end.signal;
        EXPECT_EQ(end.status, c.exit_status);
    } else {
        ASSERT_FALSE(end.exited) << "exited with " << end.status;
        EXPECT_EQ(end.signal, c.end_signal);
    }

    // Order matters as much as presence: the list is compared as text with the report's keys in
    // file order. A key added to the report needs its place here too, and "seh" goes between the
    // last of these and "cpu".
    const std::vector<std::string> keys = {"reason",
                                           "exit_origin",
                                           "autocompile_degraded",
                                           "autocompile_degraded_reason",
                                           "memcard_problem",
                                           "build",
                                           "timestamp",
                                           "frame",
                                           "dispatch_depth",
                                           "last_func_addr",
                                           "last_store_pc",
                                           "interp_unsupported"};
    // Written the way the query prints a list, as JSON with a comma and a space between items.
    std::string key_list = "[";
    for (const auto& k : keys) key_list += "\"" + k + "\", ";
    key_list += c.fault ? "\"seh\", " : "";
    key_list += "\"cpu\", \"ram_peeks\", \"overlay_loader\", \"recursion_func\", \"recent_fn\", ";
    // The watched-address counters, the profiles and the boundary probe are
    // asked for outside signal handlers only.
    key_list += c.end_signal || c.send_signal
                    ? ""
                    : "\"reentry_interp_8001A954\", \"dispatch_8001A954\", \"dispatch_80046264\", "
                      "\"stack_profile\", \"xprobe\", \"ce_profile\", ";
    // The termination rows skip the keys above although they end with status 0 and have end_signal
    // 0, which is why the condition looks at send_signal as well.
    key_list +=
        "\"native_stack\", \"dispatch_tail\", \"unknown_dispatch_tail\", \"segment_misses\", "
        "\"dirty_block_tail\"]";

    // One line of output comes back for one expression, so got[i] answers the i-th expression and
    // the two lists must stay in step.
    const auto got = diagtest::query_report(
        dir + "/psx_last_run_report.json",
        {"d['reason']", "d['exit_origin']", "list(d.keys())", "'seh' in d", "d['cpu']['pc']",
         "d['ram_peeks']['jal_target']['addr']", "d['ram_peeks']['jal_target']['hex'] == 'ab' * 64",
         "d['native_stack'] is not None and d['native_stack']['total_frames'] >= 1",
         "len(d['timestamp']) == 20 and d['timestamp'].endswith('Z')"});
    // The answers are already in memory, so the folder can go before the checks below, which may
    // leave the test early.
    diagtest::remove_temp_dir(dir);
    // A script that fails gives fewer lines, and indexing past them would be undefined, so the
    // count is asserted first.
    ASSERT_EQ(got.size(), 9u) << (got.empty() ? "no output" : got[0]);
    // String answers arrive as JSON, with their quotes.
    EXPECT_EQ(got[0], std::string("\"") + c.reason + "\"");
    EXPECT_EQ(got[1], std::string("\"") + c.origin + "\"");
    EXPECT_EQ(got[2], key_list);
    EXPECT_EQ(got[3], c.fault ? "true" : "false");
    // The pc that the helper publishes before it takes up any mode.
    EXPECT_EQ(got[4], "\"0x80010040\"");
    // The helper sets the return address to 0x80010008. Eight bytes back, at 0x80010000, lies the
    // word 0x0C008000, a JAL whose low 26 bits, 0x8000, shifted left by 2 give 0x20000; with the
    // top bits of the segment that is 0x80020000, where the helper put 64 bytes of 0xAB.
    EXPECT_EQ(got[5], "\"0x80020000\"");
    EXPECT_EQ(got[6], "true");
    EXPECT_EQ(got[7], "true");
    EXPECT_EQ(got[8], "true");
}

// The row's name becomes the end of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ends, RunEnd, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A card that could not be made is part of the run's story: the report
// names it, and a run without one says nothing.
TEST(RunEnd, TheReportNamesACardThatCouldNotBeCreated) {
    // Both modes return 0 from main, so the card is the difference between the two reports.
    for (const bool lost : {true, false}) {
        const std::string dir = diagtest::make_temp_dir();
        diagtest::run_child(dir, {lost ? "card-lost" : "exit"});
        const auto got =
            diagtest::query_report(dir + "/psx_last_run_report.json", {"d['memcard_problem']"});
        diagtest::remove_temp_dir(dir);
        ASSERT_EQ(got.size(), 1u);
        // The message counts cards from 1 while the helper's slots count from 0. Without a lost
        // card the key is still there, with an empty string.
        if (lost)
            EXPECT_EQ(got[0],
                      "\"Memory card 1 not created: No such file or directory "
                      "(/proc/brantovex-none/card1.mcd)\"");
        else
            EXPECT_EQ(got[0], "\"\"");
    }
}

// An interrupted run writes back the card the guest saved to.
TEST(RunEnd, ATerminationSignalWritesBackTheCards) {
    for (const int sig : {SIGTERM, SIGINT}) {
        const std::string dir = diagtest::make_temp_dir();
        // The helper prints its ready line after the sector write has returned, and the signal
        // waits for that line, so it cannot come before the save.
        const ChildEnd end = diagtest::run_child_and_signal(dir, {"card-wait"}, sig);
        std::ifstream in(dir + "/card1.mcd", std::ios::binary);
        const std::string card{std::istreambuf_iterator<char>(in), {}};
        diagtest::remove_temp_dir(dir);
        EXPECT_TRUE(end.exited && end.status == 0) << sig;
        // A missing file reads as an empty string. The size must be asserted before the substr
        // below, which throws when its start, 640, lies past the end.
        ASSERT_EQ(card.size(), MEMCARD_BYTES) << sig;
        // The helper filled sector 5, which covers bytes 640 to 767 of the card at 128 bytes a
        // sector.
        EXPECT_EQ(card.substr(5 * 128, 128), std::string(128, '\x5A')) << sig;
    }
}

TEST(RunEnd, NullDereferenceNamesTheFaultAndTheModule) {
    const std::string dir = diagtest::make_temp_dir();
    diagtest::run_child(dir, {"null"});
    // The stack grows down, so rsp may equal the limit but must lie below the base. The register
    // names are sorted as text, which puts "r8" before "rax" and leaves their order in the report
    // open.
    const auto got = diagtest::query_report(
        dir + "/psx_last_run_report.json",
        {"d['seh']['access']", "d['seh']['fault_addr']", "d['seh']['code']",
         "d['seh']['module'].endswith('/diag_crash_child')",
         "int(d['seh']['module_offset'], 16) > 0", "sorted(d['seh']['registers'].keys())",
         "isinstance(d['seh']['thread_id'], int)",
         "int(d['seh']['stack_limit'], 16) <= int(d['seh']['rsp'], 16) < "
         "int(d['seh']['stack_base'], 16)",
         "all(set(e) == {'module', 'offset'} for e in d['seh']['stack_scan'])",
         "len(d['seh']['stack_scan']) <= 24"});
    diagtest::remove_temp_dir(dir);
    ASSERT_EQ(got.size(), 10u) << (got.empty() ? "no output" : got[0]);
    EXPECT_EQ(got[0], "\"read\"");
    EXPECT_EQ(got[1], "\"0x0000000000000000\"");
    // 0x0B is 11, the number of SIGSEGV.
    EXPECT_EQ(got[2], "\"0x0000000B\"");
    EXPECT_EQ(got[3], "true");
    EXPECT_EQ(got[4], "true");
    EXPECT_EQ(got[5], "[\"r8\", \"r9\", \"rax\", \"rcx\", \"rdx\"]");
    // The remaining queries are yes-or-no expressions, so one loop can check them.
    for (size_t i = 6; i < got.size(); ++i) EXPECT_EQ(got[i], "true") << "query " << i;
}

}  // namespace
