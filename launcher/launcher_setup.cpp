// Setup gates and the starters of the code-generation jobs.
#include "launcher/launcher_setup.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_job.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_sidecars.h"

namespace {

// A model without a profile counts as not being a disc title, so the gates then take their
// cartridge branch.
bool disc_media(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }
// Both parts are needed: the path alone can be filled while rom_selected is still off.
bool media_chosen(const LauncherModel* m) { return m->rom_selected && m->rom_path[0]; }
// The shown label doubles as the flag: the gates compare it with "--", so changing that
// placeholder where the label is set would let media of unknown size through.
bool size_unknown(const LauncherModel* m) { return strcmp(m->rom_size_label, "--") == 0; }
// Verdicts 1 and 2 both pass for setup and launch. Netplay is stricter and takes 1 alone, see
// launcher_model_netplay_disc_ok.
bool verdict_accepted(const LauncherModel* m) {
    return m->disc_verdict.verdict == 1 || m->disc_verdict.verdict == 2;
}
// A count of 0 or 1 passes without asking the model, so single-disc titles are never held up here.
// With a count of 3, two ready discs still answer false.
bool every_disc_ready(const LauncherModel* m) {
    return m->host.disc_count <= 1 || launcher_model_discs_ready_count(m) >= m->host.disc_count;
}
// Either host callback is enough: a host may offer generation, disc preparation or both.
bool has_generation(const LauncherModel* m) { return m->host.generate || m->host.prepare_disc; }

// The movie optimisations: kinds 3 and 4 share everything but their texts.
struct OptimizeJob {
    int kind;
    const char* empty_path_text;
    const char* title;
    const char* status;
};

// Shared end of both confirmation dialogs. A running job or a callback the host lacks returns
// before the flag is touched, so the question stays open. Past that point the dialog closes,
// whether a job starts or only the message about the empty path is shown.
void optimize_accept(LauncherModel* m, uint8_t* confirm, bool offered, const OptimizeJob& job,
                     const char* host_status) {
    if (!m || m->job_running || !offered) return;
    *confirm = 0;
    if (!m->rom_path[0]) {
        lm_copy_text(m->job_message, sizeof m->job_message, job.empty_path_text);
        return;
    }
    launcher_prep_job_start(m, job.kind, m->rom_path, 0, nullptr, job.title,
                            lm_text_or(host_status, job.status));
}

// Moves the wizard on without a job. The old job_message is cleared so that an earlier failure
// does not stay beside the good news.
void toolchain_ready_now(LauncherModel* m) {
    m->toolchain_is_ready = 1;
    m->toolchain_step = 1;
    lm_copy_text(m->job_status, sizeof m->job_status, "Using existing portable toolchain.");
    m->job_message[0] = 0;
}

}  // namespace

// True when setup is offered but not required and the host can generate.
bool launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->host.setup_offered && !m->host.setup_required && has_generation(m);
}

// All of these must hold: setup and BIOS offered, a BIOS path chosen, and bios_needs_prepare set.
// An empty path means there is nothing to prepare yet.
bool launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return m && m->host.setup_offered && m->host.bios_offered && m->settings.bios_path[0] &&
           m->bios_needs_prepare;
}

// The checks run in the order the player can act on them, and the first that fails supplies the
// text. Null has two meanings, not needed and free to start, so a caller that wants to start must
// also ask launcher_model_setup_needs_bios_regen.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    // A host with its own BIOS step needs no media, so the generation and disc checks below are
    // skipped.
    if (m->host.bios_prepare) return nullptr;
    if (!has_generation(m)) return "Generate is unavailable (project/SDK not found)";
    if (!m->rom_path[0] || size_unknown(m)) return "Select a disc image first";
    if (!every_disc_ready(m)) return "Locate every disc of the set first";
    if (disc_media(m) && !verdict_accepted(m)) return "Disc image not accepted";
    return nullptr;
}

// Asks both questions because a null blocker alone would also be the answer when no regeneration
// is needed.
bool launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

// Each line is a separate veto, and the wizard may close only when none applies. Generated sources
// matter only when the host marks setup as required, and a BIOS only when one is offered.
bool launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !media_chosen(m)) return false;
    if (m->host.bios_offered && !m->bios_usable) return false;
    if (!every_disc_ready(m)) return false;
    if (m->host.setup_required && !m->sources_generated) return false;
    if (disc_media(m)) {
        if (!verdict_accepted(m)) return false;
        // On a title with netplay, setup insists on a disc that netplay accepts, although
        // launcher_model_can_launch does not ask for it.
        if (m->host.netplay_enabled && !m->disc_verdict.netplay_ok) return false;
    }
    return true;
}

// Disc titles are judged by their verdict, cartridge titles by the hashes the host supplied. A
// hash the host did not supply is not checked, so a cartridge without any expected hash passes on
// path and size alone.
bool launcher_model_can_launch(const LauncherModel* m) {
    if (!m || !media_chosen(m) || size_unknown(m)) return false;
    // An enabled patch without a path blocks the launch; switching the patch off lifts the block.
    if (m->host.rom_patch_offered && m->settings.rom_patch_enabled &&
        !m->settings.rom_patch_path[0])
        return false;
    if (disc_media(m)) {
        if (!verdict_accepted(m)) return false;
    } else {
        if (m->host.has_expected_crc32 && !m->rom_crc_ok) return false;
        if (m->host.expected_sha256_count && !m->rom_sha256_ok) return false;
        if (m->host.expected_sha1_count && !m->rom_sha1_ok) return false;
    }
    if (m->host.bios_offered && !m->bios_usable) return false;
    return !m->job_running;
}

// Cartridge titles pass as soon as netplay is enabled. A disc needs verdict 1 exactly, netplay_ok
// and a non-empty fingerprint, so a disc with verdict 2 can be played but not used for netplay.
bool launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->host.netplay_enabled) return false;
    if (!disc_media(m)) return true;
    return media_chosen(m) && m->disc_verdict.verdict == 1 && m->disc_verdict.netplay_ok &&
           m->disc_verdict.fingerprint[0];
}

// Without an offered tool chain there is nothing to wait for, so the answer is true even during a
// job. A pending update that was not declined counts like a missing tool chain: being ready is not
// enough, and a download or a zip must be possible.
bool launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m) return false;
    if (!m->host.toolchain_offered) return true;
    if (m->job_running) return false;
    const bool can_fetch = m->toolchain_auto_download || m->toolchain_zip_path[0];
    if (m->toolchain_update_pending && !m->toolchain_keep_current) return can_fetch;
    return m->toolchain_is_ready || can_fetch;
}

// Checks the gate again itself, so a caller cannot close the wizard early. The sidecars are
// written before the wizard closes, so the choices are remembered for the next run.
void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_wizard_open = 0;
    m->job_status[0] = 0;
    m->job_message[0] = 0;
}

// bios_return_to_setup is set before the sequence starts, and only when the wizard is open.
void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    if (m->setup_wizard_open) m->bios_return_to_setup = 1;
    if (!m->job_running) launcher_model_bios_prepare_sequence(m);
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!m || m->job_running || !has_generation(m) || !path || !*path) return;
    // Copied first because path may point into the model's own rom_path, which
    // launcher_model_set_rom may rewrite.
    char input[512];
    lm_copy_text(input, sizeof input, path);
    if (strcmp(m->rom_path, input) != 0) launcher_model_set_rom(m, input);
    // Must follow launcher_model_set_rom, since the sidecars are filled from the model's current
    // rom_path.
    lm_persist_setup_sidecars(m);
    launcher_prep_job_start(m, kPrepJobDisc, input, 0, nullptr, "",
                            lm_text_or(m->host.generate_progress, "Preparing disc image\u2026"));
}

// Without a ROM only a message is left and no job starts. The title is emptied before the rebuild
// so that one from an earlier job does not carry over.
void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->job_running || !m->host.rebuild) return;
    if (!m->rom_path[0]) {
        lm_copy_text(m->job_message, sizeof m->job_message, "Select a ROM before rebuilding.");
        return;
    }
    m->job_title[0] = 0;
    launcher_model_begin_rebuild_locked(m);
}

// Only raises the question; the job starts in launcher_model_pgo_confirm_accept, which checks the
// running job again because one may have started meanwhile.
void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->host.pgo_optimize) m->confirm_pgo = 1;
}
void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->confirm_pgo = 0;
}
void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    static const OptimizeJob kPgo = {
        kPrepJobPgo, "Select a disc image before optimizing FMV.", "Optimize FMV Playback",
        "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026"};
    // The null test must come before the call, since the arguments already read fields of the
    // model.
    if (m)
        optimize_accept(m, &m->confirm_pgo, m->host.pgo_optimize != nullptr, kPgo,
                        m->host.pgo_progress);
}

// Same two steps as the FMV playback optimisation, with its own flag, so either question can be
// cancelled without touching the other.
void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->host.fmv_timing_optimize) m->confirm_fmv_timing = 1;
}
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->confirm_fmv_timing = 0;
}
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    static const OptimizeJob kTiming = {
        kPrepJobFmvTiming, "Select a disc image before applying FMV timing.",
        "Apply FMV Timing Opt", "Regenerating sources and rebuilding\u2026"};
    if (m)
        optimize_accept(m, &m->confirm_fmv_timing, m->host.fmv_timing_optimize != nullptr, kTiming,
                        m->host.fmv_progress);
}

// Tries the cheapest way first: nothing offered, already ready, ready according to the host, and
// only then an install job. The first three finish at once and set toolchain_step to 1.
void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->host.toolchain_offered) {
        m->toolchain_is_ready = 1;
        m->toolchain_step = 1;
        return;
    }
    // Declining the update through launcher_model_skip_toolchain_update makes this false, although
    // toolchain_update_pending stays set.
    const bool updating = m->toolchain_update_pending && !m->toolchain_keep_current;
    if (!updating && m->toolchain_is_ready) {
        toolchain_ready_now(m);
        return;
    }
    // The host is asked only while the model does not yet know of a tool chain; a yes is stored,
    // so later calls stop at the check above.
    if (!m->toolchain_is_ready && m->host.toolchain_ready && m->host.toolchain_ready() &&
        !updating) {
        toolchain_ready_now(m);
        return;
    }
    if (!m->host.ensure_toolchain) {
        lm_copy_text(m->job_message, sizeof m->job_message,
                     "Toolchain install is not available in this build.");
        return;
    }
    const char* zip = m->toolchain_zip_path[0] ? m->toolchain_zip_path : nullptr;
    // The mode also indexes kStatus: 0 installs from the zip, 1 downloads, 2 downloads an update.
    // Automatic download wins over a chosen zip, and the zip is handed on only in mode 0.
    int mode = 0;
    if (m->toolchain_auto_download) {
        mode = updating ? 2 : 1;
    } else if (!zip && !(updating && m->toolchain_is_ready)) {
        lm_copy_text(m->job_message, sizeof m->job_message,
                     "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    static const char* const kStatus[3] = {"Installing toolchain from zip\u2026",
                                           "Downloading portable cmake/clang\u2026",
                                           "Downloading toolchain update\u2026"};
    launcher_prep_job_start(
        m, kPrepJobToolchain, "", mode, mode == 0 ? zip : nullptr,
        updating ? "Updating build tools\u2026" : "Installing build tools\u2026", kStatus[mode]);
}

// Needs a working tool chain to fall back on, so a first install cannot be skipped this way. The
// kept choice is what turns the pending update off in the gate and in the starter.
void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (!m || !m->host.toolchain_offered || !m->toolchain_is_ready || !m->toolchain_update_pending)
        return;
    m->toolchain_keep_current = 1;
    m->toolchain_step = 1;
    lm_copy_text(m->job_status, sizeof m->job_status,
                 "Keeping current toolchain \u2014 continue with BIOS and disc.");
    m->job_message[0] = 0;
}
