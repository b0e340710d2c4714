// Background overlay compilation on the main thread: configuration and its
// start-up checks, starting a run, the per-frame poll that commits one
// shard and closes a finished run, the backoff after failures, the broken
// report, and shutdown. The child is started from an argument vector in a
// process group of its own; ending the group stands in for a job object.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "overlays/autocompile_internal.h"
#include "overlays/overlay_publish.h"
#include "platform/child_process.h"
#include "platform/compiler_probe.h"
#include "platform/host_time.h"
#include "platform/process_group.h"

namespace {

// These are references to shared objects, so an assignment to s changes the state in place for
// whoever else uses it.
AutocompileState& s = autocompile_state();
AutocompileSync& s_sync = autocompile_sync();
uint64_t (*s_clock_ms)() = psx_host_mono_ms;

constexpr int kChildNice = 5;  // below the game's priority

void copy_field(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

void interpreter_check() {
    // The conditional yields a temporary copy in both cases, and the const reference keeps it
    // alive to the end of the function.
    const std::string& word = s.argv.empty() ? std::string() : s.argv[0];
    if (word.empty()) return;
    std::string name = word.substr(0, 259);
    // Only a relative name that contains a slash is joined to the working directory. With "/game"
    // as that directory, "tools/py" becomes "/game/tools/py", while "python3" is left for the PATH
    // search.
    if (name.find('/') != std::string::npos && name[0] != '/' && s.s_cwd[0] != 0)
        name = std::string(s.s_cwd) + "/" + name;  // where the child will look for it
    const std::string found = BrantovexV4::platform_find_on_path(name);
    // Failing here records the reason but leaves the command configured, so runs are still
    // attempted and their failures counted.
    if (found.empty() || found.size() > 259) {
        autocompile_set_degraded(
            "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run "
            "will fail and overlay execution will stay in the interpreter.",
            word.c_str());
        std::printf(
            "brantovex: overlay autocompile interpreter '%s' does not resolve on PATH \xE2\x80\x94 "
            "every compile run will fail.\n",
            word.c_str());
        return;
    }
    std::printf("brantovex: overlay autocompile interpreter: %s\n", found.c_str());
}

// The value of an option: the next word, or the text after "=" in the same
// word; empty when absent.
std::string option_value(const char* option) {
    const size_t n = std::strlen(option);
    for (size_t i = 0; i < s.argv.size(); i++) {
        const std::string& w = s.argv[i];
        if (w == option) return i + 1 < s.argv.size() ? s.argv[i + 1] : std::string();
        // The length test makes w[n] a real character. For "--recompiler=/opt/rc", n is 12, w[12]
        // is '=' and the result is "/opt/rc"; "--recompiler-x" has '-' there and does not match.
        if (w.size() > n && w.compare(0, n, option) == 0 && w[n] == '=') return w.substr(n + 1);
    }
    return {};
}

void path_argument_check() {
    for (const char* option : {"--recompiler", "--runtime-include"}) {
        const std::string value = option_value(option).substr(0, 259);
        if (value.empty()) continue;
        std::string resolved = value;
        if (value[0] != '/' && s.s_cwd[0] != 0) resolved = std::string(s.s_cwd) + "/" + value;
        struct stat st {};
        // stat only shows that something exists at the path, be it a file or a directory; it does
        // not show that the recompiler can be executed.
        if (::stat(resolved.c_str(), &st) == 0) continue;
        autocompile_set_degraded(
            "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). "
            "Every compile will fail and overlay execution will stay in the interpreter. Fix the "
            "path in [runtime] overlay_autocompile_cmd, or build the recompiler where it points.",
            option, value.c_str(), resolved.c_str());
        std::printf(
            "brantovex: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to "
            "\"%s\").\n  Every overlay compile will fail and execution will stay in the "
            "interpreter.\n  Query the debug server's autocompile_status (\"degraded_reason\") to "
            "see this without a console.\n",
            option, value.c_str(), resolved.c_str());
    }
}

void configure_text(const std::string& text, std::vector<std::string> words, const char* cwd) {
    if (text.size() > kAutocompileCmdMax) {
        std::fprintf(stderr,
                     "brantovex: overlay autocompile command is %zu chars, over the %zu-char "
                     "limit; autocompile DISABLED. Shorten the command (an @file for long "
                     "--force-interior lists) instead of relying on truncation.\n",
                     text.size(), kAutocompileCmdMax);
        // An empty s_cmd is what marks autocompile as unconfigured: autocompile_configured then
        // answers 0 and autocompile_request refuses.
        s.s_cmd[0] = 0;
        s.argv.clear();
        copy_field(s.s_cwd, sizeof s.s_cwd, cwd);
        return;
    }
    // The extra byte is the terminator, so s_cmd must have room for kAutocompileCmdMax characters
    // and one more.
    std::memcpy(s.s_cmd, text.c_str(), text.size() + 1);
    s.argv = std::move(words);
    copy_field(s.s_cwd, sizeof s.s_cwd, cwd);
    // Set for an empty command too; autocompile_poll_main does nothing until this is set.
    s.lock_ready = 1;
    if (s.s_cmd[0] == 0) return;
    interpreter_check();
    path_argument_check();
    std::fflush(stdout);
}

// Reports at the third failure in a row. A later good run clears the failure count but not
// s_reported_broken, so the report does not come again until autocompile_reset replaces the state.
void report_broken_once() {
    if (s.s_reported_broken || s.s_consecutive_fails <= 2) return;
    s.s_reported_broken = 1;
    const int last = std::atomic_ref<int>(s.s_exit_code).load();
    autocompile_set_degraded(
        "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being "
        "compiled to native code, so overlay execution stays in the interpreter. Check [runtime] "
        "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process "
        "working directory.",
        s.s_consecutive_fails, last);
    std::string tail;
    {
        // The end of the output is copied under the lock and printed after its release, so slow
        // console output does not hold up threads that need it. With 10000 bytes stored, the copy
        // starts at byte 1809.
        std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
        const size_t n = s.s_out_len < 8191 ? s.s_out_len : 8191;
        tail.assign(s.s_out + s.s_out_len - n, n);
    }
    const char* end = "";
    if (tail.empty())
        tail = "    (no output captured)\n";
    else if (tail.back() != '\n')
        end = "\n";
    std::printf(
        "brantovex: WARNING: overlay autocompile has failed %u consecutive runs (last exit "
        "%d).\n  Nothing is being compiled to native code, so overlay execution stays in the "
        "interpreter and\n  frame times will be far worse than this build is capable of.\n  Check "
        "[runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from "
        "the\n  process working directory, and the recompiler and tools/compile_overlays.py it "
        "names must exist.\n  Last compiler output:\n%s%s",
        s.s_consecutive_fails, last, tail.c_str(), end);
    std::fflush(stdout);
}

// Sets the wait before the next run from n, the failures before this one: 1000 ms for 0, 2000 for
// 1, 256000 for 8, and 300000 from 9 on. The shift is used only up to 18, which keeps it far from
// overflow, and the count itself stops at 31.
void failed_run() {
    s.s_fails++;
    const uint32_t n = s.s_consecutive_fails;
    if (n <= 30) s.s_consecutive_fails = n + 1;
    uint64_t delay = 300000;
    if (n == 0)
        delay = 1000;
    else if (n <= 18)
        delay = std::min<uint64_t>(1000ull << n, 300000);
    s.s_retry_not_before_ms = autocompile_now_ms() + delay;
    // Called after the count has been raised, so the third failure is the one that triggers the
    // report.
    report_broken_once();
}

// Runs before the child and its threads start. It also clears the s_publish_stop left by a start
// that failed halfway. The failure count and retry time are not reset, because the backoff spans
// runs.
void reset_run_values() {
    std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
    s.s_publish_parse_fail_run = s.s_publish_load_fail_run = s.s_publish_drops_run = 0;
    s.s_publish_ready_highwater = 0;
    s.s_publish_prepare_count = s.s_publish_prepare_fail = 0;
    s.s_publish_prepare_retry = s.s_publish_prepare_giveup = 0;
    s.s_publish_prepare_total_us = s.s_publish_prepare_max_us = s.s_publish_prepare_last_us = 0;
    s.s_publish_commit_active = 0;
    s.s_publish_input_done = 0;
    s.s_publish_stop = 0;
    s.s_child_line_len = 0;
    s.s_child_line_overflow = 0;
    s.s_out_len = 0;
    // With -1 as the starting value, a run whose exit code was not recorded cannot pass for a
    // success in close_run.
    std::atomic_ref<int>(s.s_exit_code).store(-1);
    s.s_shard_ok = s.s_shard_fail = s.s_shard_skipped = 0;
    s.s_shard_result_seen = 0;
}

// The last "PSX_SHARD_RESULT" line of the tail, when the watch thread saw
// none (its line may have been too long or unterminated).
void parse_shard_result() {
    std::string tail;
    {
        std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
        tail.assign(s.s_out, s.s_out_len);
    }
    const size_t at = tail.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return;
    size_t end = tail.find('\n', at);
    if (end == std::string::npos) end = tail.size();
    const size_t n = std::min<size_t>(end - at, 255);
    uint32_t ok = 0, failed = 0, skipped = 0;
    // If the values cannot be read, s_shard_result_seen stays 0 and close_run treats the run as
    // failed.
    if (!shard_result_values(tail.data() + at, n, &ok, &failed, &skipped)) return;
    s.s_shard_ok = ok;
    s.s_shard_fail = failed;
    s.s_shard_skipped = skipped;
    s.s_shard_result_seen = 1;
}

void commit_one() {
    PublishEntry* e = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
        e = s.s_publish_ready_head;
        if (e == nullptr) return;
        s.s_publish_ready_head = e->next;
        // Without this the tail would point at an entry that is deleted below.
        if (s.s_publish_ready_head == nullptr) s.s_publish_ready_tail = nullptr;
        s.s_publish_ready_count--;
        // Raised under the same lock as the removal, so another thread sees the shard either in
        // the list or as being committed, never as gone.
        s.s_publish_commit_active = 1;
    }
    // Called without the lock, so worker threads can go on meanwhile. The removed entry belongs to
    // this function, which deletes it.
    const int registered = overlay_loader_commit_published(e->prepared);
    delete e;
    {
        std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
        // A shard that registers nothing counts as a load failure, which later keeps close_run
        // from calling the run good.
        if (registered <= 0) s.s_publish_load_fail_run++;
        s.s_publish_commit_active = 0;
        s_sync.s_publish_cv.notify_all();
    }
    s.s_rescans++;
}

// Returns with the state still at done while shards are outstanding, so a later poll tries again.
// With three ready shards and nothing else pending, the third poll commits the last one and closes
// the run.
void close_run() {
    {
        std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
        if (s.s_publish_raw_head || s.s_publish_ready_head || s.s_publish_preparing ||
            s.s_publish_commit_active)
            return;
    }
    // The join must come before the idle state, which allows a new request: assigning to a
    // std::thread that is still joinable ends the program.
    autocompile_join_workers();
    autocompile_close_job();
    if (!s.s_shard_result_seen) parse_shard_result();
    if (s.s_shard_result_seen && s.s_shard_fail != 0) s.s_shard_fail_total += s.s_shard_fail;
    autocompile_store_state(kAutocompileIdle);
    overlay_loader_rescan();
    s.s_rescans++;
    bool clean;
    {
        std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
        clean = s.s_publish_drops_run == 0 && s.s_publish_load_fail_run == 0 &&
                s.s_publish_parse_fail_run == 0;
    }
    // Exit code 0 is not enough: without a result line, or with one dropped shard, the run still
    // counts as a failure and extends the backoff.
    if (s.s_shard_result_seen && s.s_shard_fail == 0 && clean &&
        std::atomic_ref<int>(s.s_exit_code).load() == 0) {
        s.s_consecutive_fails = 0;
        s.s_retry_not_before_ms = 0;
    } else {
        failed_run();
    }
}

std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    // An empty path leaves its variable out instead of passing an empty value.
    if (s.s_cache_dir[0]) env.push_back(std::string("PSX_OVERLAY_CACHE_DIR=") + s.s_cache_dir);
    if (s.s_captures[0]) env.push_back(std::string("PSX_OVERLAY_CAPTURES=") + s.s_captures);
    env.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    env.push_back("PSX_OVERLAY_FLAVOR=0");
    return env;
}

}  // namespace

uint64_t autocompile_now_ms() { return s_clock_ms(); }
void autocompile_set_clock(uint64_t (*clock_ms)()) {
    s_clock_ms = clock_ms ? clock_ms : psx_host_mono_ms;
}

void autocompile_configure_argv(const std::vector<std::string>& argv, const char* cwd) {
    std::string text;
    // The joined text serves the length limit and the configured test; the child is started from
    // the vector. A word such as "my tool.py" therefore stays one argument, whereas
    // autocompile_configure has to split its text.
    for (const std::string& w : argv) text += (text.empty() ? "" : " ") + w;
    configure_text(text, argv, cwd);
}

void autocompile_reset() {
    // Shutdown goes first because the state replaced next is shared with the worker threads. The
    // clock set by autocompile_set_clock survives a reset; the cache paths do not and must be set
    // again.
    autocompile_shutdown();
    s = AutocompileState{};
    host_compiler_probe_reset();
    autocompile_degraded_clear();
}

extern "C" {

void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
    copy_field(s.s_cache_dir, sizeof s.s_cache_dir, cache_dir);
    copy_field(s.s_captures, sizeof s.s_captures, captures);
}

void autocompile_configure(const char* cmd, const char* cwd) {
    const std::string text = cmd ? cmd : "";
    configure_text(text, autocompile_split_words(text.c_str()), cwd);
}

int autocompile_configured(void) { return s.s_cmd[0] != 0; }
// Stays 1 after the child has finished, until a poll has closed the run.
int autocompile_busy(void) { return autocompile_load_state() != kAutocompileIdle; }

// Returns 1 only once the child and both threads have been started. A 0 covers refusals, such as a
// run in progress or a backoff still pending, as well as failed starts.
int autocompile_request(void) {
    if (s.s_cmd[0] == 0 || !s.lock_ready || autocompile_load_state() != kAutocompileIdle) return 0;
    if (s.s_retry_not_before_ms != 0 && autocompile_now_ms() < s.s_retry_not_before_ms) return 0;
    if (!publish_discard_all()) return 0;
    reset_run_values();
    BrantovexV4::GroupChild child;
    const BrantovexV4::GroupSpawn started =
        BrantovexV4::platform_spawn_group(s.argv, s.s_cwd, child_environment(), kChildNice, &child);
    // A missing pipe does not count as a failed run, so the next request may try again at once; a
    // child that cannot be started goes into the backoff.
    if (started == BrantovexV4::GroupSpawn::no_pipe) return 0;
    if (started == BrantovexV4::GroupSpawn::no_child) {
        failed_run();
        return 0;
    }
    s.s_job = child.pid;
    s.s_proc = child.pid;
    // Stored before the threads start, so that it cannot overwrite a state which one of them sets.
    autocompile_store_state(kAutocompileRunning);
    s.s_runs++;
    try {
        s_sync.s_prepare_thread = std::thread(autocompile_publish_main);
    } catch (...) {
        // The group is ended before the wait, which could otherwise block on a compiler still at
        // work. The pipe is closed here because no watch thread has taken it over.
        autocompile_close_job();
        BrantovexV4::platform_wait_child(child.pid);
        ::close(child.out_fd);
        s.s_proc = 0;
        autocompile_store_state(kAutocompileIdle);
        failed_run();
        return 0;
    }
    try {
        s_sync.s_watch_thread = std::thread(autocompile_watch_main, child.out_fd, child.pid);
    } catch (...) {
        autocompile_close_job();
        BrantovexV4::platform_wait_child(child.pid);
        ::close(child.out_fd);
        s.s_proc = 0;
        {
            std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
            // The publish thread is already running at this point. It has to be told to stop and
            // woken before the join below, which would otherwise wait for it indefinitely.
            s.s_publish_stop = 1;
            s_sync.s_publish_cv.notify_all();
        }
        autocompile_join_workers();
        autocompile_store_state(kAutocompileIdle);
        failed_run();
        return 0;
    }
    return 1;
}

void autocompile_poll_main(void) {
    if (!s.lock_ready) return;
    // Committing comes first, so the poll that takes the last shard can also close the run.
    commit_one();
    if (autocompile_load_state() == kAutocompileDone) close_run();
}
}
