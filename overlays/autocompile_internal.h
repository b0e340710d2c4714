// What the files of background compilation share: the one state record,
// its lock and threads, and the steps one file hands to another.
#ifndef BRANTOVEX_OVERLAYS_AUTOCOMPILE_INTERNAL_H
#define BRANTOVEX_OVERLAYS_AUTOCOMPILE_INTERNAL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "overlays/autocompile.h"
#include "overlays/overlay_publish.h"

constexpr size_t kAutocompileCmdMax = 8191;
constexpr size_t kAutocompileOutBytes = 8192;
constexpr size_t kAutocompileLineBytes = 1024;
constexpr size_t kAutocompilePathMax = 767;

enum { kAutocompileIdle = 0, kAutocompileRunning = 1, kAutocompileDone = 2 };

struct PublishEntry {
    PublishEntry* next;
    OverlayPreparedPublication* prepared;
    char path[kAutocompilePathMax + 1];
};

struct AutocompileState {
    // Configuration.
    char s_cmd[kAutocompileCmdMax + 1];
    std::vector<std::string> argv;  // the words of s_cmd
    char s_cwd[512];
    char s_cache_dir[512];
    char s_captures[512];
    // Run state; s_state and s_exit_code move by atomic operations only.
    int s_state;
    int s_job;   // process group of the run (ended on close), 0 none
    int s_proc;  // the child, 0 once the watch thread is finished with it
    int s_exit_code = -1;
    // Under s_out_lock.
    int lock_ready;
    char s_out[kAutocompileOutBytes];
    size_t s_out_len;
    char s_child_line[kAutocompileLineBytes];
    size_t s_child_line_len;
    int s_child_line_overflow;
    PublishEntry *s_publish_raw_head, *s_publish_raw_tail;
    PublishEntry *s_publish_ready_head, *s_publish_ready_tail;
    uint32_t s_publish_ready_count, s_publish_preparing, s_publish_commit_active;
    int s_publish_stop, s_publish_input_done;
    uint32_t s_publish_prepare_count, s_publish_prepare_fail, s_publish_prepare_retry,
        s_publish_prepare_giveup;
    uint64_t s_publish_prepare_total_us, s_publish_prepare_max_us, s_publish_prepare_last_us;
    uint32_t s_publish_ready_highwater;
    uint32_t s_publish_parse_fail_run, s_publish_load_fail_run, s_publish_drops_run;
    // Result of the run and history.
    uint32_t s_shard_ok, s_shard_fail, s_shard_skipped;
    int s_shard_result_seen;
    uint32_t s_shard_fail_total;
    uint32_t s_runs, s_fails, s_rescans, s_consecutive_fails;
    uint64_t s_retry_not_before_ms;
    int s_reported_broken;
};

struct AutocompileSync {
    std::mutex s_out_lock;
    std::condition_variable s_publish_cv;
    std::thread s_prepare_thread, s_watch_thread;
};

AutocompileState& autocompile_state();
AutocompileSync& autocompile_sync();

inline int autocompile_load_state() {
    return std::atomic_ref<int>(autocompile_state().s_state).load();
}
inline void autocompile_store_state(int v) {
    std::atomic_ref<int>(autocompile_state().s_state).store(v);
}

// Milliseconds of the tick source (monotonic; tests may set their own).
uint64_t autocompile_now_ms();
void autocompile_set_clock(uint64_t (*clock_ms)());
// Records the degraded reason while none is recorded (the reason has an
// object of its own: the crash report reads it without the rest).
void autocompile_set_degraded(const char* format, ...) __attribute__((format(printf, 1, 2)));
void autocompile_degraded_clear();

// "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" with only blanks, tabs,
// carriage returns and name=digits tokens after it.
bool shard_result_values(const char* line, size_t length, uint32_t* ok, uint32_t* failed,
                         uint32_t* skipped);
// The watch thread's work on one piece of output (lock held).
void autocompile_take_output(const char* bytes, size_t n);
void autocompile_watch_main(int fd, int pid);
void autocompile_publish_main();
void autocompile_join_workers();
// Closing the job ends whatever the child left running.
void autocompile_close_job();
// Drops every queued and prepared shard; false while one is being prepared
// or committed.
bool publish_discard_all();
// Escapes into out (capacity cap), taking input until the output has
// reached cap - 8; always terminated.
void json_escape_into(char* out, size_t cap, const char* in, size_t length);

// Back to a never-configured module (tests): ends any run first.
void autocompile_reset();

#endif
