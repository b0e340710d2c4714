// Autocapture: the per-frame decision, the writer thread and the hand-over
// of committed captures to the code provider, with the futility back-off.
#include "overlays/overlay_autocapture.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <new>

#include "diagnostics/debug_globals.h"
#include "overlays/overlay_autocapture_internal.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"
#include "platform/host_time.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"

namespace {

// Moves a capture from evidence to hand-over, driven by one tick per host frame. A tick takes the
// first branch that applies: join a finished writer, retry a failed write, offer a waiting
// signature to the provider, or sample the interpreter's counters and perhaps start a capture. The
// snapshot is held in s_autocap_write_job until its commit has been joined; after that only its
// signature travels on, in s_autocap_provider_sig_pending. Of the shared state, the writer thread
// uses just the job and the atomic write state.
constexpr uint64_t kSampleFrames = 120, kSampleMs = 2000;
// Reaching either minimum is enough: 10 dispatches with 150000 instructions still qualify.
constexpr uint64_t kMinDispatches = 128, kMinInsns = 100000;
// A capture is held back only while both limits lie ahead, so whichever passes first opens the
// way.
constexpr uint64_t kSpacingFrames = 300, kSpacingMs = 5000;
// Doubling stops here, which stretches the spacing to 19200 frames or 320000 ms.
constexpr uint32_t kMaxBackoff = 64;

// The values index names[] in overlay_autocapture_gate_name, where kInterval is also the upper
// bound; a new gate has to be added in both places.
enum Gate { kNone, kWriteJoin, kWriteRetry, kProviderPending, kDisabled, kWriteBusy, kInterval };
// The writer sets kDone but never kIdle; going back to idle is left to the main thread, once it
// has joined.
enum WriteState { kIdle = 0, kRunning = 1, kDone = 2 };

struct AutocaptureState {
    int s_autocap_enabled = 0;
    std::atomic<int> s_autocap_write_state{kIdle};
    OverlayCaptureSnapshot* s_autocap_write_job = nullptr;
    // pthread_t has no portable null value, so this flag says whether there is a thread to join.
    bool thread_live = false;
    pthread_t s_autocap_write_thread{};
    int s_autocap_gate_hit = kNone;
    uint64_t s_autocap_last_check = 0, s_autocap_last_check_ms = 0;
    uint64_t s_autocap_last_sample_ms = 0;
    uint64_t s_autocap_last_disp = 0, s_autocap_last_insns = 0;
    uint64_t s_autocap_last_delta = 0, s_autocap_last_insns_delta = 0;
    uint64_t s_autocap_next_ok = 0, s_autocap_next_ok_ms = 0;
    // 0 means that nothing waits, which works because a commit_sig of 0 marks a failed write and
    // is not handed over.
    uint64_t s_autocap_provider_sig_pending = 0;
    uint64_t s_autocap_provider_retry_frame = 0;
    uint32_t s_autocap_provider_attempts = 0;
    // Signature and registered count at the last accepted request. A waiting signature is never 0,
    // so the first request cannot be taken for a futile one.
    uint64_t s_autocap_sig_at_req = 0;
    uint32_t s_autocap_reg_at_req = 0xFFFFFFFFu;
    uint32_t s_autocap_backoff = 1;
    uint32_t s_autocap_futile = 0;
    uint32_t s_autocap_triggers = 0;
};

AutocaptureState s;

// 6 frames per failure, at most 60; a count that wrapped to 0 gives 6.
uint64_t retry_delay(uint32_t failures) {
    if (failures == 0) return 6;
    return failures >= 10 ? 60 : 6ull * failures;
}

// The operands of sizeof have to stay arrays; with pointers only the first few bytes would be
// cleared.
void clear_live_evidence() {
    std::memset(g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, 0,
                sizeof g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap, 0,
                sizeof g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap, 0,
                sizeof g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap, 0,
                sizeof g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap);
}

void* autocap_write_thread_main(void*) {
    capture_writer_thread_setup("overlay-capture-write");
    // Stored before pthread_create, so the new thread is sure to see it.
    OverlayCaptureSnapshot* job = s.s_autocap_write_job;
    job->commit_sig =
        write_and_commit_snapshot(job->page_words, job->page_bits, job->dispatch_bits,
                                  job->segment_bits, job->exec_bits, job->ram, "autocap", job->seq);
    // Comes last: the release pairs with the tick's acquire load, so commit_sig is complete once
    // kDone is seen.
    s.s_autocap_write_state.store(kDone, std::memory_order_release);
    return nullptr;
}

// Starts the writer for the held snapshot; false when no thread could be
// made (the state is idle again).
bool start_writer() {
    // Set before the thread exists. A store after pthread_create could overwrite the kDone of a
    // writer that had already finished, and the tick would then wait for it forever.
    s.s_autocap_write_state.store(kRunning, std::memory_order_release);
    s.thread_live =
        pthread_create(&s.s_autocap_write_thread, nullptr, autocap_write_thread_main, nullptr) == 0;
    if (!s.thread_live) s.s_autocap_write_state.store(kIdle, std::memory_order_release);
    return s.thread_live;
}

// Blocks until the thread ends. A thread may be joined only once, so the flag is cleared and a
// second call does nothing.
void join_writer() {
    if (s.thread_live) pthread_join(s.s_autocap_write_thread, nullptr);
    s.thread_live = false;
}

// Counts before computing the delay: a third failure at frame 1000 puts the retry at frame 1018.
void note_write_failure(OverlayCaptureSnapshot* job, uint64_t frame) {
    job->retry_count++;
    job->retry_frame = frame + retry_delay(job->retry_count);
}

void clear_pending() {
    s.s_autocap_provider_sig_pending = 0;
    s.s_autocap_provider_retry_frame = 0;
    s.s_autocap_provider_attempts = 0;
}

void autocap_provider_request_try(const AutocaptureTickInputs& in) {
    const CodeProvider* p = in.provider;
    if (s.s_autocap_provider_sig_pending == 0 || in.frame < s.s_autocap_provider_retry_frame)
        return;
    // Being busy is not a refusal: no attempt is counted and the next tick asks again.
    if (p->busy && p->busy()) return;
    const uint32_t registered = uint32_t(overlay_loader_registered_count());
    if (s.s_autocap_provider_sig_pending == s.s_autocap_sig_at_req &&
        registered == s.s_autocap_reg_at_req) {
        // Sent already and nothing new came of it: wait longer each time.
        s.s_autocap_futile++;
        // From 1, the first futile capture gives 2 and holds the next one back 600 frames or 10000
        // ms; the sixth gives 64. The limits set here replace the plain spacing that sample() had
        // set.
        if (s.s_autocap_backoff <= kMaxBackoff - 1) s.s_autocap_backoff *= 2;
        s.s_autocap_next_ok = in.frame + uint64_t(s.s_autocap_backoff) * kSpacingFrames;
        s.s_autocap_next_ok_ms = in.now_ms + uint64_t(s.s_autocap_backoff) * kSpacingMs;
        clear_pending();
        return;
    }
    if (p->request && p->request()) {
        s.s_autocap_sig_at_req = s.s_autocap_provider_sig_pending;
        s.s_autocap_reg_at_req = registered;
        s.s_autocap_triggers++;
        s.s_autocap_backoff = 1;
        clear_pending();
        return;
    }
    // A refused signature is kept and offered again after 6, 12, 18 and finally 60 frames, with no
    // limit on the number of tries.
    s.s_autocap_provider_attempts++;
    s.s_autocap_provider_retry_frame = in.frame + retry_delay(s.s_autocap_provider_attempts);
}

// The writer finished: a failed write waits for its retry, a committed one
// is handed over.
void finish_write(const AutocaptureTickInputs& in) {
    join_writer();
    s.s_autocap_write_state.store(kIdle, std::memory_order_release);
    OverlayCaptureSnapshot* job = s.s_autocap_write_job;
    if (!job) return;
    // The job stays held, which is what sends the following ticks into retry_write.
    if (job->commit_sig == 0) {
        note_write_failure(job, in.frame);
        return;
    }
    // Makes the request below due in this same tick.
    s.s_autocap_provider_retry_frame = in.frame;
    s.s_autocap_write_job = nullptr;
    s.s_autocap_provider_sig_pending = job->commit_sig;
    s.s_autocap_provider_attempts = 0;
    autocap_provider_request_try(in);
    // The signature has been copied, so the snapshot can go even if the provider refused and is
    // asked again later.
    capture_snapshot_free(job);
}

// Also called on each tick while the writer is still running, since the job is held then too; the
// state check turns those calls away.
void retry_write(uint64_t frame) {
    OverlayCaptureSnapshot* job = s.s_autocap_write_job;
    if (s.s_autocap_write_state.load(std::memory_order_acquire) != kIdle ||
        frame < job->retry_frame)
        return;
    job->commit_sig = 0;
    if (!start_writer()) note_write_failure(job, frame);
}

void sample(const AutocaptureTickInputs& in) {
    s.s_autocap_last_check = in.frame;
    s.s_autocap_last_check_ms = in.now_ms;
    s.s_autocap_last_sample_ms = in.now_ms;
    s.s_autocap_gate_hit = kNone;
    const uint64_t disp = g_dirty_ram.g_dirty_window_dispatches,
                   insns = g_dirty_ram.g_dirty_ram_insns_run;
    // The readings move on even when a later check returns, so activity does not add up across
    // samples: two samples of 100 dispatches each both stay below 128.
    s.s_autocap_last_delta = disp - s.s_autocap_last_disp;
    s.s_autocap_last_insns_delta = insns - s.s_autocap_last_insns;
    s.s_autocap_last_disp = disp;
    s.s_autocap_last_insns = insns;
    if (s.s_autocap_last_delta < kMinDispatches && s.s_autocap_last_insns_delta < kMinInsns) return;
    if (in.load_in_progress && in.load_in_progress()) return;
    if (in.provider->busy && in.provider->busy()) return;
    if (in.frame < s.s_autocap_next_ok && in.now_ms < s.s_autocap_next_ok_ms) return;
    // Charged before the snapshot is made, so a failed snapshot or thread start also waits out the
    // spacing.
    s.s_autocap_next_ok = in.frame + kSpacingFrames;
    s.s_autocap_next_ok_ms = in.now_ms + kSpacingMs;
    OverlayCaptureSnapshot* job = capture_snapshot_create(0, g_psx_ram_size);
    if (!job) return;
    job->commit_sig = 0;
    s.s_autocap_write_job = job;
    if (start_writer()) {
        // The writer owns frozen copies: a fresh record starts now.
        clear_live_evidence();
        return;
    }
    // Without a thread the snapshot is dropped rather than retried. The live evidence was not
    // cleared, so a later capture can still include it.
    s.s_autocap_write_job = nullptr;
    capture_snapshot_free(job);
}

int load_in_progress() { return cdrom_load_in_progress(); }

}  // namespace

void overlay_autocapture_tick_with(const AutocaptureTickInputs& in) {
    const int state = s.s_autocap_write_state.load(std::memory_order_acquire);
    if (state == kDone) {
        s.s_autocap_gate_hit = kWriteJoin;
        finish_write(in);
    } else if (s.s_autocap_write_job) {
        s.s_autocap_gate_hit = kWriteRetry;
        retry_write(in.frame);
    } else if (s.s_autocap_provider_sig_pending) {
        s.s_autocap_gate_hit = kProviderPending;
        autocap_provider_request_try(in);
    } else if (!s.s_autocap_enabled || !overlay_capture_is_active()) {
        // Tested after the branches for work under way, so switching autocapture off still lets a
        // held job or signature finish.
        s.s_autocap_gate_hit = kDisabled;
    } else if (state != kIdle) {
        s.s_autocap_gate_hit = kWriteBusy;
    } else if (in.frame - s.s_autocap_last_check < kSampleFrames &&
               in.now_ms - s.s_autocap_last_check_ms < kSampleMs) {
        // Passing either 120 frames or 2000 ms ends the wait; at 30 frames a second the time runs
        // out first, after 60 frames.
        s.s_autocap_gate_hit = kInterval;
    } else {
        sample(in);
    }
}

void overlay_autocapture_wait_writer_done_for_test() {
    while (s.s_autocap_write_state.load(std::memory_order_acquire) == kRunning) sched_yield();
}

// The state can be idle while a job waits for its retry, and shutdown returns early then, so the
// job is freed here too. The atomic member rules out plain assignment, hence the rebuild in place.
void overlay_autocapture_reset_for_test() {
    overlay_autocapture_shutdown();
    capture_snapshot_free(s.s_autocap_write_job);
    s.s_autocap_write_job = nullptr;
    s.~AutocaptureState();
    new (&s) AutocaptureState();
}

extern "C" {

void overlay_autocapture_set_enabled(int on) { s.s_autocap_enabled = on != 0; }

void overlay_autocapture_tick(void) {
    overlay_autocapture_tick_with(
        {s_frame_count, psx_host_mono_ms(), code_provider_active(), load_in_progress});
}

// A finished but unjoined writer is not idle and is joined as well. The free has to follow the
// join, because the thread reads the snapshot to its end.
void overlay_autocapture_shutdown(void) {
    if (s.s_autocap_write_state.load(std::memory_order_acquire) == kIdle) return;
    join_writer();
    capture_snapshot_free(s.s_autocap_write_job);
    s.s_autocap_write_job = nullptr;
    s.s_autocap_write_state.store(kIdle, std::memory_order_release);
}

// Waits for a running writer, then passes ownership of the snapshot to the caller, or null if none
// is held. Setting the state to idle keeps the next tick from treating the write as its own.
OverlayCaptureSnapshot* overlay_autocapture_release_write_job(void) {
    join_writer();
    OverlayCaptureSnapshot* job = s.s_autocap_write_job;
    s.s_autocap_write_job = nullptr;
    s.s_autocap_write_state.store(kIdle, std::memory_order_release);
    return job;
}

// The triggers count accepted requests, not captures written, and last_delta is in dispatches.
void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_delta) {
    if (enabled) *enabled = uint32_t(s.s_autocap_enabled);
    if (triggers) *triggers = s.s_autocap_triggers;
    if (last_delta) *last_delta = s.s_autocap_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s.s_autocap_last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
    if (backoff) *backoff = s.s_autocap_backoff;
    if (futile) *futile = s.s_autocap_futile;
}

const char* overlay_autocapture_gate_name(void) {
    static const char* const names[] = {"none",     "write-join", "write-retry", "provider-pending",
                                        "disabled", "write-busy", "interval"};
    const int g = s.s_autocap_gate_hit;
    return g >= 0 && g <= kInterval ? names[g] : "none";
}

// 0 also stands for no sample yet and for a clock reading behind the last sample.
uint64_t overlay_autocapture_ms_since_sample(void) {
    const uint64_t now = psx_host_mono_ms();
    if (s.s_autocap_last_sample_ms == 0 || now < s.s_autocap_last_sample_ms) return 0;
    return now - s.s_autocap_last_sample_ms;
}

// The job counts as pending while it is being written as well as between retries.
void overlay_autocapture_get_gates(int* active, int* write_state, int* job_pending,
                                   uint32_t* job_retries, int* provider_pending,
                                   uint32_t* provider_attempts) {
    const OverlayCaptureSnapshot* job = s.s_autocap_write_job;
    if (active) *active = overlay_capture_is_active();
    if (write_state) *write_state = s.s_autocap_write_state.load(std::memory_order_acquire);
    if (job_pending) *job_pending = job != nullptr;
    if (job_retries) *job_retries = job ? job->retry_count : 0;
    if (provider_pending) *provider_pending = s.s_autocap_provider_sig_pending != 0;
    if (provider_attempts) *provider_attempts = s.s_autocap_provider_attempts;
}

}  // extern "C"
