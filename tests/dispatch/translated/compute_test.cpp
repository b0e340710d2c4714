// The translated integer test program (guest/tests/translated) runs to its
// end through the game dispatcher and leaves the results that the same C
// code gives on the host and, where qemu-mipsel is installed, as a Linux
// MIPS program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/translator_runtime_fake.h"
#include "runtime/core/cycles.h"
#include "translated_harness.h"

extern "C" {
#include "compute.h"
}

// POSIX leaves this declaration to the program; run_capture passes it on so that the child
// inherits the environment.
extern char** environ;

namespace {

// Guest address of the result words: COMPUTE_RESULTS of them first, then a lo and hi pair for each
// corner case.
constexpr uint32_t kResults = 0x80100000u;

// One guest run serves the whole process: the first call of machine() boots and runs the program,
// later ones only read what it left. A test therefore works alone or in any order, as long as none
// changes the machine.
class ComputeTest : public ::testing::Test {
protected:
    static TranslatedMachine& machine() {
        static TranslatedMachine m;
        static bool ran = false;
        if (!ran) {
            m.boot(guest_image_path("translated.exe"));
            m.run(m.entry);
            ran = true;
        }
        return m;
    }
    static uint32_t result(uint32_t i) { return machine().word(kResults + 4 * i); }
};

TEST_F(ComputeTest, RunsToTheBreakAtItsEnd) {
    TranslatedMachine& m = machine();
    const auto& breaks = translator_fake::state().breaks;
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_EQ(breaks[0], 7u << 10);  // `break 7` puts 7 in the upper code field
    EXPECT_EQ(m.ctx.pc, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_GT(m.dispatches, 1000u);
}

TEST_F(ComputeTest, ResultsMatchTheHostBuildOfTheSameCode) {
    unsigned int want[COMPUTE_RESULTS];
    compute_all(want);
    for (uint32_t i = 0; i < COMPUTE_RESULTS; i++) EXPECT_EQ(result(i), want[i]) << "result " << i;
}

// C leaves division by zero and INT_MIN / -1 undefined, so host code cannot supply these values
// and they are written out. For a division lo is the quotient and hi the remainder: -7 / 2 gives
// -3 and -1.
TEST_F(ComputeTest, DivideAndMultiplyCornerCases) {
    const struct {
        const char* what;
        uint32_t lo, hi;
    } cases[] = {
        {"div 7 / 0", 0xFFFFFFFFu, 7},
        {"div -7 / 0", 1, 0xFFFFFFF9u},
        {"div INT_MIN / -1", 0x80000000u, 0},
        {"divu x / 0", 0xFFFFFFFFu, 0x12345678u},
        {"mult INT_MIN * INT_MIN", 0, 0x40000000u},
        {"multu max * max", 1, 0xFFFFFFFEu},
        {"div -7 / 2", 0xFFFFFFFDu, 0xFFFFFFFFu},
    };
    // The table must keep the guest's order, as pairs are found by position alone: the third case
    // reads words COMPUTE_RESULTS + 4 and + 5.
    uint32_t i = COMPUTE_RESULTS;
    for (const auto& c : cases) {
        EXPECT_EQ(result(i), c.lo) << c.what << " lo";
        EXPECT_EQ(result(i + 1), c.hi) << c.what << " hi";
        i += 2;
    }
}

// Runs argv and answers its standard output; empty when it fails.
std::string run_capture(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    // The pointers borrow the strings of args, which outlive the spawn.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // No PATH search is made, so argv[0] must be a path; failure comes back as the return value.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end must go before the loop below, or read would never see the end of the
    // output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    // Waiting comes after reading, since a child blocked on a full pipe would never exit. Output
    // of a child that failed is dropped.
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    return out;
}

TEST_F(ComputeTest, ResultsMatchQemuRunningTheLinuxBuild) {
    const std::string qemu = "/usr/bin/qemu-mipsel";
    const std::string twin = guest_image_path("translated_linux");
    if (!std::filesystem::exists(qemu) || !std::filesystem::exists(twin))
        GTEST_SKIP() << "qemu-mipsel or the Linux MIPS build is not available";
    const std::string out = run_capture({qemu, twin});
    ASSERT_FALSE(out.empty());
    std::istringstream lines(out);
    std::string line;
    uint32_t i = 0;
    while (std::getline(lines, line) && i < COMPUTE_RESULTS) {
        EXPECT_EQ(result(i), uint32_t(std::stoul(line, nullptr, 16))) << "result " << i;
        i++;
    }
    // Catches output that stops short; lines beyond COMPUTE_RESULTS are ignored.
    EXPECT_EQ(i, uint32_t(COMPUTE_RESULTS));
}

}  // namespace
