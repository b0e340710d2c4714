// The binding controller: the PlayStation branch of every operation, the
// hotkey rows read from config.ini's [KeyMap] as the game will read them,
// and the one hotkey line the launcher writes there.
#include "launcher/launcher_binds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "host/bindings/keymap_text.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_ini_kv.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_pad_sources.h"
#include "launcher/launcher_psx_binds.h"
#include "launcher/launcher_text.h"
#include "platform/sdl_compat.h"

// Routes each binding edit to the active console's store and copies the result into the label rows
// of the model. A PlayStation profile is handled here; for other profiles the same calls pass on
// to the launcher_binds_other functions. launcher_binds_load has to run first, since it sets the
// shared paths that later calls resolve. Player bindings are read back from the stores after an
// edit, while hotkeys come from config.ini at load and are written there one line at a time.
const char* const kHotkeyKey[18] = {
    "Fullscreen",    "Reset",     "Pause",      "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",  "VolumeDown", "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive", "Rewind",     "SaveStateMenu", "OpenLauncher",   "TurboToggle"};

// Same row order as kHotkeyKey: row 4, Turbo, falls back to Tab, and row 5 shows an empty text.
const char* const kHotkeyDef[18] = {"Alt+Return", "Ctrl+R",   "Shift+P",  "P",  "Tab",    "",
                                    "",           "Keypad +", "Keypad -", "F",  "R",      "",
                                    "",           "",         "F8",       "F7", "Ctrl+L", "F9"};

namespace {

constexpr int kPlayers = 8;
constexpr int kInputs = 24;
constexpr int kHotkeys = 18;
constexpr const char* kUnbound = "(unbound)";

// The files of the run, borrowed from the caller.
struct LauncherBindsState {
    const char* g_launcher_config_path;
    const char* g_launcher_keybinds_path;
};
// Null until the load; readers go through the path functions below, which supply the default
// names.
LauncherBindsState s_binds;

bool is_psx(const LauncherModel* model) {
    return model->profile && model->profile->id && std::strcmp(model->profile->id, "psx") == 0;
}

// Players count from 1 here, while the stores and the model's arrays take player - 1.
bool valid_player(int player) { return player >= 1 && player <= kPlayers; }

struct InputPath {
    char text[1024];
    // Resolved at construction, so it follows the currently bound keybinds path. As a temporary,
    // its text lasts until the end of the call it is passed to.
    InputPath() { launcher_binds_input_path(text, sizeof text); }
};

void key_rows(LauncherModel* model, int player) {
    const char* path = launcher_binds_keybinds_path();
    for (int i = 0; i < kInputs; i++) {
        launcher_binds_key_text(tui_psx_binds_get_slot(path, player - 1, i, 0),
                                model->key_label[player - 1][i]);
        launcher_binds_key_text(tui_psx_binds_get_slot(path, player - 1, i, 1),
                                model->alt_label[player - 1][i]);
    }
}

// A [KeyMap] value as its row shows it: the text before any "#", or
// "(unbound)" when it names nothing or the game would take no chord from it.
void hotkey_text(std::string_view value, char (&out)[32]) {
    // "F8 # note" is shown as "F8".
    const std::string_view shown = binding_text_trim(value.substr(0, value.find('#')), " \t\r");
    if (shown.empty() || binding_text_iequal(shown, "None") ||
        binding_text_iequal(shown, kUnbound) || keymap_text_chord_count(value) == 0)
        return lm_copy_text(out, sizeof out, kUnbound);
    // The view has no terminating null, hence the string copy.
    lm_copy_text(out, sizeof out, std::string(shown).c_str());
}

void load_hotkeys(LauncherModel* model) {
    // Defaults go in first, so an unreadable file or a name missing from it leaves them standing.
    for (int r = 0; r < kHotkeys; r++)
        lm_copy_text(model->hotkey_label[r], sizeof model->hotkey_label[r], kHotkeyDef[r]);
    std::string text;
    if (binding_text_read(launcher_binds_config_path(), &text) != 0) return;
    // Names match without regard to case. If a name is reported twice, the later value replaces
    // the earlier label.
    keymap_text_entries(text, [model](std::string_view name, std::string_view value) {
        for (int r = 0; r < kHotkeys; r++)
            if (binding_text_iequal(name, kHotkeyKey[r]))
                hotkey_text(value, model->hotkey_label[r]);
    });
}

}  // namespace

void launcher_binds_key_text(int32_t code, char (&out)[32]) {
    static const char* const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    const char* name = "";
    // Mouse codes are picked out before SDL is asked: 515 gives index 2, "Mouse3". A code for
    // which the lookup returns an empty name also ends as "(unbound)".
    if (code >= 513 && code <= 517)
        name = kMouseNames[code - 513];
    else if (code != 0)
        name = sdlc_scancode_name(code);
    lm_copy_text(out, sizeof out, name[0] ? name : kUnbound);
}

const char* launcher_binds_keybinds_path() {
    return lm_text_or(s_binds.g_launcher_keybinds_path, "keybinds.ini");
}

const char* launcher_binds_config_path() {
    return lm_text_or(s_binds.g_launcher_config_path, "config.ini");
}

void launcher_binds_input_path(char* buf, size_t size) {
    tui_pad_binds_sibling_path(launcher_binds_keybinds_path(), "input.ini", buf, int(size));
}

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path) {
    // Both paths are set before anything else, because the initialisation and refresh below
    // resolve their files through them.
    s_binds.g_launcher_config_path = config_path;
    s_binds.g_launcher_keybinds_path = keybinds_path;
    if (is_psx(model)) {
        tui_psx_binds_init(launcher_binds_keybinds_path());
        tui_psx_pad_binds_init(InputPath().text);
        launcher_binds_hydrate_psx_pad_names(model);
    } else {
        launcher_binds_other_load(model, keybinds_path);
    }
    launcher_binds_refresh(model);
    // Runs for every console, as the hotkeys do not depend on the profile.
    load_hotkeys(model);
}

void launcher_binds_refresh(LauncherModel* model) {
    for (int p = 1; p <= kPlayers; p++) reload_player_display(model, p);
}

void reload_player_display(LauncherModel* model, int player) {
    if (!valid_player(player)) return;
    if (!is_psx(model)) return launcher_binds_other_refresh(model, player);
    key_rows(model, player);
    // Built once and used for all 24 labels.
    const InputPath input;
    for (int i = 0; i < kInputs; i++)
        tui_psx_pad_binds_label(input.text, model->settings.pad_guid[player - 1], i,
                                model->pad_label[player - 1][i], 32);
}

void launcher_binds_set_button_slot(LauncherModel* model, int player, int input, int slot,
                                    int32_t code) {
    // Handed on before the range checks below, which hold for the PlayStation's 24 inputs only;
    // the other branch applies its own limits.
    if (!is_psx(model))
        return launcher_binds_other_set_button_slot(model, player, input, slot, code);
    if (!valid_player(player) || input < 0 || input >= kInputs) return;
    tui_psx_binds_set_slot(launcher_binds_keybinds_path(), player - 1, input, slot, code);
    // Reads the rows back from the store instead of formatting the code, so the page shows what
    // the store now holds.
    key_rows(model, player);
}

void launcher_binds_set_button(LauncherModel* model, int player, int input, int32_t code) {
    launcher_binds_set_button_slot(model, player, input, 0, code);
}

void launcher_binds_set_field(LauncherModel* model, int player, int input, int a, int b, int c) {
    if (!is_psx(model)) launcher_binds_other_set_field(model, player, input, a, b, c);
}

void launcher_binds_set_pad_button(LauncherModel* model, int player, int input, int kind, int code,
                                   int direction) {
    if (!is_psx(model))
        return launcher_binds_other_set_pad_button(model, player, input, kind, code, direction);
    if (!valid_player(player) || input < 0 || input >= kInputs) return;
    const char* guid = model->settings.pad_guid[player - 1];
    // Pad bindings are filed under the GUID, not the player number, so without one there is
    // nothing to write to.
    if (!guid[0]) return;
    tui_psx_pad_binds_set(InputPath().text, guid, input, kind, code, direction);
    tui_psx_pad_binds_remember(InputPath().text, guid, model->pad_name[player - 1], -1);
    tui_psx_pad_binds_label(InputPath().text, guid, input, model->pad_label[player - 1][input], 32);
}

void launcher_binds_save_psx_keyboard(LauncherModel* model, int player) {
    // keybinds.ini is the PlayStation file; another console's path holds
    // that console's own format.
    if (!is_psx(model) || !valid_player(player)) return;
    // The save takes the whole file; the player only decides which rows are reloaded.
    tui_psx_binds_save(launcher_binds_keybinds_path());
    reload_player_display(model, player);
}

void launcher_binds_reset_player(LauncherModel* model, int player) {
    if (!is_psx(model)) return launcher_binds_other_reset_player(model, player);
    if (!valid_player(player)) return;
    const char* guid = model->settings.pad_guid[player - 1];
    if (guid[0])
        tui_psx_pad_binds_reset(InputPath().text, guid);
    else
        tui_psx_binds_reset(launcher_binds_keybinds_path(), player - 1);
    reload_player_display(model, player);
}

void launcher_binds_set_hotkey(LauncherModel* model, int row, int32_t key, uint16_t modifiers) {
    if (row < 0 || row >= kHotkeys) return;
    std::string chord;
    // Key 0, or a key without a name, leaves the chord empty: the file gets "None" and the row
    // "(unbound)", which is also how hotkey_text shows "None" at the next load.
    if (key != 0) {
        const char* name = sdlc_key_name(key);
        // The game splits a value at every comma: the comma key (and any
        // key named with one) cannot be stored as a chord.
        if (std::strchr(name, ',')) return;
        if (name[0]) {
            // Each mask covers the left and the right key of SDL's modifier bits. Modifiers 0x0041
            // with R give "Ctrl+Shift+R"; the order of the prefixes is fixed, whichever key went
            // down first.
            if (modifiers & 0x00C0) chord += "Ctrl+";
            if (modifiers & 0x0300) chord += "Alt+";
            if (modifiers & 0x0003) chord += "Shift+";
            // Cuts the whole chord, prefixes included, to 63 characters.
            chord = (chord + name).substr(0, 63);
        }
    }
    launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[row],
                          chord.empty() ? "None" : chord.c_str());
    lm_copy_text(model->hotkey_label[row], sizeof model->hotkey_label[row],
                 chord.empty() ? kUnbound : chord.c_str());
}
