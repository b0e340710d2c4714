// Per-player input settings, the source label, the factory resets and the
// name tables.
#include "launcher/launcher_controller_config.h"

#include <algorithm>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"

namespace {

// Edits the input part of the launcher's model in memory; no function here writes a file. A setter
// brings its arguments into range, stores them in m->settings and, when the source changed, lets
// follow_source bring the pad mode into line. The identity of a pad is spread over pad_instance
// and pad_name on the model and pad_device and pad_guid in the settings, so forget_pad clears the
// four together. The m->host flags decide which options may be edited, and an edit the host does
// not offer leaves the model as it was.
constexpr int kPlayers = 8;
constexpr int kInputs = 24;

// Indexed by launcher row; launcher_button_name repeats the bound 12, so both change together.
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A",     "B",
                                      "X",  "Y",    "L",    "R",     "Start", "Select"};

// The position is the hotkey number, so a new name in the middle would shift the ones after it;
// launcher_hotkey_name repeats the bound 18.
const char* const kHotkeyNames[18] = {"Fullscreen",
                                      "Reset",
                                      "Pause",
                                      "Pause (dimmed)",
                                      "Fast-forward",
                                      "Window bigger",
                                      "Window smaller",
                                      "Volume up",
                                      "Volume down",
                                      "FPS readout",
                                      "Toggle renderer",
                                      "Solar level up",
                                      "Solar level down",
                                      "Resume live solar",
                                      "Rewind",
                                      "Save states menu",
                                      "Open launcher",
                                      "Fast-forward toggle"};

// An out-of-range player edits the nearest valid one (-1 becomes 0, 9 becomes 7), which keeps
// every per-player array index in bounds.
int player_index(int player) { return std::clamp(player, 0, kPlayers - 1); }

// True only with a profile and a non-empty list, so callers may read m->profile after it.
bool has_mode_list(const LauncherModel* m) {
    return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// Keyboard players play digital (2), gamepad players analog (1), when the
// host offers both choices and the profile lists no modes of its own.
void follow_source(LauncherModel* m, int p) {
    // Source 0 matches neither branch below, so a player without a device keeps the last mode.
    if (!m->host.player_sources_offered || !m->host.pad_modes_offered || has_mode_list(m)) return;
    if (m->settings.source[p] == 1)
        m->settings.pad_mode[p] = 2;
    else if (m->settings.source[p] == 2)
        m->settings.pad_mode[p] = 1;
}

// pad_device holds the instance id plus one, so its 0 says the same as -1 in pad_instance.
void forget_pad(LauncherModel* m, int p) {
    m->pad_instance[p] = -1;
    m->settings.pad_device[p] = 0;
    m->pad_name[p][0] = 0;
    m->settings.pad_guid[p][0] = 0;
}

}  // namespace

void launcher_model_set_source(LauncherModel* m, int player, int src, int32_t pad_id,
                               const char* name, const char* guid) {
    if (!m) return;
    const int p = player_index(player);
    // Out-of-range sources land on the nearest choice: -3 means none, 7 means gamepad.
    src = std::clamp(src, 0, 2);
    m->settings.source[p] = src;
    if (src < 2) {
        forget_pad(m, p);
    } else {
        m->pad_instance[p] = pad_id;
        m->settings.pad_device[p] = pad_id + 1;  // -1 (no pad) gives 0
        // "Gamepad" doubles as the mark of an unnamed pad: the source label passes over it in
        // favour of the GUID.
        lm_copy_text(m->pad_name[p], sizeof m->pad_name[p], name ? name : "Gamepad");
        lm_copy_text(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], guid);
    }
    // Runs last because it reads the source stored above.
    follow_source(m, p);
}

// Steps none, keyboard, gamepad and round again. Unlike launcher_model_set_source it leaves the
// pad fields alone, so a player who cycles back to gamepad still has the same pad.
void launcher_model_cycle_player_src(LauncherModel* m, int player) {
    if (!m) return;
    const int p = player_index(player);
    // The second modulo handles a negative stored value: -5 gives -4 % 3 = -1, then (-1 + 3) % 3 =
    // 2.
    m->settings.source[p] = ((m->settings.source[p] + 1) % 3 + 3) % 3;
    follow_source(m, p);
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
    if (!m || !m->host.player_sources_offered || !m->host.pad_modes_offered) return;
    // Only players 1 and 2 have a mode of their own.
    const int p = std::clamp(player, 0, 1);
    // With a mode list the source does not matter: a listed value is stored, an unlisted one
    // changes nothing.
    if (has_mode_list(m)) {
        for (int i = 0; i < m->profile->pad_mode_count; i++)
            if (m->profile->pad_modes[i].value == mode) m->settings.pad_mode[p] = mode;
        return;
    }
    // A keyboard player can only be given digital, in agreement with follow_source.
    if (m->settings.source[p] == 1) {
        if (mode == 2) m->settings.pad_mode[p] = 2;
        return;
    }
    // Anything below 1 becomes analog (1) and anything above 2 becomes digital (2).
    m->settings.pad_mode[p] = mode < 0 ? 1 : std::clamp(mode, 1, 2);
}

// Starts from the profile's button count and replaces it with the input count of the current mode,
// if the profile lists that mode. Without a profile it is 12, the length of the button name table.
int launcher_model_active_button_count(const LauncherModel* m, int player) {
    if (!m) return 0;
    if (!m->profile) return 12;
    int n = m->profile->button_count;
    if (has_mode_list(m)) {
        // Players past the second share the second one's mode, matching the clamp in
        // launcher_model_set_pad_mode.
        const int mode = m->settings.pad_mode[player <= 0 ? 0 : 1];
        for (int i = 0; i < m->profile->pad_mode_count; i++)
            if (m->profile->pad_modes[i].value == mode) n = m->profile->pad_modes[i].input_count;
    }
    return std::clamp(n, 0, kInputs);
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int pct) {
    if (m) m->settings.deadzone[player_index(player)] = std::clamp(pct, 0, 100);
}

// Going through the setter keeps the sum in 0 to 100: 95 plus 10 stores 100.
void launcher_model_deadzone_delta(LauncherModel* m, int player, int d) {
    if (m) launcher_model_set_deadzone(m, player, m->settings.deadzone[player_index(player)] + d);
}

// Both on and off put the first player on the keyboard and drop the pad; only mouse_enabled tells
// the two apart.
void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (!m || !m->host.mouse_source_offered) return;
    m->settings.source[0] = 1;
    forget_pad(m, 0);
    follow_source(m, 0);
    m->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float s) {
    if (m) m->settings.mouse_sensitivity = std::clamp(s, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

// Every negative input is stored as -1, so unbound has a single value.
void launcher_model_set_mouse_bind(LauncherModel* m, int i, int input) {
    if (m && i >= 0 && i < 3) m->settings.mouse_binds[i] = input < 0 ? -1 : input;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float s) {
    if (m && m->host.gyro_offered) m->settings.gyro_sensitivity = std::clamp(s, 0.25f, 4.0f);
}

// The result is either a literal or a pointer into the model, so it shows later edits and must not
// outlive the model.
const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
    if (!m) return "None";
    const int p = player_index(player);
    const int src = m->settings.source[p];
    if (src <= 0) return "None";
    if (src == 1)
        return m->host.mouse_source_offered && player <= 0 && m->settings.mouse_enabled
                   ? "Keyboard + Mouse"
                   : "Keyboard";
    // A pad named "Gamepad" with a GUID is shown by its GUID, which tells two unnamed pads apart
    // better than the shared word.
    if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
    if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
    return "Gamepad";
}

// Needs the factory copy: without has_defaults there is nothing valid to copy. Only this player's
// row of keys and pads is replaced.
void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    if (!m || !m->host.shortcuts_offered || !m->has_defaults) return;
    const int p = player_index(player);
    std::memcpy(m->settings.player_keys[p], m->defaults.player_keys[p],
                sizeof m->settings.player_keys[p]);
    std::memcpy(m->settings.player_pads[p], m->defaults.player_pads[p],
                sizeof m->settings.player_pads[p]);
}

// The shortcut defaults are kept on the model itself, apart from m->defaults, so has_defaults is
// not consulted.
void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m || !m->host.shortcuts_offered) return;
    std::memcpy(m->settings.shortcut_keys, m->shortcut_default_keys,
                sizeof m->settings.shortcut_keys);
    std::memcpy(m->settings.shortcut_pads, m->shortcut_default_pads,
                sizeof m->settings.shortcut_pads);
}

const char* launcher_button_name(int i) { return i >= 0 && i < 12 ? kButtonNames[i] : "?"; }

const char* launcher_hotkey_name(int i) { return i >= 0 && i < 18 ? kHotkeyNames[i] : "?"; }
