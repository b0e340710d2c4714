// The N64 layout of input.ini (beside input.cfg) and the N64 pad profiles
// the controller keeps there.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_console_pad_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"

namespace {

// Ties the shared pad-binding functions to the N64 through one PadBindSpec and manages the stored
// profile of a player's controller. Save, rename and delete each check the player with n64_player
// first, then work on the profile in input.ini under the controller's GUID and bring the model
// into line. Save and delete finish with launcher_binds_refresh, while rename only updates that
// player's pad name.
const char* const kN64PadKeyName[18] = {
    "a",         "b",          "z",        "start",      "dpad_up",    "dpad_down",
    "dpad_left", "dpad_right", "l",        "r",          "c_up",       "c_down",
    "c_left",    "c_right",    "stick_up", "stick_down", "stick_left", "stick_right"};
const char* const kN64PadDefaults[18] = {
    "a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
    "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};
constexpr const char* kN64Seed =
    "; vornhal N64 input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard bindings are not kept here: they live in input.cfg.\n"
    "\n";

// Players count from 1, and the range is checked before player - 1 is used as an index. An empty
// GUID fails too, since profiles are addressed by it.
bool n64_player(const LauncherModel* model, int player) {
    return model && model->profile && model->profile->id &&
           std::strcmp(model->profile->id, "n64") == 0 && player >= 1 && player <= 8 &&
           model->settings.pad_guid[player - 1][0];
}

}  // namespace

// Both tables have 18 entries and pair up by position: z goes with lefttrigger+.
const PadBindSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0,
                                 kN64Seed,       nullptr,         4};

// For an op of rename the body becomes a call of tui_pad_binds_rename with kN64PadSpec put before
// the arguments.
#define N64_FORWARD(op, ...) \
    { return tui_pad_binds_##op(&kN64PadSpec, __VA_ARGS__); }
TUI_CONSOLE_PAD_BINDS(n64, source, N64_FORWARD)

void tui_n64_pad_binds_path(const char* cfg_path, char* buf, int size) {
    tui_pad_binds_sibling_path(cfg_path, "input.ini", buf, size);
}

void launcher_binds_save_n64_gamepad(LauncherModel* model, int player) {
    if (!n64_player(model, player) || model->settings.source[player - 1] != 2) return;
    const char* guid = model->settings.pad_guid[player - 1];
    const char* pad_name = model->pad_name[player - 1];
    char name[64];
    const size_t len = std::strlen(guid);
    // An empty name or the plain "Gamepad" does not tell one pad from another, so the end of the
    // GUID stands in: of 32 characters the last 8 are used, from offset 24.
    if (pad_name[0] && std::strcmp(pad_name, "Gamepad") != 0)
        lm_copy_text(name, sizeof name, pad_name);
    else if (len >= 8)
        std::snprintf(name, sizeof name, "Controller \xE2\x80\xA6%s", guid + len - 8);
    else
        std::snprintf(name, sizeof name, "Controller %s", guid);
    const LauncherN64PadPath path;
    // The custom-name mark is looked up first and handed back with the profile, so saving again
    // passes on what was already recorded.
    tui_n64_pad_binds_save_profile(path.text, guid, name,
                                   tui_n64_pad_binds_name_is_custom(path.text, guid),
                                   std::clamp(model->settings.deadzone[player - 1], 0, 100));
    lm_copy_text(model->pad_name[player - 1], 64, name);
    launcher_binds_refresh(model);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name) {
    if (!n64_player(model, player) || !name || !name[0]) return;
    tui_n64_pad_binds_rename(LauncherN64PadPath().text, model->settings.pad_guid[player - 1], name);
    lm_copy_text(model->pad_name[player - 1], 64, name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player) {
    if (!n64_player(model, player)) return;
    char guid[40];
    // Copied because the loop empties pad_guid in the model: with players 1 and 3 on one pad,
    // clearing player 1 would leave nothing to compare player 3 with.
    lm_copy_text(guid, sizeof guid, model->settings.pad_guid[player - 1]);
    tui_n64_pad_binds_delete(LauncherN64PadPath().text, guid);
    // Players on the forgotten pad go back to the keyboard.
    for (int p = 0; p < 8; p++) {
        TarvoLauncherCSettings& s = model->settings;
        if (s.source[p] != 2 || std::strcmp(s.pad_guid[p], guid) != 0) continue;
        s.source[p] = 1;
        s.pad_device[p] = 0;
        s.pad_guid[p][0] = 0;
        model->pad_instance[p] = 0;
        model->pad_name[p][0] = 0;
    }
    launcher_binds_refresh(model);
}
