// Commit, restore defaults, views, disc and media accessors, audio and
// general options.
#include "launcher/launcher_options.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"

namespace {

// Carries out what the launcher's pages do to one LauncherModel: editing the working settings,
// switching views, and answering questions about discs, media and labels. Edits stay in the model
// until launcher_model_commit copies the settings to the caller. Restoring defaults and turning on
// launcher skipping are two-step: a request raises a confirm flag, and the confirming or
// cancelling call clears it. View changes also tell the host when the netplay pages are entered
// and when the dashboard ends that state. Stored numbers such as volume, deadzone and language
// index may be out of range, so the operations bring them back at the point of use.
const char* const kViewNames[8] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits",    "Lobby"};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// For sums a stored value may carry past the int range.
int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// View 3 and everything from 7 up count as netplay pages; launcher_model_set_view has already
// refused numbers above 9.
bool is_netplay_view(int view) { return view == 3 || view >= 7; }

// At most eight discs are used, however many the host lists. A null list or a count of zero or
// less gives no slots, so disc_in_range then refuses every index.
int disc_slots(const LauncherModel* m) {
    if (!m || !m->host.discs || m->host.disc_count <= 0) return 0;
    return m->host.disc_count < 8 ? m->host.disc_count : 8;
}

bool disc_in_range(const LauncherModel* m, int i) { return i >= 0 && i < disc_slots(m); }

}  // namespace

bool lm_rewind_depth_is_choice(int32_t depth) {
    for (int32_t d : kRewindDepths)
        if (d == depth) return true;
    return false;
}

bool lm_rewind_interval_is_choice(int32_t interval) {
    for (int32_t i : kRewindIntervals)
        if (i == interval) return true;
    return false;
}

// A value off the list falls back to a fixed member of it, not to the nearest choice: depth 120
// becomes 50 and interval 10 becomes 15.
void lm_repair_rewind(TarvoLauncherCSettings* s) {
    if (!lm_rewind_depth_is_choice(s->rewind_depth)) s->rewind_depth = 50;
    if (!lm_rewind_interval_is_choice(s->rewind_interval)) s->rewind_interval = 15;
}

// The copy to out is optional: with a null out the cart ROM choice is still persisted.
void launcher_model_commit(LauncherModel* m, TarvoLauncherCSettings* out) {
    if (!m) return;
    if (out) memcpy(out, &m->settings, sizeof *out);
    lm_persist_cart_rom(m);
}

bool launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults; }

void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->confirm_restore_defaults = 1;
}

// Does not look at the confirm flag, so the caller decides when the question has been answered.
// Repair and clamp must follow the copy, because the defaults may hold off-list rewind values or a
// run_ahead outside 0 to 4.
void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    memcpy(&m->settings, &m->defaults, sizeof m->settings);
    lm_repair_rewind(&m->settings);
    m->settings.run_ahead = clamp(m->settings.run_ahead, 0, 4);
    m->confirm_restore_defaults = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->confirm_restore_defaults = 0;
}

// Netplay stays active while the user visits other pages and ends only at view 0. Going 3, 1, 3, 0
// therefore notifies the host twice: once on the first 3 and once on the 0.
void launcher_model_set_view(LauncherModel* m, int view) {
    if (!m || view < 0 || view > 9) return;
    if (is_netplay_view(view) && m->host.netplay_enabled && !m->netplay_view_active) {
        m->netplay_view_active = 1;
        // The host is called before m->view changes, so a callback that reads the model still sees
        // the page being left.
        if (m->host.view_notify) m->host.view_notify(1, view);
    } else if (view == 0 && m->netplay_view_active) {
        m->netplay_view_active = 0;
        if (m->host.view_notify) m->host.view_notify(0, 0);
    }
    // Leaving page 3 drops the query even when the next page is another netplay page such as 7.
    if (m->view == 3 && view != 3) m->host.netplay_query = 0;
    m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int player) {
    if (!m) return;
    m->view = 2;
    m->config_player = clamp(player, 0, 7);
}

const char* launcher_view_name(int view) { return view >= 0 && view < 8 ? kViewNames[view] : "?"; }

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->host.disc_count : 0; }

// Returns -1 without discs. A stale index is pulled into range: 5 with two discs gives 1.
int launcher_model_disc_selected(const LauncherModel* m) {
    const int slots = disc_slots(m);
    return slots ? clamp(m->disc_selected, 0, slots - 1) : -1;
}

// Falls back to the one-based position when the host gives no positive number; 0 means the index
// is out of range.
int launcher_model_disc_number(const LauncherModel* m, int i) {
    if (!disc_in_range(m, i)) return 0;
    const int n = m->host.discs[i].disc_number;
    return n > 0 ? n : i + 1;
}

// The model is not const because a generated label is written into it. There is one buffer per
// slot, so labels of different discs can be held at the same time.
const char* launcher_model_disc_label(LauncherModel* m, int i) {
    if (!disc_in_range(m, i)) return "";
    const char* label = m->host.discs[i].label;
    if (label && *label) return label;
    snprintf(m->disc_label_text[i], sizeof m->disc_label_text[i], "Disc %d",
             launcher_model_disc_number(m, i));
    return m->disc_label_text[i];
}

const char* launcher_model_disc_path(const LauncherModel* m, int i) {
    return launcher_model_disc_effective_path(m, i);
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
    if (!disc_in_range(m, i)) return "";
    const char* def = m->host.discs[i].default_path;
    return def ? lm_file_name_part(def) : "";
}

bool launcher_model_disc_ready(const LauncherModel* m, int i) {
    return disc_in_range(m, i) && lm_opens_for_reading(launcher_model_disc_effective_path(m, i));
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

// Each checksum kind the host declares must match, and kinds it does not declare are ignored. With
// a CRC32 and a SHA-1 declared, a matching CRC32 alone is not enough; with none declared the ROM
// never counts as verified.
bool launcher_model_rom_verified(const LauncherModel* m) {
    if (!m || !m->rom_selected) return false;
    const bool crc = m->host.has_expected_crc32, sha256 = m->host.expected_sha256_count > 0,
               sha1 = m->host.expected_sha1_count > 0;
    if (!crc && !sha256 && !sha1) return false;
    return (!crc || m->rom_crc_ok) && (!sha256 || m->rom_sha256_ok) && (!sha1 || m->rom_sha1_ok);
}

// The cycle runs 32000, 44100, 48000, 32040 and back to 32000. A rate outside this list also goes
// to 32000.
void launcher_model_cycle_freq(LauncherModel* m) {
    if (!m) return;
    int32_t& rate = m->settings.audio_rate;
    switch (rate) {
        case 32000:
            rate = 44100;
            break;
        case 44100:
            rate = 48000;
            break;
        case 48000:
            rate = 32040;
            break;
        default:
            rate = 32000;
            break;
    }
}

const char* launcher_model_freq_label(const LauncherModel* m) {
    static char text[16];
    if (!m) return "";
    snprintf(text, sizeof text, "%d Hz", m->settings.audio_rate);
    return text;
}

// The sum is taken in 64 bits so that an extreme stored volume or step cannot overflow before the
// clamp: 95 plus 10 gives 100.
void launcher_model_volume_delta(LauncherModel* m, int d) {
    if (m) m->settings.volume = int(clamp64(int64_t(m->settings.volume) + d, 0, 100));
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) lm_copy_text(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    if (!m) return "";
    return m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m) m->settings.spu_hq = m->settings.spu_hq ? 0 : 1;
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->host.msu1_offered) m->settings.msu1_enabled = m->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
    if (m) lm_copy_text(m->settings.msu1_dir, sizeof m->settings.msu1_dir, dir);
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (!m || m->host.language_count <= 0) return;
    // The remainder taken the mathematical way, so a negative stored index
    // lands inside the list.
    const int index = m->settings.language_index;
    // With three languages, index 2 gives (2 + 3 + 1) % 3 = 0, and a stored -5 gives (-2 + 3 + 1)
    // % 3 = 2.
    m->settings.language_index =
        ((index % m->host.language_count) + m->host.language_count + 1) % m->host.language_count;
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || m->host.language_count <= 0 || !m->host.language_labels) return "";
    const char* label =
        m->host.language_labels[clamp(m->settings.language_index, 0, m->host.language_count - 1)];
    return label ? label : "";
}

// Rounds down to a multiple of five, then steps up: 12 becomes 15, 47 becomes 50, and 50 reaches
// 55 and wraps to 0. Both entries get the result, though only the first is read.
void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return;
    int d = clamp(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
    if (d >= 51) d = 0;
    m->settings.deadzone[0] = m->settings.deadzone[1] = d;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char text[8];
    if (!m) return "";
    snprintf(text, sizeof text, "%d%%", clamp(m->settings.deadzone[0], 0, 50));
    return text;
}

// Turning skipping off takes effect at once; turning it on only raises the question, and
// launcher_model_skip_confirm makes the change.
void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->confirm_skip_launcher = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->confirm_skip_launcher = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->confirm_skip_launcher = 0;
}
