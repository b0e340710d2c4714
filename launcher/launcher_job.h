// The launcher's one background job: a host callback that takes minutes
// (disc preparation or code generation, rebuild, tool chain, movie
// optimisations, BIOS preparation) runs on a worker thread while the window
// stays responsive; the per-frame poll turns its end into the model's next
// state. Starters and poll run on the UI thread.
#pragma once

struct LauncherModel;

// Kinds of job.
enum : int {
    kPrepJobDisc = 0,
    kPrepJobRebuild = 1,
    kPrepJobToolchain = 2,
    kPrepJobPgo = 3,
    kPrepJobFmvTiming = 4,
    kPrepJobBios = 5,
};

// Starts a job for `model` (the caller has checked `job_running`): fills the
// record, sets the model's job fields, and starts the worker. A null `title`
// keeps `job_title`. `mode` and `extra` serve the tool chain only. False, with
// "Failed to start prepare thread.", when no thread could be made.
bool launcher_prep_job_start(LauncherModel* model, int kind, const char* input, int mode,
                             const char* extra, const char* title, const char* status);
// Kind 1 on `rom_path`; `job_title` kept (its callers check `job_running`).
void launcher_model_begin_rebuild_locked(LauncherModel* model);
// Once per frame while a job may run: spinner, progress, status, and the end
// of a finished job.
void launcher_model_poll_prepare_disc(LauncherModel* model);
// Waits until the running worker (if any) has ended, so no host job still
// writes files when the launcher closes. The job's end is left to the poll.
void launcher_prep_job_wait();

// The progress callback handed to the host; `job` is the record.
void prep_progress_cb(void* job, float progress, const char* text);

// Tests: the next start fails as if no thread could be made.
void launcher_prep_job_fail_next_start_for_test();
