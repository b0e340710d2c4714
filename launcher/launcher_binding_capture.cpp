// Capture transitions. A capture has no time limit: it ends with a stored
// binding, Escape, Backspace or a cancel.
#include "launcher/launcher_binding_capture.h"

#include <algorithm>
#include <cstring>

#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_model.h"

// Arms, stores and ends input captures purely through fields of the launcher model. The begin
// functions check an index and set the flags; the event loop then hands in the caught code, which
// goes to the settings of the configured player or to a host shortcut. Storing leaves the capture
// running, so the caller has to cancel it or advance map-all. Map-all walks this table by step:
// step 4 captures input 16, step 23 captures input 13, and the next advance ends the walk.
const int kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

namespace {

// Clamped because the result indexes the per-player settings arrays: 9 gives 7, -1 gives 0.
int config_player(const LauncherModel* m) { return std::clamp(m->config_player, 0, 7); }

bool is_psx(const LauncherModel* m) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// A gamepad player captures pad elements; anyone else keys.
bool pad_player(const LauncherModel* m, int p) {
    // Source 2 alone is not enough: without a stored GUID the player still captures keys.
    return m->settings.source[p] == 2 && m->settings.pad_guid[p][0];
}

// Starts a capture of input i of config_player; false (and no change) when i
// is not one of the player's inputs.
bool begin(LauncherModel* m, int i, int slot, bool pad) {
    // Checked before the first write, so a refused input leaves a running capture as it was.
    if (i < 0 || i >= launcher_model_active_button_count(m, config_player(m))) return false;
    m->capture_row = i;
    m->capturing = 1;
    m->capture_slot = slot;
    m->capture_mouse_ok = 1;
    m->capture_pad = pad ? 1 : 0;
    // Button, camera, shortcut and hotkey captures exclude each other. The map-all fields are left
    // alone, because map-all sets them before it calls here.
    m->capture_camera = 0;
    m->capture_assist = 0;
    m->capture_hotkey = 0;
    return true;
}

}  // namespace

void launcher_model_begin_capture(LauncherModel* m, int i) {
    if (m) begin(m, i, 0, false);
}

void launcher_model_begin_capture_slot(LauncherModel* m, int i, int slot) {
    if (m) begin(m, i, slot == 1 ? 1 : 0, false);
}

void launcher_model_begin_pad_capture(LauncherModel* m, int i) {
    // When the index is refused, only the device flag changes; row and slot stay those of the
    // running capture.
    if (m && !begin(m, i, 0, true) && m->capturing) m->capture_pad = 1;
}

void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !is_psx(m)) return;
    m->capture_map_all = 1;
    m->capture_wait_release = 0;
    m->map_all_step = 0;
    if (pad_player(m, config_player(m)))
        launcher_model_begin_pad_capture(m, kPsxGamepadBindOrder[0]);
    else
        begin(m, kPsxGamepadBindOrder[0], 0, false);
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->capture_map_all) return;
    m->map_all_step += 1;
    // Tested before the table is read: from step 23 the count reaches 24 and the walk ends instead
    // of indexing past the last entry.
    if (m->map_all_step < 0 || m->map_all_step > 23) {
        m->capture_map_all = 0;
        m->capturing = 0;
        m->capture_pad = 0;
        m->capture_wait_release = 0;
        m->map_all_step = 0;
        return;
    }
    const int input = kPsxGamepadBindOrder[m->map_all_step];
    // A gamepad player first lets go of the element just bound.
    if (pad_player(m, config_player(m))) {
        m->capture_wait_release = 1;
        begin(m, input, 0, true);
    } else {
        m->capture_wait_release = 0;
        begin(m, input, 0, false);
    }
}

void launcher_model_begin_assist_capture(LauncherModel* m, int i, int pad) {
    if (!m || !m->host.shortcuts_offered || i < 0 || i >= m->host.shortcut_count) return;
    m->capturing = 1;
    m->capture_assist = 1;
    m->capture_hotkey = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_row = i;
    m->capture_slot = 0;
}

namespace {

void store_captured(LauncherModel* m, uint32_t code, bool pad) {
    // A code from the other device is dropped, so a key pressed during a gamepad capture stores
    // nothing.
    if (!m || !m->capturing || bool(m->capture_pad) != pad) return;
    const int row = m->capture_row;
    if (m->capture_assist) {
        // Rows stop at 8 here whatever count the host gives.
        if (row >= 0 && row < std::min(m->host.shortcut_count, 8))
            (pad ? m->settings.shortcut_pads : m->settings.shortcut_keys)[row] = code;
        return;
    }
    // The player is read now, not when the capture began, so the row is checked again against this
    // player's own input count.
    const int p = config_player(m);
    if (row >= 0 && row < launcher_model_active_button_count(m, p))
        (pad ? m->settings.player_pads : m->settings.player_keys)[p][row] = code;
}

}  // namespace

void launcher_model_set_captured_key(LauncherModel* m, uint32_t code) {
    store_captured(m, code, false);
}

void launcher_model_set_captured_pad(LauncherModel* m, uint32_t code) {
    store_captured(m, code, true);
}

void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capturing = 0;
    m->capture_assist = 0;
    m->capture_pad = 0;
    m->capture_map_all = 0;
    m->capture_wait_release = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int k) {
    if (!m || k < 0 || k > 17) return;
    // With this flag clear, store_captured ignores incoming codes, so a chord meant for a hotkey
    // cannot land in a button row.
    m->capturing = 0;
    m->capture_camera = 0;
    m->capture_hotkey = 1;
    m->capture_hotkey_row = k;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->capture_hotkey = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int k) {
    if (!m || k < 0 || k > 11) return;
    m->capturing = 0;
    m->capture_pad = 0;
    m->capture_hotkey = 0;
    m->capture_camera = 1;
    m->capture_camera_row = k;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->capture_camera = 0;
}
