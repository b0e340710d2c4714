// config.ini's [GamepadMap] and Controller sections of the Super Nintendo
// profile.
#include "launcher/launcher_snes_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_ini_kv.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"

// Turns a row of the binding screen into a position in the Controls list. Row 4 goes to position
// 6, whose default is "B", while the last two rows are crossed: row 10 is position 5 (Start) and
// row 11 is position 4 (Back). The values must stay a permutation of 0 to 11, or two rows would
// share one entry.
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

// In the order of the Controls list, not of the screen rows. Reading falls back on these names and
// a reset writes them.
const char* const kSnesGamepadDefaultControls[12] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};

bool is_snes(const LauncherModel* model) {
    return model && model->profile && model->profile->id &&
           std::strcmp(model->profile->id, "snes") == 0;
}

// Players are 1 and 2 in the launcher_binds functions, while the functions that take player_index
// count from 0; hence the many "player - 1".
bool valid_player(int player) { return player == 1 || player == 2; }

const char* controls_key(int player_index) { return player_index == 0 ? "Controls" : "ControlsP2"; }

// Each controller has its own section, named by its guid, so a profile follows the device and not
// the player.
std::string pad_section(const char* guid) { return std::string("Controller.") + guid; }

// The value of the first "key = value" line of a section of config.ini
// (names in any letter case); false when there is none.
bool config_value(std::string_view section, std::string_view key, bool semicolon_comments,
                  std::string* value) {
    std::string text;
    // The file is read again on each call, so a value written just before is seen at once.
    if (binding_text_read(launcher_binds_config_path(), &text) != 0) return false;
    bool in_section = false, found = false;
    binding_text_split(text, '\n', [&](std::string_view raw) {
        const size_t start = raw.find_first_not_of(" \t");
        // The split goes on to the end of the text, so found makes the later lines fall through
        // and the first match wins.
        if (found || start == std::string_view::npos) return;
        const std::string_view line = binding_text_trim(raw.substr(start), "\t\r ");
        if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';')) return;
        if (line[0] == '[') {
            // For "[GamepadMap]" the bracket is at 11, so 10 characters from position 1 are
            // compared. Each header decides anew, so a section that appears twice is searched in
            // both places.
            in_section = binding_text_iequal(line.substr(1, line.find(']') - 1), section);
            return;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string_view::npos ||
            !binding_text_iequal(binding_text_trim(line.substr(0, eq), " \t"), key))
            return;
        *value = line.substr(eq + 1);
        found = true;
    });
    return found;
}

// A name shown on one line of config.ini: control characters become blanks.
std::string one_line(const char* name) {
    // A line feed inside a device name would otherwise start a new line in config.ini. The
    // unsigned cast keeps UTF-8 bytes, which could be negative as char, from being taken for
    // control characters.
    std::string s = name;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

void write_profile(const char* guid, const char* key, const std::string& value) {
    launcher_ini_kv_write(launcher_binds_config_path(), pad_section(guid).c_str(), key,
                          value.c_str());
}

}  // namespace

void snes_gamepad_read_config_order(int player_index, SnesPadList list) {
    // The defaults go in first, so positions the line does not reach keep them: "A, B" sets
    // positions 0 and 1 and leaves 2 to 11 at their defaults.
    for (int i = 0; i < 12; i++) lm_copy_text(list[i], 48, kSnesGamepadDefaultControls[i]);
    std::string value;
    if (!config_value("GamepadMap", controls_key(player_index), false, &value)) return;
    // Cuts off a trailing comment; config_value returns all that follows the equals sign.
    std::string_view rest = std::string_view(value).substr(0, value.find('#'));
    // Every piece counts, an empty last one included (a cleared R).
    for (int i = 0; i < 12; i++) {
        const size_t comma = rest.find(',');
        const std::string entry(binding_text_trim(rest.substr(0, comma)).substr(0, 47));
        lm_copy_text(list[i], 48, entry.c_str());
        // Must come before the removal below: npos plus 1 wraps to 0, and the same piece would be
        // read again.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

// Cleared entries are written as empty pieces between commas, which keeps the later ones in
// position when the line is read back. Twelve names of 47 characters and eleven separators make
// 586, so the cut at 767 does not touch a full list.
void snes_gamepad_write_config_order(int player_index, const SnesPadList list) {
    std::string joined;
    for (int i = 0; i < 12; i++) (joined += i ? ", " : "") += list[i];
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", controls_key(player_index),
                          joined.substr(0, 767).c_str());
}

void snes_gamepad_reset_player(int player_index) {
    SnesPadList list;
    for (int i = 0; i < 12; i++) lm_copy_text(list[i], 48, kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player_index, list);
}

// An empty value counts as absent, which is how a deleted profile disappears. The result is 1 even
// when the text was cut to fit buf, so a small buffer is enough to test for a key.
int snes_profile_get(const char* guid, const char* key, char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    std::string value;
    if (!guid || !guid[0] || !config_value(pad_section(guid), key, true, &value)) return 0;
    value = std::string(binding_text_trim(value, " \t\r"));
    if (buf && size > 0) lm_copy_text(buf, size_t(size), value.c_str());
    return value.empty() ? 0 : 1;
}

// Letter case is ignored, and "Lb" and "L1" share a label. A name outside the table, such as "A",
// is shown as it stands, and null or an empty name becomes "(unbound)". At most 32 bytes are
// written, whatever size says.
void snes_gamepad_label(const char* element, char* buf, int size) {
    static const struct {
        const char* name;
        const char* label;
    } kLabels[] = {{"Lb", "L1"},
                   {"L1", "L1"},
                   {"Rb", "R1"},
                   {"R1", "R1"},
                   {"L2", "L2"},
                   {"R2", "R2"},
                   {"L3", "L3"},
                   {"R3", "R3"},
                   {"Back", "Back"},
                   {"Guide", "Guide"},
                   {"Start", "Start"},
                   {"DpadUp", "D-Pad Up"},
                   {"DpadDown", "D-Pad Down"},
                   {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"}};
    const char* shown = element && element[0] ? element : "(unbound)";
    for (const auto& l : kLabels)
        if (element && binding_text_iequal(element, l.name)) shown = l.label;
    lm_copy_text(buf, size_t(std::min(size, 32)), shown);
}

// Changes one entry by reading the whole list, replacing that entry and writing the list back, so
// the other eleven survive. Row 4 with kind 1 and code 0 puts "A" at position 6.
void snes_gamepad_set_button(LauncherModel* model, int player, int row, int kind, int code,
                             int direction) {
    static const char* const kButtons[15] = {
        "A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
        "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
    if (!is_snes(model) || !valid_player(player) || row < 0 || row >= 12) return;
    const char* element = nullptr;
    // Kind 0 clears the row, kind 1 is a button index into kButtons, and kind 2 is an axis, of
    // which only 4 and 5 in the positive direction have a name here.
    if (kind == 0)
        element = "";
    else if (kind == 1 && code >= 0 && code < 15)
        element = kButtons[code];
    else if (kind == 2 && direction > 0 && (code == 4 || code == 5))
        element = code == 4 ? "L2" : "R2";
    // An input without a name leaves both the file and the label alone. A cleared row passes,
    // because its element is an empty string and not null.
    if (!element) return;
    SnesPadList list;
    snes_gamepad_read_config_order(player - 1, list);
    lm_copy_text(list[kSnesUiToGamepadConfig[row]], 48, element);
    snes_gamepad_write_config_order(player - 1, list);
    snes_gamepad_label(element, model->pad_label[player - 1][row], 32);
}

// Either a mapping or a name is enough. The 8-byte buffer may cut the value, but only the answer
// matters.
int launcher_binds_snes_profile_exists(LauncherModel* model, int player) {
    if (!is_snes(model) || !valid_player(player)) return 0;
    const char* guid = model->settings.pad_guid[player - 1];
    char value[8];
    return snes_profile_get(guid, "Controls", value, sizeof value) ||
           snes_profile_get(guid, "Name", value, sizeof value);
}

// Copies the mapping from config.ini, not from the labels in the model, into the section of the
// player's controller. The dead zone is held to 0 to 100, and a missing pad name leaves the stored
// one as it was.
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player) {
    if (!is_snes(model) || !valid_player(player)) return;
    const char* guid = model->settings.pad_guid[player - 1];
    if (!guid[0]) return;
    SnesPadList list;
    snes_gamepad_read_config_order(player - 1, list);
    std::string joined;
    for (int i = 0; i < 12; i++) (joined += i ? ", " : "") += list[i];
    write_profile(guid, "Controls", joined.substr(0, 767));
    write_profile(guid, "Deadzone",
                  std::to_string(std::clamp(model->settings.deadzone[player - 1], 0, 100)));
    if (model->pad_name[player - 1][0])
        write_profile(guid, "Name", one_line(model->pad_name[player - 1]));
}

// Stores the name with control characters blanked and sets NameCustom to 1. The model gets the
// same text, cut to its 64-byte field.
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name) {
    if (!is_snes(model) || !valid_player(player) || !name || !name[0]) return;
    const char* guid = model->settings.pad_guid[player - 1];
    if (!guid[0]) return;
    const std::string shown = one_line(name);
    write_profile(guid, "Name", shown);
    write_profile(guid, "NameCustom", "1");
    lm_copy_text(model->pad_name[player - 1], 64, shown.c_str());
}

void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player) {
    if (!is_snes(model) || !valid_player(player)) return;
    const char* guid = model->settings.pad_guid[player - 1];
    if (!guid[0]) return;
    // Blanking the values is enough: snes_profile_get reports an empty value as absent, so
    // launcher_binds_snes_profile_exists then answers 0.
    for (const char* key : {"Controls", "Name", "Deadzone"}) write_profile(guid, key, "");
    write_profile(guid, "NameCustom", "0");
}

// Copies the controller's stored profile into the player's live settings. Without stored Controls
// the current mapping stays, but the dead zone falls back to 10. The display is reloaded last,
// after the file and the settings have changed.
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player) {
    if (!is_snes(model) || !valid_player(player)) return;
    const char* guid = model->settings.pad_guid[player - 1];
    if (!guid[0]) return;
    char value[768];
    // The same buffer serves all three keys, so each value must be used before the next is
    // fetched.
    if (snes_profile_get(guid, "Controls", value, sizeof value))
        launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", controls_key(player - 1),
                              value);
    model->settings.deadzone[player - 1] = snes_profile_get(guid, "Deadzone", value, sizeof value)
                                               ? std::clamp(binding_text_int(value), 0, 100)
                                               : 10;
    if (snes_profile_get(guid, "Name", value, sizeof value))
        lm_copy_text(model->pad_name[player - 1], 64, value);
    reload_player_display(model, player);
}

// Works in two passes: the first gives a controller to players whose source is 2 but who have no
// guid, the second fills in names for those who have one. A null list counts as empty, so stored
// names are still shown with nothing connected.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads,
                                           int count) {
    if (!is_snes(model)) return;
    if (!pads) count = 0;
    TarvoLauncherCSettings& s = model->settings;
    for (int p = 0; p < 2; ++p) {
        if (s.source[p] != 2 || s.pad_guid[p][0]) continue;
        // Looked up anew for each player, so the controller just given to the first is not given
        // to the second as well. An empty string matches no candidate, because pads without a guid
        // are skipped first.
        const char* other = s.source[1 - p] == 2 ? s.pad_guid[1 - p] : "";
        for (int i = 0; i < count; ++i) {
            if (!pads[i].guid[0] || std::strcmp(pads[i].guid, other) == 0) continue;
            // The source must be set before the profile is applied, since applying looks up the
            // section by the guid stored in the model.
            launcher_model_set_source(model, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
            launcher_binds_apply_snes_pad_profile(model, p + 1);
            break;
        }
    }
    for (int p = 0; p < 2; ++p) {
        if (s.source[p] != 2 || !s.pad_guid[p][0]) continue;
        char name[64];
        // A name stored in the profile wins over the one the device reports, so a rename by the
        // player survives.
        if (snes_profile_get(s.pad_guid[p], "Name", name, sizeof name)) {
            lm_copy_text(model->pad_name[p], 64, name);
            continue;
        }
        for (int i = 0; i < count; ++i)
            if (std::strcmp(pads[i].guid, s.pad_guid[p]) == 0) {
                lm_copy_text(model->pad_name[p], 64, pads[i].name);
                model->pad_instance[p] = pads[i].instance_id;
                break;
            }
    }
}
