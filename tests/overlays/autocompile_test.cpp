// Background compilation with fake compile commands (small python3
// scripts): shards committed one per frame, the success rule, the output
// protocol, the backoff with an injected clock, the broken report, the
// child's arguments and environment, shutdown of the whole process group,
// and the status JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "level2_machine.h"
#include "overlays/autocompile.h"
#include "overlays/autocompile_internal.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_library.h"

namespace fs = std::filesystem;

namespace {

// Time in milliseconds as the backoff sees it. It moves only when a test adds to it, so waits of
// minutes cost nothing; it is not set back between tests.
uint64_t g_now = 1000000;
uint64_t fake_clock() { return g_now; }

// Works for both the command splitter and the shell behind std::system, as long as s holds no
// single quote itself.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The unsigned or signed number after "key": in a status JSON text.
long long json_number(const std::string& json, const std::string& key) {
    // The opening quote is part of the search, so "fails" does not match inside
    // "consecutive_fails".
    const size_t at = json.find("\"" + key + "\":");
    // A missing key must not look like a real value; -1, for one, is what last_exit holds before
    // any run.
    if (at == std::string::npos) return -999999;
    // The 3 skips the two quotes and the colon; strtoll then stops at the first character that is
    // not a digit.
    return std::strtoll(json.c_str() + at + key.size() + 3, nullptr, 10);
}

std::string status() {
    char buf[4096];
    autocompile_status_json(buf, sizeof buf);
    return buf;
}

// Gives each test a fresh temporary folder, cleared modules and the fake clock. The modules are
// global, so both SetUp and TearDown reset them.
class AutocompileTest : public ::testing::Test {
protected:
    fs::path root;
    CPUState cpu{};

    void SetUp() override {
        autocompile_reset();
        // Set after the reset; the test that resets halfway and still needs the clock sets it
        // again in the same order.
        autocompile_set_clock(fake_clock);
        root = fresh_temp_dir("bx_autocompile_");
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        level2_power_on(cpu, 0x801FFE00u, 0x80010040u);
        // The cache lies inside root, so it goes away with the test.
        overlay_loader_init((root / "cache").c_str(), "SLUS_00000", 0);
    }
    void TearDown() override {
        autocompile_reset();
        autocompile_set_clock(nullptr);
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        // Last, after the resets have let go of what was loaded from the folder.
        fs::remove_all(root);
    }

    // A fake compile command: python3 running the given script text.
    std::string fake(const std::string& name, const std::string& body) {
        const fs::path script = root / (name + ".py");
        // The temporary stream is destroyed at the end of the statement, which closes the file, so
        // the script is complete before python3 starts.
        std::ofstream(script) << "import os, shutil, subprocess, sys, time\n" << body;
        return std::string(OVERLAY_PYTHON3) + " " + quoted(script.string());
    }
    // Polls once per "frame" until the run is closed.
    static bool run_to_idle(int frames = 2000) {
        // Returns true as soon as no run is open and false when the frames run out; 2000 frames
        // allow at least 10 seconds. The sleeps are real time and do not move g_now.
        for (int i = 0; i < frames; i++) {
            autocompile_poll_main();
            if (!autocompile_busy()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static std::string level2_name() {
        // The name is pasted into a quoted Python string in the fake script, where a trailing line
        // break would be a syntax error.
        std::string n = read_text(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2.name");
        while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
        return n;
    }
};

TEST_F(AutocompileTest, AnnouncedShardsAreCommittedOnePerFrame) {
    // Two libraries staged outside the cache; the fake copies each into the
    // tier folder (manifest first, library renamed into place) and announces it.
    const fs::path stage = root / "stage";
    fs::create_directories(stage);
    fs::copy_file(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2_gcc.so", stage / "a.so");
    fs::copy_file(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2.ranges", stage / "a.ranges");
    fs::copy_file(fs::path(OVERLAY_VARIANTS_DIR) / "good.so", stage / "b.so");
    std::ofstream(stage / "b.ranges") << "F 80100000 0\nR 80100000 40\n";
    // The tier folder comes from the cache layer itself, so the script writes where the loader
    // expects libraries.
    const std::string tier = overlay_cache_tier_dir(OVERLAY_TIER_GCC);
    // flush=True sends each announcement down the pipe at once, while the script is still running.
    // The rename stays within one folder, so a library appears under its final name only when
    // whole. The extra x_1=12 field must not spoil the result line.
    const std::string cmd =
        fake(
            "publisher",
            "stage, tier = sys.argv[1], sys.argv[2]\n"
            "os.makedirs(tier, exist_ok=True)\n"
            "for src, name in (('a', '" +
                level2_name() +
                "'), ('b', '00200000_00000002')):\n"
                "    shutil.copy(os.path.join(stage, src + '.ranges'), os.path.join(tier, name + "
                "'.ranges'))\n"
                "    shutil.copy(os.path.join(stage, src + '.so'), os.path.join(tier, '.part'))\n"
                "    os.rename(os.path.join(tier, '.part'), os.path.join(tier, name + '.so'))\n"
                "    print('PSX_SHARD_PUBLISHED ' + os.path.join(tier, name + '.so'), flush=True)\n"
                "print('PSX_SHARD_RESULT ok=2 failed=0 skipped=0 x_1=12')\n") +
        " " + quoted(stage.string()) + " " + quoted(tier);
    autocompile_configure(cmd.c_str(), root.c_str());
    ASSERT_EQ(autocompile_degraded_reason(), nullptr);
    ASSERT_EQ(autocompile_request(), 1);
    EXPECT_EQ(autocompile_request(), 0);  // a run is in progress
    EXPECT_EQ(autocompile_state().s_runs, 1u);
    uint32_t libraries = 0;
    bool closed = false;
    for (int frame = 0; frame < 2000 && !closed; frame++) {
        autocompile_poll_main();
        // The count of loaded libraries may grow by at most one between two polls, even when both
        // announcements are already waiting.
        const uint32_t now = overlay_load_counters().s_ndlls;
        EXPECT_LE(now, libraries + 1) << "more than one commit in a frame";
        libraries = now;
        // Read after the count, so the last poll's commit is still checked before the loop ends.
        closed = !autocompile_busy();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(closed);
    const std::string json = status();
    EXPECT_EQ(libraries, 2u) << json << overlay_loader_last_msg();
    EXPECT_EQ(json_number(json, "fails"), 0) << json;
    EXPECT_EQ(json_number(json, "rescans"), 3);  // two commits and the end of the run
    EXPECT_EQ(json_number(json, "shard_ok"), 2);
    EXPECT_EQ(json_number(json, "publish_prepare_count"), 2);
    // Two shards were prepared, yet the ready mark never rose above one.
    EXPECT_EQ(json_number(json, "publish_ready_highwater"), 1);
    EXPECT_EQ(json_number(json, "last_exit"), 0);
    EXPECT_NE(json.find("\"state\":\"idle\""), std::string::npos);
}

TEST_F(AutocompileTest, TheSuccessRuleAndTheBackoff) {
    // A missing interpreter is a failed launch; its reason is recorded at
    // configuration and outlives the broken report.
    autocompile_configure("/nonexistent/bx-compiler --recompiler /nowhere", root.c_str());
    // Copied into a string, to be compared after twelve failed requests. The command has two bad
    // paths, and the reason must name the interpreter.
    const std::string first = autocompile_degraded_reason() ? autocompile_degraded_reason() : "";
    EXPECT_NE(first.find("interpreter \"/nonexistent/bx-compiler\" does not resolve"),
              std::string::npos);
    // The wait doubles from one second and is capped: the tenth failure would give 512 and gets
    // 300.
    const uint64_t seconds[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300};
    for (int i = 0; i < 12; i++) {
        testing::internal::CaptureStdout();
        // A failed launch returns 0, just like a refused request, so the failure count is what
        // tells the two apart.
        EXPECT_EQ(autocompile_request(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(autocompile_state().s_fails, uint32_t(i + 1));
        EXPECT_EQ(json_number(status(), "retry_ms"), int64_t(seconds[i] * 1000)) << i;
        // The report appears on the third failure in a row, index 2, and is not repeated on the
        // later ones.
        EXPECT_EQ(out.find("has failed 3 consecutive runs (last exit -1)") != std::string::npos,
                  i == 2)
            << out;
        // Before the retry time nothing starts and nothing is counted.
        g_now += seconds[i] * 1000 - 1;
        // One millisecond short of the retry time. The step after it lands exactly on that time,
        // so the next round also shows that the boundary itself is allowed.
        EXPECT_EQ(autocompile_request(), 0);
        EXPECT_EQ(autocompile_state().s_fails, uint32_t(i + 1));
        g_now += 1;
    }
    EXPECT_EQ(autocompile_degraded_reason(), first);

    // Exit code 3 fails a run that reported success; then a clean run resets.
    autocompile_configure(fake("exit3",
                               "print('PSX_SHARD_RESULT ok=0 failed=0 skipped=0')\n"
                               "sys.exit(int(sys.argv[1]))\n")
                              .append(" 3")
                              .c_str(),
                          "");
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(run_to_idle());
    std::string json = status();
    EXPECT_EQ(json_number(json, "last_exit"), 3);
    // Twelve failed launches plus this run: configuring a new command does not clear the count.
    EXPECT_EQ(json_number(json, "fails"), 13);
    EXPECT_EQ(json_number(json, "retry_ms"), 300000);
    // The wait left by the failure above has to pass first, or the next request would be refused.
    g_now += 300000;
    autocompile_configure(
        fake("clean", "print('PSX_SHARD_RESULT ok=0 failed=0 skipped=4')\n").c_str(), "");
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(run_to_idle());
    json = status();
    // Nothing was compiled, only skipped, and that still counts as success: the streak and the
    // wait both go back to 0.
    EXPECT_EQ(json_number(json, "consecutive_fails"), 0) << json;
    EXPECT_EQ(json_number(json, "retry_ms"), 0);
    EXPECT_EQ(json_number(json, "shard_skipped"), 4);
}

TEST_F(AutocompileTest, OutputThatFailsARun) {
    const struct {
        const char* name;
        const char* body;
        // result_seen tells whether counts were found in this run's output. fail_total adds up
        // over the runs, so it stays at 2 after the case that reported failed=2.
        long long result_seen, fail_total;
    } cases[] = {
        // The result line lacks its line feed: the fallback finds the counts,
        // but the unterminated line is a parse fault.
        {"unterminated", "sys.stdout.write('PSX_SHARD_RESULT ok=0 failed=0 skipped=0')\n", 1, 0},
        // A result line too long for the assembler is found in the tail.
        {"long", "print('PSX_SHARD_RESULT ok=1 failed=0 skipped=0' + ' ' * 1100)\n", 1, 0},
        {"failed shards", "print('PSX_SHARD_RESULT ok=1 failed=2 skipped=0')\n", 1, 2},
        {"no result", "print('compiled nothing')\n", 0, 2},
        // An announced shard that never loads is a load fault.
        {"bad shard",
         "print('PSX_SHARD_PUBLISHED /nonexistent/00100000_00000001.so')\n"
         "print('PSX_SHARD_RESULT ok=1 failed=0 skipped=0')\n",
         1, 2},
    };
    // The failure count carries over from case to case, so each one must raise it by exactly one.
    uint32_t fails = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A thousand seconds, more than the longest wait of 300, so the backoff of the previous
        // case cannot refuse this request.
        g_now += 1000000;
        // Each case overwrites the same script, which is fine because the previous run has already
        // closed.
        autocompile_configure(fake("out", c.body).c_str(), "");
        ASSERT_EQ(autocompile_request(), 1);
        ASSERT_TRUE(run_to_idle());
        const std::string json = status();
        EXPECT_EQ(json_number(json, "fails"), ++fails) << json;
        EXPECT_EQ(json_number(json, "shard_result_seen"), c.result_seen);
        EXPECT_EQ(json_number(json, "shard_fail_total"), c.fail_total);
    }
    // Only the last case announces a shard, so these counts are all its own: a first attempt, two
    // retries, then one giveup.
    EXPECT_EQ(json_number(status(), "publish_prepare_retry"), 2);  // three attempts
    EXPECT_EQ(json_number(status(), "publish_prepare_giveup"), 1);
}

TEST_F(AutocompileTest, ResultLineValidity) {
    // The marker must open the line, and ok, failed and skipped must all be there as unsigned
    // numbers that fit 32 bits. Blanks between them are optional, and what follows must be
    // name=digits pairs.
    const struct {
        const char* line;
        bool valid;
    } cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2", true},
        {"PSX_SHARD_RESULT  ok=3\tfailed=1   skipped=2 \t\r", true},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2 x_1=12 total=6", true},
        {"PSX_SHARD_RESULTok=3failed=1skipped=2", true},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2 done", false},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2 x=", false},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2 x=a1", false},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2 =5", false},
        {"PSX_SHARD_RESULT ok=3 failed=1", false},
        {"PSX_SHARD_RESULT ok=-3 failed=1 skipped=2", false},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=99999999999", false},
        {" PSX_SHARD_RESULT ok=3 failed=1 skipped=2", false},
    };
    for (const auto& c : cases) {
        // Starting at 9 shows that the parser really writes them: untouched values would give 999,
        // not 312.
        uint32_t ok = 9, failed = 9, skipped = 9;
        EXPECT_EQ(shard_result_values(c.line, std::strlen(c.line), &ok, &failed, &skipped), c.valid)
            << c.line;
        // On a rejected line the outputs are not checked, so callers should not count on them.
        if (c.valid) {
            EXPECT_EQ(ok * 100 + failed * 10 + skipped, 312u) << c.line;
        }
    }
}

TEST_F(AutocompileTest, TheLineAssemblerAndTheOutputTail) {
    // Output is fed straight into the assembler here, with no child process, and the results are
    // read from the shared state.
    AutocompileState& s = autocompile_state();
    const std::string prefix = "PSX_SHARD_PUBLISHED ";
    const std::string p767(767, 'a'), p768(768, 'b');
    // A path of 767 characters is the longest accepted, 768 is one too many. Both calls pass 769
    // bytes after the prefix: 767 plus carriage return and line feed, then 768 plus line feed.
    autocompile_take_output((prefix + p767 + "\r\n").data(), prefix.size() + 769);
    ASSERT_NE(s.s_publish_raw_head, nullptr);
    EXPECT_EQ(std::string(s.s_publish_raw_head->path), p767);  // carriage return dropped
    EXPECT_EQ(s.s_publish_parse_fail_run, 0u);
    autocompile_take_output((prefix + p768 + "\n").data(), prefix.size() + 769);
    // The path is refused, not cut short, and counts as a parse fault.
    EXPECT_EQ(s.s_publish_parse_fail_run, 1u);
    const std::string long_line(1100, 'x');
    // Being too long is a fault even for a line without a marker, since its text can no longer be
    // judged.
    autocompile_take_output((long_line + "\n").data(), long_line.size() + 1);
    EXPECT_EQ(s.s_publish_parse_fail_run, 2u);
    // "PSX_SHARD_PUBLISHED " alone announces nothing; later result lines win.
    std::string chatter;
    // 10,000 bytes of short lines, enough to push everything earlier out of the tail.
    for (int i = 0; i < 5000; i++) chatter += "z\n";
    autocompile_take_output(chatter.data(), chatter.size());
    // The length is 21 bytes for the bare marker line plus 41 for each of the two result lines.
    autocompile_take_output(
        "PSX_SHARD_PUBLISHED \nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\n"
        "PSX_SHARD_RESULT ok=5 failed=0 skipped=0\n",
        103);
    // Only the 767-character path is queued; neither the refused path nor the empty announcement
    // was added.
    EXPECT_EQ(s.s_publish_raw_head->next, nullptr);
    EXPECT_EQ(s.s_shard_ok, 5u);
    // The tail keeps exactly the newest 8,192 bytes, raw.
    EXPECT_EQ(s.s_out_len, 8192u);
    // The newest bytes sit at the end of the buffer; 41 is the last result line with its line
    // feed.
    EXPECT_EQ(std::string(s.s_out + 8192 - 41, 41), "PSX_SHARD_RESULT ok=5 failed=0 skipped=0\n");
    // The queued path was never polled, so it is dropped here; the call returns true with one
    // entry waiting.
    EXPECT_TRUE(publish_discard_all());
    EXPECT_EQ(s.s_publish_raw_head, nullptr);
}

TEST_F(AutocompileTest, TheChildGetsItsArgumentsIntactAndItsOwnEnvironment) {
    const fs::path out = root / "seen.json";
    // If a shell ever saw this argument, the substitution would create the file "ran", and its
    // absence is checked below. The double quote and semicolon test the splitter.
    const std::string tricky = "it\"s $(touch " + (root / "ran").string() + "); echo ;";
    // These folders need not exist, as they are only handed on; the space shows that the value is
    // not split.
    autocompile_set_cache_paths("/cache dir", "/captures/overlay_captures.json");
    // The script writes down what it was given instead of judging it. Reading stdin to its end
    // returns only if the child's input is closed or empty.
    const std::string cmd =
        fake("args",
             "import json\n"
             "env = {k: os.environ.get(k) for k in ('PSX_OVERLAY_CACHE_DIR', "
             "'PSX_OVERLAY_CAPTURES', 'PSX_OVERLAY_LIVE_AUTOCOMPILE', 'PSX_OVERLAY_FLAVOR')}\n"
             "json.dump({'argv': sys.argv[2:], 'env': env, 'stdin': sys.stdin.read(),\n"
             "           'cwd': os.getcwd(), 'nice': os.nice(0), 'pgid': os.getpgid(0),\n"
             "           'pid': os.getpid()}, open(sys.argv[1], 'w'))\n"
             "print('PSX_SHARD_RESULT ok=0 failed=0 skipped=0')\n") +
        " " + quoted(out.string()) + " 'it\"s $(touch " + (root / "ran").string() +
        "); echo ;' \"a;b\" plain\\ word";
    // The command mixes single quotes, double quotes and a backslash before a space, so every way
    // of keeping a word whole is used.
    autocompile_configure(cmd.c_str(), root.c_str());
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(run_to_idle());
    const std::string seen = read_text(out);
    // This check does go through a shell, so its arguments are quoted again. nice above 0 means
    // lowered priority, and pgid equal to pid means the child leads its own process group, which
    // shutdown depends on. The folder is made canonical because getcwd returns the resolved path.
    const std::string check =
        std::string(OVERLAY_PYTHON3) +
        " -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "assert d['argv'] == [sys.argv[2], 'a;b', 'plain word'], d['argv']; "
        "assert d['env'] == {'PSX_OVERLAY_CACHE_DIR': '/cache dir', 'PSX_OVERLAY_CAPTURES': "
        "'/captures/overlay_captures.json', 'PSX_OVERLAY_LIVE_AUTOCOMPILE': '1', "
        "'PSX_OVERLAY_FLAVOR': '0'}, d['env']; assert d['stdin'] == ''; "
        "assert d['cwd'] == sys.argv[3]; assert d['nice'] > 0; assert d['pgid'] == d['pid']\" " +
        quoted(out.string()) + " " + quoted(tricky) + " " + quoted(fs::canonical(root).string());
    // A failed Python assert ends with a nonzero status and prints the value it saw.
    EXPECT_EQ(std::system(check.c_str()), 0) << seen;
    EXPECT_FALSE(fs::exists(root / "ran"));
    // Only the child's environment holds them.
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
    EXPECT_EQ(json_number(status(), "fails"), 0);
}

TEST_F(AutocompileTest, ShutdownLeavesNoProcessOfTheGroup) {
    // The grandchild inherits the process group. Both sleep far longer than the test waits, so
    // they can only be gone because they were killed.
    const std::string cmd =
        fake("sleeper",
             "child = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(120)'])\n"
             "print('grandchild', child.pid, flush=True)\n"
             "time.sleep(120)\n");
    autocompile_configure(cmd.c_str(), "");
    ASSERT_EQ(autocompile_request(), 1);
    // Waits for the printed line, so that the grandchild exists before the shutdown. No poll is
    // made here; the output reaches the status without one.
    for (int i = 0; i < 2000 && status().find("grandchild") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(status().find("grandchild"), std::string::npos);
    // Read before the shutdown, while the run is still open; the number serves as the process
    // group id below.
    const int group = autocompile_state().s_job;
    ASSERT_GT(group, 0);
    // Returns the state it found, so this call reports a running job and the repeated call at the
    // end reports idle.
    EXPECT_EQ(autocompile_shutdown(), kAutocompileRunning);
    EXPECT_EQ(autocompile_busy(), 0);
    // Every process whose group is the run's ends (at most a zombie). The kill
    // is delivered asynchronously, so the grandchild may take a moment.
    auto alive_in_group = [group] {
        int alive = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string stat = read_text(entry.path() / "stat");
            // The command name stands in parentheses and may itself hold spaces or parentheses, so
            // fields are counted from the last closing one. Entries that are not processes give no
            // such text and are skipped.
            const size_t paren = stat.rfind(')');
            if (paren == std::string::npos) continue;
            char state = 0;
            int ppid = 0, pgrp = 0;
            // After the name come state, parent and process group. A zombie runs no more code and
            // only waits to be reaped, so it does not count as alive.
            if (std::sscanf(stat.c_str() + paren + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
                pgrp == group && state != 'Z')
                alive++;
        }
        return alive;
    };
    int alive = alive_in_group();
    // Gives the kill up to five seconds to take effect, and stops early once the group is empty.
    for (int i = 0; i < 500 && alive != 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alive = alive_in_group();
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(autocompile_shutdown(), kAutocompileIdle);
}

TEST_F(AutocompileTest, ConfigurationChecksAndTheQuietStart) {
    // Never configured: inert, zero counters, idle.
    EXPECT_EQ(autocompile_shutdown(), 0);
    EXPECT_EQ(autocompile_request(), 0);
    std::string json = status();
    EXPECT_EQ(json_number(json, "runs"), 0);
    EXPECT_EQ(json_number(json, "last_exit"), -1);
    EXPECT_EQ(json_number(json, "configured"), 0);
    EXPECT_NE(json.find("\"state\":\"idle\""), std::string::npos);
    // The provider table points straight at the autocompile functions, so a caller using it gets
    // the same behaviour as a direct call.
    EXPECT_EQ(code_provider_active()->request, autocompile_request);
    EXPECT_STREQ(code_provider_active()->name, "gcc");

    // Too long: compiling stays off.
    const std::string too_long = "python3 " + std::string(8184, 'x');
    testing::internal::CaptureStderr();
    autocompile_configure(too_long.c_str(), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is 8192 chars, over the 8191-char"),
              std::string::npos);
    EXPECT_EQ(autocompile_configured(), 0);

    // Path arguments: relative ones are taken from the working folder.
    fs::create_directories(root / "include");
    testing::internal::CaptureStdout();
    autocompile_configure(
        (std::string(OVERLAY_PYTHON3) + " x.py --runtime-include=include --recompiler tools/bx")
            .c_str(),
        root.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // A bad path does not undo the configuration; it only records the reason compared below.
    EXPECT_EQ(autocompile_configured(), 1);
    EXPECT_NE(out.find("overlay autocompile interpreter: "), std::string::npos) << out;
    const std::string reason = autocompile_degraded_reason() ? autocompile_degraded_reason() : "";
    EXPECT_EQ(reason,
              "overlay autocompile cannot start: --recompiler \"tools/bx\" does not exist "
              "(resolved to \"" +
                  root.string() +
                  "/tools/bx\"). Every compile will fail "
                  "and overlay execution will stay in the interpreter. Fix the path in "
                  "[runtime] overlay_autocompile_cmd, or build the recompiler where it points.");
    // The path that does exist must not be mentioned.
    EXPECT_EQ(out.find("--runtime-include"), std::string::npos);

    // A relative command path is found, and run, in the working folder.
    autocompile_reset();
    autocompile_set_clock(fake_clock);
    std::ofstream(root / "tool.sh")
        << "#!/bin/sh\necho 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n";
    // A file made by ofstream has no execute permission, and the command is run directly, not
    // through an interpreter argument.
    fs::permissions(root / "tool.sh", fs::perms::owner_all);
    autocompile_configure("./tool.sh", root.c_str());
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(run_to_idle());
    EXPECT_EQ(json_number(status(), "fails"), 0);
}

TEST_F(AutocompileTest, StatusJsonLoadsWithPython) {
    autocompile_configure(fake("q", "print('x')\n").c_str(), "");
    autocompile_set_degraded("say \"hi\" \xE2 ok\\");
    const char output[] = "tab\there\r\nbell\x07 and \xE2\x80\x94\n";
    // The minus 1 leaves out the terminating zero of the literal.
    autocompile_take_output(output, sizeof output - 1);
    const std::string json = status();
    EXPECT_NE(json.find("say \\\"hi\\\" \\u00e2 ok\\\\"), std::string::npos) << json;
    const fs::path file = root / "status.json";
    std::ofstream(file) << json;
    // The three bytes of the dash come back as three separate characters, because each byte is
    // escaped by itself. The carriage return is missing from the expected text, as the JSON leaves
    // it out.
    std::ofstream(root / "check.py") << R"(import json, sys
d = json.load(open(sys.argv[1]))
assert d['degraded'] == 1
assert d['degraded_reason'] == 'say "hi" \u00e2 ok\\', d
assert d['output_tail'] == 'tab\there\nbell\u0007 and \u00e2\u0080\u0094\n', d
assert d['state'] == 'idle' and d['configured'] == 1
)";
    const std::string check = std::string(OVERLAY_PYTHON3) + " " +
                              quoted((root / "check.py").string()) + " " + quoted(file.string());
    EXPECT_EQ(std::system(check.c_str()), 0) << json;

    // The escaping stops taking input 8 bytes before its capacity.
    char small[16];
    // Each quote becomes two bytes. After four of them 8 of the 16 bytes are used, so the last two
    // quotes are dropped; the text is cut between escapes and still terminated.
    json_escape_into(small, sizeof small, "\"\"\"\"\"\"", 6);
    EXPECT_STREQ(small, "\\\"\\\"\\\"\\\"");
}

TEST_F(AutocompileTest, WordsAndTheCompilerProbe) {
    // Quotes of one kind protect the other kind, and '' yields an empty word. Inside double quotes
    // a backslash escapes a quote but stays as it is before j, and x="1 2" joins into a single
    // word.
    const auto words =
        autocompile_split_words("py  \"a b\" 'c \"d' e\\ f \"g\\\"h\" \"i\\j\" '' x=\"1 2\"");
    const std::vector<std::string> want = {"py",   "a b",  "c \"d", "e f",
                                           "g\"h", "i\\j", "",      "x=1 2"};
    EXPECT_EQ(words, want);
    EXPECT_TRUE(autocompile_split_words("  ").empty());

    // PATH belongs to the whole process, so it is saved here and put back at the end for the tests
    // that follow.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    ::setenv("PATH", ("::/nonexistent:" + bin.string()).c_str(), 1);
    // Empty entries, a missing folder and an empty folder must all be passed over without finding
    // a compiler.
    EXPECT_EQ(autocompile_toolchain_available(), 0);
    // An empty file with no execute permission is enough: the probe looks for the name and does
    // not run it.
    std::ofstream(bin / "cc") << "";
    EXPECT_EQ(autocompile_toolchain_available(), 0);  // the answer is kept
    // The reset forgets the kept answer, so the next call searches PATH again and finds cc.
    autocompile_reset();
    EXPECT_EQ(autocompile_toolchain_available(), 1);
    ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
