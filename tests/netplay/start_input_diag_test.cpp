// The switches are read once per process, so each case runs in a child
// process of its own with its environment, and its standard error is read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "netplay/start_input_diag.h"

namespace {

using Env = std::vector<std::pair<const char*, const char*>>;

// Runs body in a forked child whose descriptor 2 points at a temporary file, and returns all that
// the child wrote there. The parent never calls the psx_start functions itself, so each child
// reads the switches for the first time, with its own env applied.
std::string stderr_of(const Env& env, const std::function<void()>& body) {
    char path[] = "/tmp/bx_start_diag_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // Text still buffered at the fork would be copied into the child and come out in its captured
    // output.
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Replacing the descriptor, not the FILE object, also catches writes that bypass stdio.
        dup2(fd, 2);
        // Set before body runs, because the switches are read on first use; the last argument lets
        // env override an inherited value.
        for (const auto& [name, value] : env) setenv(name, value, 1);
        body();
        std::fflush(stderr);
        // _exit skips static destructors and exit handlers, which belong to the parent's test run.
        // It also skips the stdio flush, hence the explicit one before it.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first; a child
    // killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fd);
    // Opened again by name, because fd shares its file offset with the child and now stands at the
    // end of the written text.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}

// Lines with the wall-clock field taken out.
std::vector<std::string> lines_of(const std::string& text) {
    // The pattern includes the leading space, so "a wall_ms=12 b" becomes "a b" with no double
    // space.
    static const std::regex wall(" wall_ms=[0-9]+");
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(std::regex_replace(line, wall, ""));
    return out;
}

const char* const kBisectBanner =
    "brantovex: start-bisect ON (PSX_START_BISECT=1 \u2014 every SDL/cap/stage/sio Start sample; "
    "hold Start 1s offline + online; compare streams)";
const char* const kConsumerBanner =
    "brantovex: start-consumer ON (PSX_START_CONSUMER=1 \u2014 per-sim Start bit at SIO apply; "
    "hold Start offline + online; compare game-visible timelines)";

TEST(StartInputDiag, SwitchesAreOnOnlyForExactlyOneAndSayItOnce) {
    // Near misses: a trailing space, a longer number that starts with 1, other words for yes, and
    // the empty value all leave the switch off.
    for (const char* value : {"1 ", "yes", "true", "", "0", "11"}) {
        const std::string err = stderr_of({{"PSX_START_BISECT", value}}, [] {
            if (psx_start_bisect_enabled()) std::fprintf(stderr, "on\n");
            // Called without asking the switch first, so the log function has to stay silent by
            // itself.
            psx_start_bisect_log("offline", 1, 1, 1, 1, 1, 1, 0, 0);
        });
        EXPECT_EQ(err, "") << "PSX_START_BISECT=\"" << value << "\"";
    }
    // The fourth switch is "1 " and so reads 0, which gives "1110". The second round shows that
    // the banners are not repeated.
    const std::string err =
        stderr_of({{"PSX_START_BISECT", "1"},
                   {"PSX_START_BISECT_NO_CATCHUP", "1"},
                   {"PSX_START_BISECT_SPIN", "1"},
                   {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "1 "}},
                  [] {
                      for (int i = 0; i < 2; i++) {
                          const int bisect = psx_start_bisect_enabled();
                          const int catchup = psx_start_bisect_no_catchup();
                          const int spin = psx_start_bisect_spin_log();
                          const int tiphold = psx_start_bisect_no_tiphold_capture();
                          std::fprintf(stderr, "%d%d%d%d\n", bisect, catchup, spin, tiphold);
                      }
                  });
    // Each banner comes out during the first call that reads its switch, ahead of the digits. The
    // spin switch is on but adds no banner.
    EXPECT_EQ(err, std::string(kBisectBanner) +
                       "\nbrantovex: start-bisect NO catch-up budget\n1110\n1110\n");
}

TEST(StartInputDiag, BisectLinesCountAndFoldTheirValues) {
    const std::string err = stderr_of({{"PSX_START_BISECT", "1"}}, [] {
        // A negative sample prints as na and any other nonzero one as 1: here sdl -1 gives na, cap
        // 5 gives 1 and latch 2 gives 1.
        psx_start_bisect_log("offline", 7, -1, 5, 0, 1, 2, 0, 1);
        psx_start_bisect_log(nullptr, 8, 0, -9, 1, 0, 0, 3, 0);
    });
    const std::vector<std::string> expect = {
        kBisectBanner,
        "brantovex: start-bisect n=1 mode=offline path=offline sim=7 sdl=na cap=1 deb=0 sio=1 "
        "latch=1 tip_hold=0 resim=1",
        "brantovex: start-bisect n=2 mode=offline path=? sim=8 sdl=0 cap=na deb=1 sio=0 latch=0 "
        "tip_hold=1 resim=0",
    };
    EXPECT_EQ(lines_of(err), expect);
    // lines_of removed this field from the comparison above, so its presence is checked on the raw
    // text.
    EXPECT_NE(err.find("wall_ms="), std::string::npos);
}

TEST(StartInputDiag, ConsumerLinesMarkStartEdges) {
    // The two words differ only in bit 3, and the pad bits are active low: a cleared bit means
    // Start is down, so fff7 logs start=1.
    const uint16_t held = 0xFFF7, released = 0xFFFF;
    const std::string err = stderr_of({{"PSX_START_CONSUMER", "1"}}, [=] {
        // Pad sampling takes a frame number, then notes slot 0's word.
        uint32_t f = psx_start_consumer_offline_frame();
        psx_start_consumer_note(0, f, released);
        f = psx_start_consumer_offline_frame();
        psx_start_consumer_note(0, f, held);
        psx_start_consumer_note(0, f, held);      // the same frame and state again: nothing
        psx_start_consumer_note(2, f, released);  // only slots 0 and 1
        f = psx_start_consumer_offline_frame();
        psx_start_consumer_note(0, f, held);
        psx_start_consumer_note(1, f, held);  // a slot's first line has no edge
        f = psx_start_consumer_offline_frame();
        psx_start_consumer_note(0, f, released);
        psx_start_consumer_note(0, f, held);  // same frame, changed state: a line
    });
    // Eight notes give six lines: the exact repeat and slot 2 are dropped, and n counts printed
    // lines only. The edge compares with the same slot's previous state.
    const std::vector<std::string> expect = {
        kConsumerBanner,
        "brantovex: start-consumer n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff "
        "resim=0",
        "brantovex: start-consumer n=2 mode=offline sim=2 slot=0 start=1 edge=\u2193 buttons=fff7 "
        "resim=0",
        "brantovex: start-consumer n=3 mode=offline sim=3 slot=0 start=1 edge=- buttons=fff7 "
        "resim=0",
        "brantovex: start-consumer n=4 mode=offline sim=3 slot=1 start=1 edge=- buttons=fff7 "
        "resim=0",
        "brantovex: start-consumer n=5 mode=offline sim=4 slot=0 start=0 edge=\u2191 buttons=ffff "
        "resim=0",
        "brantovex: start-consumer n=6 mode=offline sim=4 slot=0 start=1 edge=\u2193 buttons=fff7 "
        "resim=0",
    };
    EXPECT_EQ(lines_of(err), expect);
}

TEST(StartInputDiag, ConsumerOffMeansFrameZeroAndNoLines) {
    const std::string err = stderr_of({}, [] {
        // The child inherits the test runner's environment, where the switch might be set.
        unsetenv("PSX_START_CONSUMER");
        // While the switch is off the frame counter does not advance, so both calls give 0 and
        // their evaluation order does not matter.
        std::fprintf(stderr, "%u %u\n", psx_start_consumer_offline_frame(),
                     psx_start_consumer_offline_frame());
        psx_start_consumer_note(0, 1, 0xFFF7);
    });
    EXPECT_EQ(err, "0 0\n");
}

}  // namespace
