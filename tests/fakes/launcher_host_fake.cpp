/*
 * Plays the launcher's host with callbacks that log their arguments and answer from one global
 * record. The fill functions put these callbacks into a launcher config. Jobs go through a common
 * runner that logs the call, reports progress, may stop at a gate and then copies out the reply.
 * The gate lets a test wait until a job is parked, look at the launcher in that state and release
 * it. Its lock covers the gate alone, so replies are to be set before a job starts.
 */
#include "fakes/launcher_host_fake.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

LauncherHostFake g_launcher_host_fake;

namespace {

// Meeting point of the test and the job's thread. The lock guards the three fields below it, and
// the one condition variable serves both directions: a job arriving and a job being released.
struct JobGate {
    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;
    int waiting = 0;
    int released = 0;
};
JobGate g_gate;

// A held job waits here after its progress report.
void pass_gate() {
    std::unique_lock<std::mutex> lock(g_gate.lock);
    // Without a hold, jobs pass without touching the counts.
    if (!g_gate.hold) return;
    ++g_gate.waiting;
    // Wakes a test blocked in launcher_host_fake_wait_until_held.
    g_gate.changed.notify_all();
    g_gate.changed.wait(lock, [] { return g_gate.released > 0; });
    // Uses up one release, so with two jobs parked a single release lets one of them go on.
    --g_gate.released;
    --g_gate.waiting;
}

}  // namespace

// The waiting count is left alone because a parked job takes itself off it. Clearing hold does not
// wake such a job, so release parked jobs before resetting.
void launcher_host_fake_reset() {
    g_launcher_host_fake = LauncherHostFake{};
    std::lock_guard<std::mutex> lock(g_gate.lock);
    g_gate.hold = false;
    g_gate.released = 0;
}

// Affects jobs that reach the gate from now on. Those already parked still need a release each.
void launcher_host_fake_hold_jobs(bool hold) {
    std::lock_guard<std::mutex> lock(g_gate.lock);
    g_gate.hold = hold;
}

void launcher_host_fake_release_job() {
    std::lock_guard<std::mutex> lock(g_gate.lock);
    // A release is kept until used: given before a held job arrives, it lets that job straight
    // through.
    ++g_gate.released;
    // Notifies all because a waiting test shares this condition variable, and waking it alone
    // would leave the job parked.
    g_gate.changed.notify_all();
}

bool launcher_host_fake_wait_until_held() {
    std::unique_lock<std::mutex> lock(g_gate.lock);
    // Returns at once if a job is already parked. The limit turns a job that never arrives into a
    // false answer instead of a hung test.
    return g_gate.changed.wait_for(lock, std::chrono::seconds(5),
                                   [] { return g_gate.waiting > 0; });
}

namespace {

void put(char* buf, size_t size, const std::string& text) {
    if (!buf || !size) return;
    // Leaves room for the terminator: "abcdef" into a buffer of 4 becomes "abc".
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(buf, text.data(), n);
    buf[n] = 0;
}

int run_job(const char* name, const char* in, char* out, size_t out_size, char* err,
            size_t err_size, TarvoLauncherCProgressFn progress, void* user) {
    LauncherHostFake& f = g_launcher_host_fake;
    f.job_calls.push_back(std::string(name) + ":" + (in ? in : ""));
    // Copied before the gate, so a reply changed while the job is parked does not affect this run.
    const LauncherFakeJobReply reply = f.jobs[name];
    if (progress && f.report_progress)
        progress(user, float(f.progress_fraction),
                 f.progress_text.empty() ? name : f.progress_text.c_str());
    // Comes after the progress report and before any output, so a parked job has shown its
    // progress but delivered nothing.
    pass_gate();
    // Only one buffer is written: the output on a nonzero result, the error text on zero.
    if (reply.result)
        put(out, out_size, reply.output);
    else
        put(err, err_size, reply.error);
    return reply.result;
}

int fake_generate(const char* in, char* out, size_t out_size, char* err, size_t err_size,
                  TarvoLauncherCProgressFn progress, void* user) {
    return run_job("generate", in, out, out_size, err, err_size, progress, user);
}
int fake_rebuild(const char* in, char* out, size_t out_size, char* err, size_t err_size,
                 TarvoLauncherCProgressFn progress, void* user) {
    return run_job("rebuild", in, out, out_size, err, err_size, progress, user);
}
int fake_pgo(const char* in, char* out, size_t out_size, char* err, size_t err_size,
             TarvoLauncherCProgressFn progress, void* user) {
    return run_job("pgo", in, out, out_size, err, err_size, progress, user);
}
int fake_prepare_disc(const char* in, char* out, size_t out_size, char* err, size_t err_size) {
    return run_job("prepare_disc", in, out, out_size, err, err_size, nullptr, nullptr);
}
int fake_bios_prepare(const char* path, char* err, size_t err_size,
                      void (*progress)(const void*, double, const void*), void* user) {
    const LauncherHostFake& f = g_launcher_host_fake;
    // This callback takes a double and untyped pointers, so it cannot be passed on to run_job.
    // Progress is reported here, and run_job gets null so that it does not report again.
    if (progress && f.report_progress)
        progress(user, f.progress_fraction,
                 f.progress_text.empty() ? "bios_prepare" : f.progress_text.c_str());
    return run_job("bios_prepare", path, nullptr, 0, err, err_size, nullptr, nullptr);
}
int fake_ensure_toolchain(int mode, const char* archive, char* err, size_t err_size,
                          TarvoLauncherCProgressFn progress, void* user) {
    // Mode 2 with archive "a.zip" is logged as "ensure_toolchain:2,a.zip".
    const std::string in = std::to_string(mode) + "," + (archive ? archive : "");
    return run_job("ensure_toolchain", in.c_str(), nullptr, 0, err, err_size, progress, user);
}
int fake_toolchain_ready() { return g_launcher_host_fake.toolchain_ready; }
int fake_toolchain_update(char* local, size_t local_size, char* remote, size_t remote_size) {
    const LauncherHostFake& f = g_launcher_host_fake;
    // With no update on offer, both version buffers stay as the caller left them.
    if (!f.toolchain_update) return 0;
    put(local, local_size, f.toolchain_local);
    put(remote, remote_size, f.toolchain_remote);
    return 1;
}
const char* fake_toolchain_repair_note() { return g_launcher_host_fake.toolchain_repair_note; }
int fake_persist_setup(void*, const char* disc, const char* bios) {
    g_launcher_host_fake.persist_calls.push_back(std::string("setup:") + (disc ? disc : "") + "|" +
                                                 (bios ? bios : ""));
    return g_launcher_host_fake.persist_result;
}
int fake_persist_discs(void*, const char* const* discs, int count, const char* bios) {
    std::string call = "discs:";
    // A null disc keeps its place in the list: discs "a", null and BIOS "b" are logged as
    // "discs:a,|b".
    for (int i = 0; i < count; ++i) call += std::string(i ? "," : "") + (discs[i] ? discs[i] : "");
    g_launcher_host_fake.persist_calls.push_back(call + "|" + (bios ? bios : ""));
    return g_launcher_host_fake.persist_result;
}

// The config receives pointers to these tables, so they have static lifetime. Their lengths are
// repeated as counts in launcher_host_fake_fill_psx and must change together with them.
const char* const kRendererLabels[] = {"Software", "OpenGL (Recommended)"};
const char* const kShortcutLabels[] = {"Rewind", "Save states", "Fast-forward",
                                       "Fast-forward toggle"};
const char* const kLanguages[] = {"English"};
const char* const kIrLabels[] = {"1x (240 lines)", "2x (480 lines)", "4x (960 lines)"};
// Pairs with kIrLabels by index, so both need the same order.
const int32_t kIrValues[] = {240, 480, 960};

}  // namespace

int launcher_fake_disc_verify(const char* path, TarvoLauncherCDiscVerify* out) {
    LauncherHostFake& f = g_launcher_host_fake;
    f.disc_calls.push_back(path ? path : "");
    const auto it = f.disc_by_path.find(path ? path : "");
    // A path without an entry of its own gets the default reply. A null path is logged and looked
    // up as the empty string.
    const LauncherFakeDiscReply& reply = it != f.disc_by_path.end() ? it->second : f.disc_default;
    if (out) *out = reply.record;
    return reply.result;
}

int launcher_fake_bios_verify(const char* path, TarvoLauncherCBiosVerify* out) {
    g_launcher_host_fake.bios_calls.push_back(path ? path : "");
    if (out) *out = g_launcher_host_fake.bios_record;
    return g_launcher_host_fake.bios_result;
}

int launcher_fake_memcard_inspect(const char* path, TarvoLauncherCMemcard* out) {
    g_launcher_host_fake.memcard_calls.push_back(path ? path : "");
    if (out) *out = g_launcher_host_fake.memcard_record;
    return g_launcher_host_fake.memcard_result;
}

int launcher_fake_tpak_inspect(const char* rom, const char* save, void* out) {
    LauncherHostFake& f = g_launcher_host_fake;
    // A null save is written as "(null)" so that a test can tell it from an empty path.
    f.tpak_calls.push_back(std::string(rom ? rom : "") + "|" + (save ? save : "(null)"));
    // The untyped out must have room for a whole tpak_record.
    if (out) memcpy(out, &f.tpak_record, sizeof f.tpak_record);
    return f.tpak_result;
}

// Sets just the fields named here and leaves others as they were, so the caller starts from an
// initialised config. The title is kept as a pointer and must outlive the config's use.
void launcher_host_fake_fill_psx(TarvoLauncherCConfig* c, const char* title) {
    c->title = title;
    c->console_name = "PLAYSTATION";
    c->console_id = "psx";
    c->media_noun = "Disc";
    c->max_players = 8;
    c->player_sources_offered = 1;
    c->window_size_offered = 1;
    c->renderer_offered = 1;
    c->internal_resolution_offered = 1;
    c->anti_aliasing_offered = 1;
    c->texture_filter_offered = 1;
    c->screen_kind_offered = 1;
    c->spu_hq_offered = 1;
    c->deadzone_offered = 1;
    c->rewind_offered = 1;
    c->vsync_offered = 1;
    c->fmv_filter_offered = 1;
    c->scanlines_offered = 1;
    c->bios_offered = 1;
    c->pad_modes_offered = 1;
    c->default_pad_mode = 1;
    c->perspective_offered = 1;
    c->config_ini_path = "config.ini";
    c->keybinds_ini_path = "keybinds.ini";
    c->language_labels = kLanguages;
    c->language_count = 1;
    c->renderer_labels = kRendererLabels;
    c->renderer_count = 2;
    c->internal_resolution_labels = kIrLabels;
    c->internal_resolution_values = kIrValues;
    c->internal_resolution_count = 3;
    c->shortcuts_offered = 1;
    c->shortcut_labels = kShortcutLabels;
    c->shortcut_count = 4;
    c->disc_verify = launcher_fake_disc_verify;
    c->memcard_inspect = launcher_fake_memcard_inspect;
    c->bios_verify = launcher_fake_bios_verify;
    c->prepare_disc = fake_prepare_disc;
    c->bios_prepare = fake_bios_prepare;
    c->bios_prepare_title = "Prepare this BIOS";
    c->bios_prepare_button = "Prepare BIOS";
    c->netplay_enabled = 0;
    c->netplay = nullptr;
}

// Adds the setup, build and toolchain callbacks to a config. It touches none of the fields
// launcher_host_fake_fill_psx sets, so the two can be combined in either order.
void launcher_host_fake_fill_codegen(TarvoLauncherCConfig* c, const TarvoLauncherCDisc* discs,
                                     int disc_count) {
    c->setup_offered = 1;
    c->generate_offered = 1;
    c->generate = fake_generate;
    c->rebuild = fake_rebuild;
    c->pgo_optimize = fake_pgo;
    c->build_after_generate = 1;
    c->relaunch_after_build = 1;
    c->toolchain_offered = 1;
    c->toolchain_ready = fake_toolchain_ready;
    c->ensure_toolchain = fake_ensure_toolchain;
    c->toolchain_update_available = fake_toolchain_update;
    c->toolchain_repair_note = fake_toolchain_repair_note;
    c->persist_setup = fake_persist_setup;
    // A single disc leaves the list and persist_discs unset here. The array is not copied, so it
    // must live as long as the config uses it.
    if (discs && disc_count > 1) {
        c->discs = discs;
        c->disc_count = disc_count;
        c->persist_discs = fake_persist_discs;
    }
}
