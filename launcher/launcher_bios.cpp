// The BIOS status, choice, trial and preparation.
#include "launcher/launcher_bios.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_job.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_sidecars.h"

namespace {

// Holds the chosen BIOS path in the settings and derives its status flags and message from the
// host's check, or from a plain look at the file when the host has none. A requested path is
// adopted, parked for confirmation, put on trial or rejected. During a trial the candidate already
// stands in the settings path while bios_previous_path keeps the way back; commit or revert ends
// it. Preparation then takes the first route that the host and the current media allow. The status
// refresh clears the earlier flags and message, so it has to follow a change of path.
char* bios_path(LauncherModel* m) { return m->settings.bios_path; }

// The host's check of `path`: -1 when the host has none, else its result.
int host_check(const LauncherModel* m, const char* path, TarvoLauncherCBiosVerify* out) {
    // Cleared first, so a field the host leaves unset reads as zero.
    memset(out, 0, sizeof *out);
    // The form with user data wins when both are set, and it also receives the ROM path. Comparing
    // with 0 turns a negative host result into 1, so it cannot be confused with the -1 for "no
    // check".
    if (m->host.bios_verify_user)
        return m->host.bios_verify_user(m->host.bios_verify_user_data, path, m->rom_path, out) != 0;
    if (m->host.bios_verify) return m->host.bios_verify(path, out) != 0;
    return -1;
}

// Settles on a path and ends any pending choice or trial. The path must be copied before
// bios_previous_path is cleared, because a revert passes that very buffer in. The sidecars are
// written last, once the trial state is gone.
void adopt(LauncherModel* m, const char* path) {
    lm_copy_text(bios_path(m), sizeof m->settings.bios_path, path);
    m->bios_pending_path[0] = 0;
    m->bios_trial = 0;
    m->bios_previous_path[0] = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

void revert_if_trial(LauncherModel* m) {
    if (m->bios_trial) launcher_model_bios_revert_trial(m);
}

// The return flag is dropped because the wizard is open again from here on.
void open_wizard_at(LauncherModel* m, int step) {
    m->setup_wizard_open = 1;
    m->toolchain_step = step;
    m->bios_return_to_setup = 0;
}

}  // namespace

void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_usable = m->bios_checksum_warning = m->bios_needs_prepare = 0;
    m->bios_message[0] = 0;
    m->bios_optional = m->bios_rejected = 0;
    // A host that offers no BIOS choice counts as usable, so nothing waits for one.
    if (!m->host.bios_offered) {
        m->bios_usable = 1;
        return;
    }
    const char* path = bios_path(m);
    TarvoLauncherCBiosVerify v;
    const int checked = host_check(m, path, &v);
    // With no host check, an empty path means the built-in BIOS and any other path only has to
    // open for reading; its contents are not examined.
    if (checked < 0) {
        if (!*path) {
            m->bios_usable = 1;
            lm_copy_text(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
        } else if (lm_opens_for_reading(path)) {
            m->bios_usable = 1;
        } else {
            lm_copy_text(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
        }
        return;
    }
    if (!checked) {
        lm_copy_text(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
        return;
    }
    // The host filled this buffer, so its end is forced before it is read as a string.
    v.message[sizeof v.message - 1] = 0;
    m->bios_optional = v.optional != 0;
    // An optional BIOS counts as usable even when the check did not call it so.
    m->bios_usable = v.usable || v.optional;
    m->bios_checksum_warning = v.checksum_warning != 0;
    if (*path) {
        // Preparation concerns an image file, so the flag stays 0 for an empty path whatever the
        // host reports.
        m->bios_needs_prepare = v.needs_prepare != 0;
        lm_copy_text(m->bios_message, sizeof m->bios_message, v.message);
    } else if (v.message[0]) {
        lm_copy_text(m->bios_message, sizeof m->bios_message, v.message);
    } else if (m->bios_usable && !m->host.bios_file_name) {
        // The built-in BIOS is named only if the host names no BIOS file of its own; otherwise the
        // message stays empty.
        lm_copy_text(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
    }
}

bool launcher_model_bios_applies(const LauncherModel* m) {
    return m && m->host.bios_offered && !m->bios_optional;
}

bool launcher_model_bios_missing(const LauncherModel* m) {
    return launcher_model_bios_applies(m) && !m->bios_usable;
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char candidate[512] = "";
    if (path && *path) {
        char full[PATH_MAX];
        // The path unchanged when it cannot be resolved (a file not there yet).
        const char* resolved = realpath(path, full) ? full : path;
        lm_copy_text(candidate, sizeof candidate, resolved);
    }
    const char* current = bios_path(m);
    // Going from the built-in BIOS to the built-in BIOS changes nothing, so the host is not asked.
    if (!candidate[0] && !current[0]) return;
    if (candidate[0] && current[0] && strcasecmp(candidate, current) == 0) return;

    TarvoLauncherCBiosVerify v;
    int checked = host_check(m, candidate, &v);
    if (checked < 0) {
        adopt(m, candidate);  // no check: taken as it is
        return;
    }
    // A failed check on a real path is treated as needing preparation, so it goes on to the
    // confirmation or trial below instead of being rejected. An empty candidate keeps
    // needs_prepare at 0 and is adopted next.
    if (!checked) {
        memset(&v, 0, sizeof v);
        lm_copy_text(v.message, sizeof v.message, "BIOS verification failed.");
        v.needs_prepare = candidate[0] != 0;
    }
    v.message[sizeof v.message - 1] = 0;
    // Returning to the built-in BIOS is accepted whatever the check said.
    if (!candidate[0] || (v.usable && !v.needs_prepare)) {
        adopt(m, candidate);
        return;
    }
    if (v.needs_prepare) {
        lm_copy_text(m->bios_pending_path, sizeof m->bios_pending_path, candidate);
        lm_copy_text(
            m->bios_message, sizeof m->bios_message,
            lm_text_or(
                v.message,
                "This retail BIOS is not compiled into the current build. Generate & rebuild "
                "to add it (or Use OpenBIOS)."));
        // Outside the wizard the settings path stays untouched until the player confirms; only the
        // pending path and the message change.
        if (!m->setup_wizard_open) {
            m->bios_confirm_open = 1;
            return;
        }
        // Only the first trial records the way back. Going from A to trial B and then trial C
        // still reverts to A. The copy must precede the next line, since current points into the
        // settings buffer.
        if (!m->bios_trial)
            lm_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, current);
        lm_copy_text(bios_path(m), sizeof m->settings.bios_path, candidate);
        m->bios_trial = 1;
        // The refresh empties the message, so the text is saved here and put back only if the new
        // check gave none.
        char kept[256];
        lm_copy_text(kept, sizeof kept, m->bios_message);
        launcher_model_refresh_bios_status(m);
        if (!m->bios_message[0]) lm_copy_text(m->bios_message, sizeof m->bios_message, kept);
        return;
    }
    lm_copy_text(m->bios_message, sizeof m->bios_message,
                 lm_text_or(v.message, "That file is not a usable BIOS."));
    // The settings path is unchanged; the flag and message last until the next status refresh.
    m->bios_rejected = 1;
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = 0;
    if (m->bios_return_to_setup) {
        m->bios_return_to_setup = 0;
        m->setup_wizard_open = 1;
    }
    // Replaces the candidate's message with the status of the path still in the settings.
    launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    // The order matters: the old path is saved before the pending one overwrites it, and the trial
    // flag is set before anything below can revert.
    lm_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, bios_path(m));
    lm_copy_text(bios_path(m), sizeof m->settings.bios_path, m->bios_pending_path);
    m->bios_trial = 1;
    launcher_model_refresh_bios_status(m);
    // With no setup on offer nothing could prepare the image, so the old path returns at once.
    if (!m->host.setup_offered) {
        launcher_model_bios_revert_trial(m);
        m->bios_return_to_setup = 0;
        return;
    }
    launcher_model_bios_prepare_sequence(m);
}

void launcher_model_bios_revert_trial(LauncherModel* m) {
    if (m->bios_trial) adopt(m, m->bios_previous_path);
}

// The trial path is already in the settings, so keeping it only means forgetting the way back and
// writing the sidecars.
void launcher_model_bios_commit_trial(LauncherModel* m) {
    if (!m->bios_trial) return;
    m->bios_pending_path[0] = 0;
    m->bios_trial = 0;
    m->bios_previous_path[0] = 0;
    lm_persist_setup_sidecars(m);
}

void launcher_model_bios_prepare_sequence(LauncherModel* m) {
    m->setup_wizard_open = m->bios_confirm_open = m->bios_play_prompt = 0;
    // The host's own preparation goes first because it needs neither the tool chain nor a disc.
    if (m->host.bios_prepare && bios_path(m)[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->host.toolchain_offered) {
        // The host's answer can only raise the flag here; a tool chain already known as ready
        // stays so.
        if (m->host.toolchain_ready && m->host.toolchain_ready()) m->toolchain_is_ready = 1;
        if (!m->toolchain_is_ready) {
            // Opening the wizard leaves the trial running, so the candidate survives while the
            // tools are set up. Without a wizard to return to, the trial is undone.
            if (m->bios_return_to_setup || m->host.setup_required)
                open_wizard_at(m, 0);
            else
                revert_if_trial(m);
            return;
        }
    }
    // The sidecars are written before the job starts, so they already reflect the settings it
    // begins with.
    if (m->rom_path[0] && (m->host.generate || m->host.prepare_disc)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->rom_path);
        return;
    }
    // No disc to work from: the trial is undone first, then the wizard opens at step 1.
    revert_if_trial(m);
    open_wizard_at(m, 1);
}

bool launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (!m || !m->host.bios_offered || m->job_running || !m->rom_path[0]) return false;
    if (strcmp(m->rom_size_label, "--") == 0) return false;
    if (m->profile && m->profile->media_kind == 1 &&
        (m->disc_verdict.verdict == 0 || m->disc_verdict.verdict == 3))
        return false;
    // The built-in BIOS never holds up a launch.
    if (!m->settings.bios_path[0]) return false;
    if (m->bios_needs_prepare) return true;
    // If the host names its own BIOS file, an unusable image does not block; only one that needs
    // preparing does, through the test above.
    if (m->host.bios_file_name) return false;
    return !m->bios_usable;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt = 1;
}
void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt = 0;
}
void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt = 0;
    // The empty path goes through the normal request, which also ends a running trial.
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt = 0;
    if (!m->host.setup_offered) {
        revert_if_trial(m);
        m->bios_return_to_setup = 0;
        return;
    }
    launcher_model_bios_prepare_sequence(m);
}

bool launcher_model_bios_prepare_available(const LauncherModel* m) {
    return m && m->host.setup_offered && m->host.bios_prepare;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    return lm_text_or(m ? m->host.bios_prepare_title : nullptr, "Prepare this BIOS");
}
const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return lm_text_or(
        m ? m->host.bios_prepare_note : nullptr,
        "This BIOS is not part of the build yet. Preparing it compiles a backend from "
        "your own image on this machine, once; no disc or rebuild is needed. Or switch "
        "back to OpenBIOS to play now.");
}
const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return lm_text_or(m ? m->host.bios_prepare_button : nullptr, "Prepare BIOS");
}

void launcher_model_begin_bios_prepare(LauncherModel* m) {
    // The path must be non-empty, as it is the job's input, and no second job may start beside a
    // running one.
    if (!m || m->job_running || !m->host.bios_prepare || !bios_path(m)[0]) return;
    char title[128];
    lm_copy_text(title, sizeof title, lm_text_or(m->host.bios_prepare_title, "Prepare this BIOS"));
    launcher_prep_job_start(
        m, kPrepJobBios, bios_path(m), 0, nullptr, title,
        lm_text_or(m->host.bios_prepare_progress, "Compiling your BIOS for this build\u2026"));
}

void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char full[PATH_MAX];
    const char* p = path && *path ? (realpath(path, full) ? full : path) : "";
    lm_copy_text(bios_path(m), sizeof m->settings.bios_path, p);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}
