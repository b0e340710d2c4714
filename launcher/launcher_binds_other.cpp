// The other consoles' binding branches: which store each profile binds,
// which rows it fills, and where each edit goes. Rows follow the profile's
// pad buttons and are mapped onto each store's own input order.
#include "launcher/launcher_binds_other.h"

#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_console_pad_binds.h"
#include "launcher/launcher_gb_binds.h"
#include "launcher/launcher_genesis_binds.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_n64_binds.h"
#include "launcher/launcher_nes_binds.h"
#include "launcher/launcher_snes_binds.h"
#include "launcher/launcher_text.h"

namespace {

// Picks a store from the profile id and translates launcher rows into that store's input numbers,
// both when filling labels and when writing edits. The load records the borrowed keybinds path and
// has to come first, because the file names used later are derived from it. An edit checks the
// player and input against the limits of its branch, writes to the store, then refreshes the
// labels from it. Combinations a branch does not support fall through without a change, so callers
// can pass any player number to a refresh.
enum class Branch { n64, nes, genesis, gb, snes, gba, generic };

// Rows (the profiles' pad buttons) to each store's inputs.
const int kN64RowInput[18] = {4, 5, 6, 7, 0, 1, 2, 8, 9, 3, 10, 11, 12, 13, 14, 15, 16, 17};
// Row 7 is store button 8 and row 10 is store button 7; the first seven rows map straight through.
const int kGenesisRowButton[12] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 7, 11};
// Row 0 is store index 8 and row 4 is index 0.
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Only ten rows: row 6 maps to index 4, so indexes 2 and 3 of the shared store are not used.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

struct OtherBindsState {
    const char* keybinds_path;  // as given to the load, borrowed
};
OtherBindsState s_other;

Branch branch_of(const LauncherModel* model) {
    // A missing profile, a missing id and an unknown id all end in the generic branch, so the
    // result can always be switched on.
    const char* id = model->profile ? model->profile->id : nullptr;
    if (!id) return Branch::generic;
    if (!std::strcmp(id, "n64")) return Branch::n64;
    if (!std::strcmp(id, "nes")) return Branch::nes;
    if (!std::strcmp(id, "genesis")) return Branch::genesis;
    if (!std::strcmp(id, "gb") || !std::strcmp(id, "gbc")) return Branch::gb;
    if (!std::strcmp(id, "snes")) return Branch::snes;
    if (!std::strcmp(id, "gba")) return Branch::gba;
    return Branch::generic;
}

// These three branches share the tarvoui_keybinds store; the others have stores of their own.
bool keyboard_store(Branch b) {
    return b == Branch::snes || b == Branch::gba || b == Branch::generic;
}

// The generic store's rows: the row's button index, -1 past the rows.
int generic_index(Branch b, int row) {
    // The -1 serves both as the range check for edits and as the end mark of the loop in
    // generic_rows, so a table entry must not be negative.
    if (b == Branch::gba) return row >= 0 && row < 10 ? kGbaKbIndex[row] : -1;
    return row >= 0 && row < 12 ? kKbIndexSnes[row] : -1;
}

// The NES store is bound only when the host leaves the light gun to it.
bool nes_store(const LauncherModel* model) {
    // When this is false for an NES profile, key rows, camera keys and resets have no store behind
    // them and the functions below leave everything alone.
    return branch_of(model) == Branch::nes && !model->host.shortcuts_offered;
}

// These four names are only fallbacks: a path given to the load is used as it stands, whichever
// console is active.
const char* n64_cfg() { return launcher_binds_other_path("input.cfg"); }
const char* genesis_ini() { return launcher_binds_other_path("settings.ini"); }
const char* gb_prefs() { return launcher_binds_other_path("runtime_prefs.ini"); }
const char* nes_keybinds() { return launcher_binds_other_path("keybinds.ini"); }

// The light-gun options the toggles start from: the keybinds file's, or
// with the host's shortcut actions the settings' (unset reads as on, as in
// the file's defaults).
void nes_zapper_options(LauncherModel* model) {
    // Any value from 0 up starts as on; -1 starts as off. With the NES store in use, both values
    // are then passed by address to the store's getter.
    int mouse = model->settings.zapper_mouse >= 0;
    int crosshair = model->settings.zapper_crosshair >= 0;
    if (nes_store(model)) {
        tui_nes_binds_init(nes_keybinds());
        tui_nes_zapper_get(nes_keybinds(), &mouse, &crosshair);
    }
    model->zapper_mouse_on = mouse != 0;
    model->zapper_crosshair_on = crosshair != 0;
}

const char* guid_of(const LauncherModel* model, int player) {
    return model->settings.pad_guid[player - 1];
}

void n64_rows(LauncherModel* model, int player) {
    const LauncherN64PadPath pad;
    for (int row = 0; row < 18; row++) {
        int kind = 0, code = -1;
        // Device 0, the keyboard, is read for every player, so all players show the same key
        // labels. Only the pad labels depend on the player, through the GUID.
        tui_n64_binds_get(n64_cfg(), 0, kN64RowInput[row], 0, &kind, &code);
        tui_n64_binds_label(kind, code, model->key_label[player - 1][row], 32);
        tui_n64_pad_binds_source(pad.text, guid_of(model, player), kN64RowInput[row],
                                 model->pad_label[player - 1][row], 32);
    }
}

void genesis_rows(LauncherModel* model, int player) {
    for (int row = 0; row < 12; row++) {
        const int button = kGenesisRowButton[row];
        launcher_binds_key_text(tui_genesis_binds_get_key(genesis_ini(), player - 1, button),
                                model->key_label[player - 1][row]);
        int kind = 0, index = 0, direction = 0;
        tui_genesis_binds_get_pad(genesis_ini(), player - 1, button, &kind, &index, &direction);
        genesis_pad_label(kind, index, direction, model->pad_label[player - 1][row]);
    }
}

void gb_rows(LauncherModel* model) {
    // Fills the rows of player 1 only, and both key slots, unlike the other branches in this file.
    for (int action = 0; action < 8; action++) {
        launcher_binds_key_text(tui_gb_binds_get_slot(gb_prefs(), action, 0),
                                model->key_label[0][action]);
        launcher_binds_key_text(tui_gb_binds_get_slot(gb_prefs(), action, 1),
                                model->alt_label[0][action]);
    }
}

void generic_rows(LauncherModel* model, int player, Branch b) {
    // Ends at the first -1: after row 9 for the gba profile, after row 11 otherwise.
    for (int row = 0; generic_index(b, row) >= 0; row++)
        launcher_binds_key_text(tarvoui_keybinds_get_button(player, generic_index(b, row)),
                                model->key_label[player - 1][row]);
    if (b != Branch::snes) return;
    SnesPadList list;
    // The pad list is read once in the order of the config, then reordered through
    // kSnesUiToGamepadConfig for the rows.
    snes_gamepad_read_config_order(player - 1, list);
    for (int row = 0; row < 12; row++)
        snes_gamepad_label(list[kSnesUiToGamepadConfig[row]], model->pad_label[player - 1][row],
                           32);
}

void refresh_all(LauncherModel* model) {
    for (int p = 1; p <= 8; p++) launcher_binds_other_refresh(model, p);
}

bool first_two(int player) { return player == 1 || player == 2; }

}  // namespace

LauncherN64PadPath::LauncherN64PadPath() {
    // The pad file's path is derived from the N64 config path, so construct this only after the
    // load has recorded that path.
    tui_n64_pad_binds_path(launcher_binds_other_path("input.cfg"), text, sizeof text);
}

// Returns the borrowed path or the fallback itself, not a copy, so the text given to the load has
// to outlive every use.
const char* launcher_binds_other_path(const char* fallback) {
    return lm_text_or(s_other.keybinds_path, fallback);
}

void launcher_binds_other_load(LauncherModel* model, const char* keybinds_path) {
    // Set before the switch, whose cases already build their file names from it.
    s_other.keybinds_path = keybinds_path;
    switch (branch_of(model)) {
        case Branch::n64:
            tui_n64_binds_init(n64_cfg());
            tui_n64_pad_binds_init(LauncherN64PadPath().text);
            break;
        case Branch::nes:
            nes_zapper_options(model);
            break;
        case Branch::genesis:
            tui_genesis_binds_init(genesis_ini());
            break;
        case Branch::gb:
            tui_gb_binds_init(gb_prefs());
            break;
        default:
            // Serves the snes, gba and generic branches. The path goes in as given, with no
            // fallback name put in its place.
            tarvoui_keybinds_init(keybinds_path);
            break;
    }
}

void launcher_binds_other_refresh(LauncherModel* model, int player) {
    // Each line below tests its own player range, which lets launcher_binds_refresh loop over
    // players 1 to 8 for any console.
    const Branch b = branch_of(model);
    if (b == Branch::n64 && player >= 1 && player <= 8) n64_rows(model, player);
    if (b == Branch::genesis && first_two(player)) genesis_rows(model, player);
    if (b == Branch::gb && player == 1) gb_rows(model);
    if (nes_store(model) && player >= 1 && player <= 4) {
        for (int i = 0; i < 8; i++)
            launcher_binds_key_text(tui_nes_binds_get(nes_keybinds(), player - 1, i),
                                    model->key_label[player - 1][i]);
        // Camera keys belong to no player, so they are loaded once, along with player 1.
        if (player == 1) launcher_binds_refresh_camera(model);
    }
    if (keyboard_store(b) && first_two(player)) generic_rows(model, player, b);
}

void launcher_binds_other_set_button_slot(LauncherModel* model, int player, int input, int slot,
                                          int32_t code) {
    const Branch b = branch_of(model);
    // Any slot other than 1 counts as the primary. Only the N64 and Game Boy branches accept slot
    // 1; for the rest it ends in the plain return below.
    slot = slot == 1 ? 1 : 0;
    if (b == Branch::n64 && player >= 1 && player <= 8 && input >= 0 && input < 18) {
        // Code 0 is stored as kind 0 with code -1, the same pair n64_rows starts from. For
        // example, row 4 with code 40 writes kind 1, code 40 to store input 0.
        tui_n64_binds_set(n64_cfg(), 0, kN64RowInput[input], slot, code ? 1 : 0, code ? code : -1);
        // The keyboard bindings are shared, so one edit changes the labels of all eight players.
        return refresh_all(model);
    }
    if (nes_store(model) && player >= 1 && player <= 4 && input >= 0 && input < 8 && slot == 0) {
        tui_nes_binds_set(nes_keybinds(), player - 1, input, code);
    } else if (b == Branch::genesis && first_two(player) && input >= 0 && input < 12 && slot == 0) {
        tui_genesis_binds_set_key(genesis_ini(), player - 1, kGenesisRowButton[input], code);
    } else if (b == Branch::gb && player == 1 && input >= 0 && input < 8) {
        tui_gb_binds_set_slot(gb_prefs(), input, slot, code);
    } else if (keyboard_store(b) && first_two(player) && slot == 0 &&
               generic_index(b, input) >= 0) {
        // This store takes the player counted from 1, not player - 1, and needs the separate save
        // after the change.
        tarvoui_keybinds_set_button(player, generic_index(b, input), code);
        tarvoui_keybinds_save();
    } else {
        return;
    }
    launcher_binds_other_refresh(model, player);
}

void launcher_binds_other_set_field(LauncherModel* model, int player, int input, int a, int b,
                                    int c) {
    if (branch_of(model) != Branch::n64 || player < 1 || player > 8 || input < 0 || input >= 18)
        return;
    // Here the caller chooses the device (a), kind (b) and code (c), always for slot 0. All
    // players are refreshed because the device may be the shared keyboard.
    tui_n64_binds_set(n64_cfg(), a, kN64RowInput[input], 0, b, c);
    refresh_all(model);
}

void launcher_binds_other_set_pad_button(LauncherModel* model, int player, int input, int kind,
                                         int code, int direction) {
    const Branch b = branch_of(model);
    if (b == Branch::n64 && player >= 1 && player <= 8 && input >= 0 && input < 18 &&
        guid_of(model, player)[0]) {
        // Filed under the GUID, so it needs one. Two players may have the same pad, which is why
        // every player's rows are refreshed afterwards.
        tui_n64_pad_binds_set(LauncherN64PadPath().text, guid_of(model, player),
                              kN64RowInput[input], kind, code, direction);
        refresh_all(model);
    } else if (b == Branch::genesis && first_two(player) && input >= 0 && input < 12) {
        // Genesis pad bindings are kept per player, so no GUID is needed here.
        tui_genesis_binds_set_pad(genesis_ini(), player - 1, kGenesisRowButton[input], kind, code,
                                  direction);
        launcher_binds_other_refresh(model, player);
    } else if (b == Branch::snes) {
        snes_gamepad_set_button(model, player, input, kind, code, direction);
    }
}

void launcher_binds_other_reset_player(LauncherModel* model, int player) {
    const Branch b = branch_of(model);
    if (b == Branch::n64 && player >= 1 && player <= 8) {
        // With a pad, only that pad's bindings are reset. Without one, the shared keyboard device
        // is reset, which changes the key rows of every player.
        if (guid_of(model, player)[0])
            tui_n64_pad_binds_reset(LauncherN64PadPath().text, guid_of(model, player));
        else
            tui_n64_binds_reset_device(n64_cfg(), 0);
        return refresh_all(model);
    }
    if (b == Branch::genesis && first_two(player)) {
        tui_genesis_binds_reset(genesis_ini(), player - 1);
    } else if (b == Branch::gb && player == 1) {
        tui_gb_binds_reset(gb_prefs());
    } else if (b == Branch::snes && first_two(player) && guid_of(model, player)[0]) {
        // Has to be tested before the keyboard case, which also matches snes: with the two
        // swapped, a player with a pad would get the keyboard reset instead.
        snes_gamepad_reset_player(player - 1);
    } else if (keyboard_store(b) && first_two(player)) {
        // Reached for snes only when the player has no pad. As with an edit, the save is a
        // separate step.
        tarvoui_keybinds_reset_player(player);
        tarvoui_keybinds_save();
    } else {
        return;
    }
    launcher_binds_other_refresh(model, player);
}

void launcher_binds_refresh_camera(LauncherModel* model) {
    if (!nes_store(model)) return;
    // The twelve camera keys match the range 0 to 11 that launcher_model_begin_camera_capture
    // accepts.
    for (int k = 0; k < 12; k++)
        launcher_binds_key_text(tui_nes_camera_bind_get(nes_keybinds(), k), model->camera_label[k]);
}

void launcher_binds_set_camera(LauncherModel* model, int key, int32_t code) {
    if (!nes_store(model) || key < 0 || key > 11) return;
    tui_nes_camera_bind_set(nes_keybinds(), key, code);
    // Read back from the store, so the label shows what was kept and not merely what was asked
    // for.
    launcher_binds_key_text(tui_nes_camera_bind_get(nes_keybinds(), key), model->camera_label[key]);
}

void launcher_binds_reset_camera(LauncherModel* model) {
    if (!nes_store(model)) return;
    tui_nes_camera_bind_reset(nes_keybinds());
    launcher_binds_refresh_camera(model);
}

void launcher_binds_set_zapper(int mouse, int crosshair) {
    // Takes no model, so it neither checks the profile nor updates zapper_mouse_on and
    // zapper_crosshair_on; both are up to the caller.
    tui_nes_zapper_set(nes_keybinds(), mouse, crosshair);
}
