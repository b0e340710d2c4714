// The background job record, its worker and the end-of-job table.
#include "launcher/launcher_job.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_sidecars.h"
#include "platform/crash_signals.h"

namespace {

// The one record, reused by every job. The UI thread fills it before the worker starts; the worker
// then writes output, error and result without the lock, and the poll reads those only after it
// has seen done set. A non-null owner means a job whose end has not been collected.
struct PrepJob {
    LauncherModel* owner;
    char input[512];
    char output[512];
    char error[256];
    char status[256];
    char extra[512];
    // -1 until the host reports; a negative value is not copied from here to the model.
    float progress;
    int kind;
    int mode;
    int result;
    std::atomic<int> done;
    int updated;
    // The host callbacks, copied at the start so the worker never reads the
    // model.
    decltype(TarvoLauncherCConfig::generate) generate;
    decltype(TarvoLauncherCConfig::prepare_disc) prepare_disc;
    decltype(TarvoLauncherCConfig::rebuild) rebuild;
    decltype(TarvoLauncherCConfig::ensure_toolchain) ensure_toolchain;
    decltype(TarvoLauncherCConfig::pgo_optimize) pgo_optimize;
    decltype(TarvoLauncherCConfig::fmv_timing_optimize) fmv_timing_optimize;
    decltype(TarvoLauncherCConfig::bios_prepare) bios_prepare;
};

PrepJob g_prep_job;
// Guards progress, status and updated, and the poll's reading of the record.
std::mutex g_prep_lock;
// The worker stays joinable; at exit it is waited for, so the host's job
// never writes files while the program ends (a joinable std::thread destroyed
// would end the program).
struct PrepThread {
    std::thread thread;
    void join() {
        if (thread.joinable()) thread.join();
    }
    ~PrepThread() { join(); }
};
// Defined after the record and the lock, so at exit it is destroyed first, and its wait ends while
// the worker can still use both.
PrepThread g_prep_thread;
bool g_fail_next_start = false;

// The host's BIOS preparation reports a double through untyped pointers;
// forwarded so the record sees the same value as from every other job.
void bios_prepare_progress_cb(const void* job, double fraction, const void* text) {
    prep_progress_cb(const_cast<void*>(job), float(fraction), static_cast<const char*>(text));
}

// Non-zero is success. A kind whose callback is missing puts its own text in error and returns 0,
// so it ends as an ordinary failed job with that text. The literal sizes 512 and 256 must match
// the record's output and error arrays.
int run_callback(PrepJob* j) {
    const bool has_owner = j->owner != nullptr;
    switch (j->kind) {
        case kPrepJobRebuild:
            if (has_owner && j->rebuild)
                return j->rebuild(j->input, j->output, 512, j->error, 256, prep_progress_cb, j);
            lm_copy_text(j->error, 256, "No rebuild callback.");
            return 0;
        case kPrepJobToolchain:
            if (has_owner && j->ensure_toolchain)
                return j->ensure_toolchain(j->mode, j->extra[0] ? j->extra : nullptr, j->error, 256,
                                           prep_progress_cb, j);
            lm_copy_text(j->error, 256, "No toolchain ensure callback.");
            return 0;
        case kPrepJobPgo:
            if (has_owner && j->pgo_optimize)
                return j->pgo_optimize(j->input, j->output, 512, j->error, 256, prep_progress_cb,
                                       j);
            lm_copy_text(j->error, 256, "No PGO optimize callback.");
            return 0;
        case kPrepJobFmvTiming:
            if (has_owner && j->fmv_timing_optimize)
                return j->fmv_timing_optimize(j->input, j->output, 512, j->error, 256,
                                              prep_progress_cb, j);
            lm_copy_text(j->error, 256, "No FMV timing optimize callback.");
            return 0;
        case kPrepJobBios:
            if (has_owner && j->bios_prepare)
                return j->bios_prepare(j->input, j->error, 256, bios_prepare_progress_cb, j);
            lm_copy_text(j->error, 256, "No BIOS prepare callback.");
            return 0;
        default:
            // generate wins when the host gives both. prepare_disc takes no progress callback, so
            // the job's progress stays at -1 to its end.
            if (has_owner && j->generate)
                return j->generate(j->input, j->output, 512, j->error, 256, prep_progress_cb, j);
            if (has_owner && j->prepare_disc)
                return j->prepare_disc(j->input, j->output, 512, j->error, 256);
            lm_copy_text(j->error, 256, "No prepare callback.");
            return 0;
    }
}

void prep_thread_main(PrepJob* j) {
    psx_block_termination_signals();
    j->output[0] = 0;
    j->error[0] = 0;
    j->result = 0;
    const int ok = run_callback(j);
    j->result = ok != 0;
    // The host calls for these two kinds have no output buffer, so a fixed word marks their
    // success.
    if (ok && (j->kind == kPrepJobToolchain || j->kind == kPrepJobBios))
        lm_copy_text(j->output, 512, "ok");
    // Must stay the last write: the release store pairs with the poll's acquire load, which makes
    // output, error and result visible to the UI thread.
    j->done.store(1, std::memory_order_release);
}

// The return flag is cleared in either case, so it brings the wizard back for one job only;
// setup_required does so each time.
void reopen_wizard(LauncherModel* m) {
    if (m->bios_return_to_setup || m->host.setup_required) {
        m->setup_wizard_open = 1;
        m->toolchain_step = 1;
    }
    m->bios_return_to_setup = 0;
}

void job_failed(LauncherModel* m, const char* error, const char* fallback) {
    lm_copy_text(m->job_status, sizeof m->job_status, "");
    lm_copy_text(m->job_message, sizeof m->job_message, lm_text_or(error, fallback));
}

// Kinds 1, 3 and 4: the built executable is started after the launcher.
void build_finished(LauncherModel* m, bool ok, const char* output, const char* error,
                    const char* note, const char* done_text, const char* restart_text,
                    const char* fail_text) {
    if (!ok) {
        launcher_model_bios_revert_trial(m);
        job_failed(m, error, fail_text);
        reopen_wizard(m);
        return;
    }
    lm_copy_text(m->relaunch_exe, sizeof m->relaunch_exe, output);
    launcher_model_bios_commit_trial(m);
    m->bios_return_to_setup = 0;
    lm_persist_setup_sidecars(m);
    m->sources_generated = 1;
    lm_copy_text(m->job_status, sizeof m->job_status, lm_text_or(note, done_text));
    m->job_message[0] = 0;
    if (m->host.relaunch_after_build) {
        lm_copy_text(m->job_status, sizeof m->job_status, restart_text);
        m->action = 3;
    }
}

void finish_job(LauncherModel* m, int kind, bool result, const char* output, const char* error) {
    // A build or disc job must also name its result: kind 1 returning 1 with an empty output is
    // not ok and ends as "Rebuild failed." unless the host left an error. The two kinds without an
    // output path are judged by the result alone.
    const bool ok = result && (kind == kPrepJobToolchain || kind == kPrepJobBios || output[0]);
    switch (kind) {
        case kPrepJobRebuild:
            build_finished(m, ok, output, error, m->host.rebuild_exit_note, "Build complete.",
                           "Build complete \u2014 restarting\u2026", "Rebuild failed.");
            return;
        case kPrepJobPgo:
            build_finished(m, ok, output, error, m->host.pgo_exit_note, "FMV optimize complete.",
                           "FMV optimize complete \u2014 restarting\u2026", "FMV optimize failed.");
            return;
        case kPrepJobFmvTiming:
            build_finished(m, ok, output, error, m->host.fmv_exit_note, "FMV timing applied.",
                           "FMV timing applied \u2014 restarting\u2026",
                           "FMV timing apply failed.");
            return;
        case kPrepJobToolchain:
            m->job_title[0] = 0;
            // Unlike the other kinds, a failure here touches neither the BIOS trial nor the
            // wizard.
            if (!ok) {
                job_failed(m, error, "Toolchain install failed.");
                return;
            }
            m->toolchain_keep_current = 0;
            m->toolchain_is_ready = 1;
            m->toolchain_update_pending = 0;
            m->toolchain_step = 1;
            lm_copy_text(m->job_status, sizeof m->job_status,
                         "Build tools ready \u2014 continue with BIOS and disc.");
            m->job_message[0] = 0;
            return;
        case kPrepJobBios:
            m->job_title[0] = 0;
            if (!ok) {
                launcher_model_bios_revert_trial(m);
                job_failed(m, error, "BIOS prepare failed.");
            } else {
                launcher_model_bios_commit_trial(m);
                launcher_model_refresh_bios_status(m);
                m->job_message[0] = 0;
                lm_copy_text(m->job_status, sizeof m->job_status,
                             lm_text_or(m->host.bios_prepare_done, "BIOS ready."));
            }
            reopen_wizard(m);
            return;
        default:
            if (!ok) {
                launcher_model_bios_revert_trial(m);
                job_failed(m, error, "Disc prepare failed.");
                reopen_wizard(m);
                return;
            }
            // Comes before the chained build, which takes rom_path as its input.
            launcher_model_set_rom(m, output);
            m->job_message[0] = 0;
            // Preparation and build form one chain: the BIOS trial stays open here and is
            // committed or reverted by build_finished when the second job ends. sources_generated
            // is likewise left to it.
            if (m->host.build_after_generate && m->host.rebuild) {
                lm_copy_text(
                    m->job_status, sizeof m->job_status,
                    lm_text_or(m->host.generate_done, "Sources ready \u2014 starting build\u2026"));
                launcher_model_begin_rebuild_locked(m);
                return;
            }
            launcher_model_bios_commit_trial(m);
            m->bios_return_to_setup = 0;
            m->sources_generated = 1;
            lm_copy_text(m->job_status, sizeof m->job_status,
                         lm_text_or(m->host.generate_done, "Disc ready."));
            return;
    }
}

}  // namespace

// Called by the host on the worker thread while the UI thread polls. Null or empty text keeps the
// previous status, so a host may report the fraction alone.
void prep_progress_cb(void* job, float progress, const char* text) {
    if (!job) return;
    PrepJob* j = static_cast<PrepJob*>(job);
    std::lock_guard<std::mutex> lock(g_prep_lock);
    j->progress = progress;
    if (text && *text) lm_copy_text(j->status, sizeof j->status, text);
    j->updated = 1;
}

// Must be called without g_prep_lock held, since it takes the lock itself and a std::mutex is not
// recursive. The model's job fields are set before the thread is made; job_running and the status
// are taken back if that fails.
bool launcher_prep_job_start(LauncherModel* m, int kind, const char* input, int mode,
                             const char* extra, const char* title, const char* status) {
    // The previous worker has ended: its record was consumed by the poll.
    g_prep_thread.join();
    PrepJob& j = g_prep_job;
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        j.owner = m;
        lm_copy_text(j.input, sizeof j.input, input);
        j.output[0] = j.error[0] = j.status[0] = j.extra[0] = 0;
        if (kind == kPrepJobToolchain) lm_copy_text(j.extra, sizeof j.extra, extra);
        j.progress = -1.0f;
        j.kind = kind;
        j.mode = kind == kPrepJobToolchain ? mode : 0;
        j.result = 0;
        // Relaxed is enough: no worker is running, and creating the thread orders this store
        // before everything the new one does.
        j.done.store(0, std::memory_order_relaxed);
        j.updated = 0;
        j.generate = m->host.generate;
        j.prepare_disc = m->host.prepare_disc;
        j.rebuild = m->host.rebuild;
        j.ensure_toolchain = m->host.ensure_toolchain;
        j.pgo_optimize = m->host.pgo_optimize;
        j.fmv_timing_optimize = m->host.fmv_timing_optimize;
        j.bios_prepare = m->host.bios_prepare;
    }
    m->job_running = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->job_message[0] = 0;
    if (title) lm_copy_text(m->job_title, sizeof m->job_title, title);
    lm_copy_text(m->job_status, sizeof m->job_status, status);
    try {
        if (g_fail_next_start) {
            g_fail_next_start = false;
            // The same exception type std::thread raises when no thread can be made, so a test
            // goes through the real failure path.
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        // Assigning to a std::thread that is still joinable ends the program; the join at the top
        // rules that out.
        g_prep_thread.thread = std::thread(prep_thread_main, &j);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        j.owner = nullptr;
        m->job_running = 0;
        m->job_status[0] = 0;
        lm_copy_text(m->job_message, sizeof m->job_message, "Failed to start prepare thread.");
        return false;
    }
    return true;
}

// Despite the suffix, g_prep_lock must be free here, because the start takes it.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    launcher_prep_job_start(m, kPrepJobRebuild, m->rom_path, 0, nullptr, nullptr,
                            lm_text_or(m->host.rebuild_progress, "Building game\u2026"));
}

// Copies pending progress first, then, once done is set, takes the result out of the record and
// lets finish_job act on it outside the lock.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    // One step per call, so a turn takes about 50 polls (50 x 0.02 = 1).
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
    char output[512];
    char error[256];
    int kind = 0;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        PrepJob& j = g_prep_job;
        if (j.owner != m) return;
        if (j.updated) {
            if (j.progress >= 0.0f) m->job_progress = j.progress;
            if (j.status[0]) lm_copy_text(m->job_status, sizeof m->job_status, j.status);
            j.updated = 0;
        }
        if (!j.done.load(std::memory_order_acquire)) return;
        kind = j.kind;
        result = j.result;
        // Local copies, because finish_job may start the next job, which clears and refills the
        // record.
        lm_copy_text(output, sizeof output, j.output);
        lm_copy_text(error, sizeof error, j.error);
        j.owner = nullptr;
    }
    // Cleared before finish_job: a chained build sets job_running to 1 again, and clearing it
    // afterwards would stop the poll from ever collecting that build.
    m->job_running = 0;
    m->job_progress = -1.0f;
    finish_job(m, kind, result != 0, output, error);
}

// Joining again does nothing, and done and owner are left as they are, so a later poll still
// finishes the job.
void launcher_prep_job_wait() { g_prep_thread.join(); }

void launcher_prep_job_fail_next_start_for_test() { g_fail_next_start = true; }
