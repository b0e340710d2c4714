// The frontend's diagnostics: the settings of the performance report and
// its benchmark window, the report's timing on an injected counter, the
// stack profile and its JSON at any buffer size, the load-transition ring
// and the post-load probe's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/audio_trace.h"
#include "diagnostics/debug_globals.h"
#include "fakes/fake_audio_trace.h"
#include "host/frontend/frontend_diag.h"
#include "runtime/gpu/gpu.h"

namespace {

// Moved only by hand. SetUp declares 1,000 counts a second, so one count is one millisecond.
uint64_t s_counter;
uint64_t fake_counter() { return s_counter; }
uint32_t s_ms;
uint32_t fake_ms() { return s_ms; }

// Steps on by one character after a match, so overlapping matches would count too.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class FrontendDiag : public ::testing::Test {
protected:
    // Clears the environment before the reset, because the settings are read at the first tick
    // after a reset and a value left by another case would otherwise be picked up.
    void SetUp() override {
        for (const char* v : {"PSX_RUNTIME_PERF_DIAG", "PSX_RUNTIME_PERF_DIAG_MS",
                              "PSX_BENCH_WINDOW", "PSX_FRAME_REPORT_MS"})
            unsetenv(v);
        s_counter = 1000000;
        s_ms = 0;
        frontend_diag_set_clocks(fake_counter, 1000, fake_ms);
        frontend_diag_reset();
        s_frame_count = 0;
    }
    // Runs SetUp again to drop the environment and state the case left, and only then takes the
    // fake clocks away, since SetUp installs them.
    void TearDown() override {
        SetUp();
        frontend_diag_set_clocks(nullptr, 0, nullptr);
    }
    // The set-up lines of a first tick with these settings.
    static std::string setup_lines(const char* ms, const char* window) {
        // The reset makes the next tick read the settings again, so one case can try many values.
        // A null argument unsets the variable, which differs from an empty string: that one is
        // present and gets reported as invalid.
        frontend_diag_reset();
        setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        if (ms)
            setenv("PSX_RUNTIME_PERF_DIAG_MS", ms, 1);
        else
            unsetenv("PSX_RUNTIME_PERF_DIAG_MS");
        if (window)
            setenv("PSX_BENCH_WINDOW", window, 1);
        else
            unsetenv("PSX_BENCH_WINDOW");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        runtime_perf_tick_begin();
        const std::string out = testing::internal::GetCapturedStdout();
        // Stderr text goes ahead of stdout text whatever order they were printed in, and the
        // expected strings rely on that.
        return testing::internal::GetCapturedStderr() + out;
    }
};

// The limits are 250 and 600,000 ms. A number outside them is moved to the nearer one without a
// warning, while text that is not wholly a number is reported and leaves 5,000.
TEST_F(FrontendDiag, ReportIntervalIsClampedAndInvalidTextKeepsTheDefault) {
    struct Case {
        const char* value;
        const char* lines;
    };
    const Case cases[] = {
        {nullptr, "brantovex: runtime perf diagnostics enabled: interval=5000 ms\n"},
        {"100", "brantovex: runtime perf diagnostics enabled: interval=250 ms\n"},
        {"1000000", "brantovex: runtime perf diagnostics enabled: interval=600000 ms\n"},
        {"12ab",
         "brantovex: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='12ab'\n"
         "brantovex: runtime perf diagnostics enabled: interval=5000 ms\n"},
        {"",
         "brantovex: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS=''\n"
         "brantovex: runtime perf diagnostics enabled: interval=5000 ms\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(setup_lines(c.value, nullptr), c.lines);
    }
    // Here the switch itself is 0, so the tick must print nothing to stdout and the report must
    // count as disabled.
    frontend_diag_reset();
    setenv("PSX_RUNTIME_PERF_DIAG", "0", 1);
    testing::internal::CaptureStdout();
    runtime_perf_tick_begin();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(runtime_perf_enabled());
}

TEST_F(FrontendDiag, BenchWindowNeedsStartBeforeEndAndPrintsOnce) {
    // In turn: a start below 1, an end equal to the start, no end, trailing text, no start and a
    // negative start. Each loses only the window; the report stays enabled.
    for (const char* bad : {"0:10", "10:10", "10:", "10:20x", ":5", "-1:5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(setup_lines(nullptr, bad),
                  std::string("brantovex: ignoring invalid PSX_BENCH_WINDOW='") + bad +
                      "' (expected start:end, start >= 1, end > start)\n"
                      "brantovex: runtime perf diagnostics enabled: interval=5000 ms\n");
    }
    EXPECT_EQ(setup_lines(nullptr, "100:400"),
              "brantovex: runtime perf diagnostics enabled: interval=5000 ms, bench=100:400\n");
    testing::internal::CaptureStdout();
    // Each frame takes 16 counts, or 16 ms, so the 300 frames from 100 to 400 make 4,800 ms. The
    // counter moves only between one exit and the next begin, which puts all of it in guest work
    // and none in the pacer. Running on to 800 shows the line is not printed again.
    for (s_frame_count = 1; s_frame_count <= 800; s_frame_count++) {
        s_counter += 16;
        runtime_perf_tick_begin();
        runtime_perf_note_exit();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(count_of(out, "[BENCH]"), 1) << out;
    EXPECT_NE(out.find("[BENCH] window=100:400 frames=300 wall_ms=4800.000 guest_work_ms=4800.000 "
                       "pacer_ms=0.000"),
              std::string::npos)
        << out;
}

TEST_F(FrontendDiag, TheFirstReportComesOneIntervalAfterTheFirstTick) {
    setup_lines("1000", nullptr);
    std::vector<uint64_t> printed_at;
    // Capturing each tick separately tells which one printed. With ticks 100 ms apart and an
    // interval of 1,000, those are 1,000 and 2,000; 2,500 falls short of a third.
    for (int i = 0; i <= 2500; i += 100) {
        s_counter = 1000000 + uint64_t(i);
        testing::internal::CaptureStdout();
        runtime_perf_diag_tick();
        if (!testing::internal::GetCapturedStdout().empty()) printed_at.push_back(uint64_t(i));
    }
    EXPECT_EQ(printed_at, (std::vector<uint64_t>{1000, 2000}));
}

// The SPU rate is the audio trace's SPU output tap over the interval.
TEST_F(FrontendDiag, TheReportGivesTheSpuOutputRate) {
    fake_audio_trace_reset();
    setup_lines("1000", nullptr);
    const int16_t frames[735][2] = {};
    testing::internal::CaptureStdout();
    // Six blocks of 735 frames are 4,410 a step, so the tick at 1,000 ms finds ten steps, or
    // 44,100 frames for one second. The tick at 2,000 ms finds as many again, hence two equal
    // lines.
    for (int i = 0; i <= 2000; i += 100) {
        s_counter = 1000000 + uint64_t(i);
        runtime_perf_diag_tick();
        // 44,100 frames a second, in pieces of 4,410 every 100 ms.
        for (int k = 0; k < 6; k++) audio_trace_pcm(0, frames, 735);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, "brantovex: runtime cadence: guest=0.00 Hz, spu=44100.0 Hz, "), 2)
        << out;
    fake_audio_trace_reset();
}

TEST_F(FrontendDiag, StackProfileKeepsEvery128thFrameAndItsJsonFitsAnyBuffer) {
    // Frames 128, 256, 384 and 512 are the multiples of 128 up to 600, which gives the four
    // samples.
    for (uint64_t f = 1; f <= 600; f++) stack_probe_tick(f);
    char big[65536];
    const int n = stack_profile_json(big, sizeof big);
    EXPECT_EQ(n, int(std::string(big).size()));
    const std::string text = big;
    EXPECT_NE(text.find("\"count\":4,\"samples\":[{\"f\":128,"), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "{\"f\":"), 5);  // now + 4 samples
    EXPECT_NE(text.find("{\"f\":512,"), std::string::npos);
    EXPECT_NE(text.find("\"stride\":128"), std::string::npos);

    // By frame 70,000 there have been 546 samples (546 x 128 = 69,888). The last 512 are kept, so
    // the oldest is number 35, at frame 35 x 128 = 4,480.
    for (uint64_t f = 601; f <= 70000; f++) stack_probe_tick(f);
    // Every buffer size: nothing past the end, the result is what was
    // written, and the text is valid JSON (or empty).
    const std::string tmp = ::testing::TempDir() + "stack_profile_sizes.txt";
    FILE* list = std::fopen(tmp.c_str(), "w");
    ASSERT_NE(list, nullptr);
    for (int size : {1, 2, 10, 60, 100, 101, 120, 200, 1000, 8192, 65536}) {
        // Sixteen guard bytes follow the size passed in, so a write past it shows up as a changed
        // '#'. At size 1 only the terminator fits and the length must be 0.
        std::vector<char> buf(size_t(size) + 16, '#');
        const int len = stack_profile_json(buf.data(), size);
        SCOPED_TRACE(size);
        EXPECT_GE(len, 0);
        EXPECT_LT(len, size);
        EXPECT_EQ(buf[size_t(len)], 0);
        for (size_t i = size_t(size); i < buf.size(); i++) ASSERT_EQ(buf[i], '#');
        std::fprintf(list, "%s\n", buf.data());
    }
    // Closed before Python opens it, so that buffered lines have reached the file.
    std::fclose(list);
    // Blank lines stand for buffers too small for any JSON and are skipped. A shorter list must
    // still report a count of 512 and begin with the oldest sample, so a tight buffer gives up
    // later ones.
    const std::string cmd =
        "python3 -c \"import json,sys\n"
        "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
        "    if line: d = json.loads(line); assert d['count'] == 512 and d['stride'] == 128\n"
        "    if line and len(d['samples']) > 0: assert d['samples'][0]['f'] == 4480, d\n\" " +
        tmp;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The big buffer holds the 512 most recent samples.
    stack_profile_json(big, sizeof big);
    // The current reading at the head of the JSON has an "f" of its own, making 513.
    EXPECT_EQ(count_of(big, "{\"f\":"), 513);
    EXPECT_NE(std::string(big).find("[{\"f\":4480,"), std::string::npos);
    std::remove(tmp.c_str());
}

TEST_F(FrontendDiag, LoadTransitionsRecordChangesAndKeepTheLast512) {
    load_transition_note(1, 0, 0, 0, 0);  // the first tick always records
    load_transition_note(2, 0, 0, 0, 0);  // no change
    EXPECT_EQ(load_transition_total(), 1u);
    // The last-but-one argument flips with each frame, so each call is a change and gets recorded.
    // Frame 2 added nothing, so entry n comes from frame n + 2 and the total reaches 600 at frame
    // 601.
    for (uint32_t f = 3; load_transition_total() < 600; f++)
        load_transition_note(f, 70000, 0, int(f & 1), 0);
    EXPECT_EQ(load_transition_total(), 600u);
    LoadTransitionEntry e{};
    // With 600 recorded and room for 512, entries 88 to 599 can be read: 87 has been overwritten
    // and 600 does not exist yet.
    EXPECT_EQ(load_transition_get(87, &e), 0);
    EXPECT_EQ(load_transition_get(600, &e), 0);
    ASSERT_EQ(load_transition_get(88, &e), 1);
    EXPECT_EQ(e.load_run, 65535);  // clamped
    ASSERT_EQ(load_transition_get(599, &e), 1);
    EXPECT_EQ(e.frame, 601u);
}

// The probe reads PSX_POST_LOAD_PROBE at its first load.
TEST(PostLoadProbe, ArmedLinesStallTablesAndDone) {
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    frontend_diag_reset();
    gpu_init();
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    // Drawing on every blank: the first 32, every 15th and the last print.
    for (int i = 0; i < 300; i++) {
        // One command word before each blank keeps the probe from seeing a stall and adds up to
        // the gp0_tot of 300.
        gpu_write_gp0(0);
        post_load_probe_on_vblank(0, 1);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                        "live_pc/ci/adv diag on)\n",
                        0),
              0u);
    int expected = 0;
    // That is 32 lines, then 45, 60 and so on up to 300, which makes 18 more and 50 in all. Blank
    // 300 is itself a multiple of 15 and counts once.
    for (int k = 1; k <= 300; k++) expected += k <= 32 || k % 15 == 0 || k == 300;
    EXPECT_EQ(count_of(err, "post_load_probe #"), expected);
    EXPECT_EQ(err.find("post_load_probe #33: "), std::string::npos);
    EXPECT_NE(err.find("post_load_probe #45: "), std::string::npos);
    EXPECT_NE(err.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 "
                       "gp0_tot=300\n"),
              std::string::npos);
    // Nothing more once done.
    testing::internal::CaptureStderr();
    post_load_probe_on_vblank(0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A stall prints every blank and its tables when drawing resumes.
    testing::internal::CaptureStderr();
    // Arming again starts the blank numbers and totals afresh, so the second run also counts from
    // #1.
    post_load_probe_arm();
    for (int i = 0; i < 300; i++) {
        // No drawing for i = 40 to 44, which are blanks #41 to #45, so the stall ends at #46 after
        // 5. Lines #41 and #44 are outside the usual pattern and appear only because of the stall.
        // Five words fewer leave gp0_tot at 295.
        if (i < 40 || i >= 45) gpu_write_gp0(0);
        post_load_probe_on_vblank(1, 1);
    }
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("post_load_probe #41: "), std::string::npos);
    EXPECT_NE(err.find("post_load_probe #44: "), std::string::npos);
    EXPECT_NE(err.find("post_load_probe STALL_END at #46 after 5 vblanks"), std::string::npos)
        << err;
    EXPECT_NE(err.find("post_load_probe stall_pcs (end): 0x00000000×10\n"), std::string::npos);
    EXPECT_NE(err.find("post_load_probe live_pcs (end): 0x00000000×5\n"), std::string::npos);
    EXPECT_NE(err.find("gp0_tot=295\n"), std::string::npos);
    // Unset before the reset, so that the next arming in this process does not find the switch on.
    unsetenv("PSX_POST_LOAD_PROBE");
    frontend_diag_reset();
}

}  // namespace
