// The NES runner's keybinds file: its reader, its new-file layout, and the
// single keys the launcher changes in place.
#include "launcher/launcher_nes_binds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "launcher/launcher_ini_kv.h"
#include "launcher/launcher_keybinds.h"
#include "platform/atomic_file.h"
#include "platform/sdl_compat.h"

namespace {

// Holds the NES player keys, the zapper switches and the camera keys in memory as scancodes,
// backed by an INI file that stores key names. Loading lays down the defaults and reads the file
// over them; an absent file is written out complete, while an existing one is only given the
// camera keys it lacks. After that the getters answer from memory, and a change updates memory and
// then writes just the keys concerned, so the text of the file is not generated again.
constexpr int kPlayers = 4, kInputs = 8, kCameraKeys = 12;
const char* const kNesKbKeyName[kInputs] = {"up", "down", "left",  "right",
                                            "a",  "b",    "start", "select"};
// The file's order: a, b, select, start, up, down, left, right.
const int kRunnerOrder[kInputs] = {4, 5, 7, 6, 0, 1, 2, 3};
// Defaults follow kNesKbKeyName, not the file's order: up is 82 and a is 29.
const int kNesDefaultsP1[kInputs] = {82, 81, 80, 79, 29, 27, 40, 49};
const int kNesDefaultsP2[kInputs] = {26, 22, 4, 7, 14, 15, 49, 229};
const char* const kNesCameraKeyName[kCameraKeys] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
const int kNesCameraDefaults[kCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// s_nes_camera_seen marks the camera keys found in the file, so that loading can tell an absent
// key from one set to no key. s_nes_binds_init starts at zero as static storage, which makes the
// first ensure load.
struct NesBindsState {
    int s_nes_binds[kPlayers][kInputs];
    int s_nes_camera_binds[kCameraKeys];
    bool s_nes_camera_seen[kCameraKeys];
    int s_nes_zapper_mouse;
    int s_nes_zapper_crosshair;
    int s_nes_binds_init;
};
NesBindsState s_nes;

// Codes outside 1 to 511 and keys without a name become None, so a key is never written with an
// empty value.
const char* key_name(int code) {
    const char* name = code > 0 && code < 512 ? sdlc_scancode_name(code) : "";
    return name[0] ? name : "None";
}

std::string player_section(int player) { return "player" + std::to_string(player + 1); }

// Only the first two players have default keys; players 3 and 4 start at 0, which is written as
// None.
void set_player_defaults(int p) {
    for (int i = 0; i < kInputs; i++)
        s_nes.s_nes_binds[p][i] = p == 0 ? kNesDefaultsP1[i] : p == 1 ? kNesDefaultsP2[i] : 0;
}

bool truthy(std::string_view v) {
    return binding_text_iequal(v, "true") || v == "1" || binding_text_iequal(v, "yes");
}

// The current section is carried from line to line, and a repeated key overwrites the earlier one.
// Keys are lowercased before comparing, but section names must match exactly.
void nes_kb_load_ini(const std::string& text) {
    std::string section;
    binding_text_split(text, '\n', [&section](std::string_view raw) {
        const std::string_view line = binding_text_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[') {
            // For [player1] the closing bracket is at 8, giving the 7 characters player1. With no
            // closing bracket the count is huge and substr takes the rest of the line.
            section = line.substr(1, line.find(']') - 1);
            return;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        const std::string key = binding_text_lower(binding_text_trim(line.substr(0, eq)));
        const std::string_view value = binding_text_trim(line.substr(eq + 1));
        for (int p = 0; p < kPlayers; p++)
            if (section == player_section(p))
                for (int i = 0; i < kInputs; i++)
                    if (key == kNesKbKeyName[i])
                        s_nes.s_nes_binds[p][i] = tarvoui_keybinds_code_from_name(value);
        if (section == "zapper" && key == "mouse") s_nes.s_nes_zapper_mouse = truthy(value);
        if (section == "zapper" && key == "crosshair") s_nes.s_nes_zapper_crosshair = truthy(value);
        if (section != "camera") return;
        for (int k = 0; k < kCameraKeys; k++)
            if (key == kNesCameraKeyName[k]) {
                s_nes.s_nes_camera_binds[k] = tarvoui_keybinds_code_from_name(value);
                // Set whatever the value was, so a camera key the player has unbound is not given
                // its default again by tui_nes_binds_init.
                s_nes.s_nes_camera_seen[k] = true;
            }
    });
}

void write_new_file(const char* path) {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    auto line = [&out](std::string_view key, std::string_view value) {
        (((out += key) += " = ") += value) += '\n';
    };
    for (int p = 0; p < 2; p++) {
        out += "[" + player_section(p) + "]\n";
        // kRunnerOrder holds indexes into kNesKbKeyName: 4, 5, 7, 6 come out as a, b, select,
        // start.
        for (int i : kRunnerOrder) line(kNesKbKeyName[i], key_name(s_nes.s_nes_binds[p][i]));
        out += '\n';
    }
    out +=
        "[zapper]\n"
        "# Mouse as the Zapper light gun (default on for Zapper games):\n"
        "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    line("mouse", s_nes.s_nes_zapper_mouse ? "true" : "false");
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    line("crosshair", s_nes.s_nes_zapper_crosshair ? "true" : "false");
    out +=
        "\n[camera]\n"
        "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int k = 0; k < kCameraKeys; k++)
        line(kNesCameraKeyName[k], key_name(s_nes.s_nes_camera_binds[k]));
    out +=
        "\n"
        "# Gamepad bindings (SDL game-controller button names).\n"
        "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
        "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
        "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
        "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
        "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    // These sections are fixed text: nes_kb_load_ini has no case for them, and they have no
    // counterpart in s_nes.
    for (int pad = 1; pad <= 2; pad++)
        out += "[gamepad" + std::to_string(pad) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
               "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
    psx_write_file_atomic(path, out.data(), out.size());
}

void ensure(const char* path) {
    if (!s_nes.s_nes_binds_init) tui_nes_binds_init(path);
}

void write_key(const char* path, const std::string& section, const char* key, int code) {
    launcher_ini_kv_write_exact(path, section.c_str(), key, key_name(code));
}

void write_player(const char* path, int player) {
    for (int i : kRunnerOrder)
        write_key(path, player_section(player), kNesKbKeyName[i], s_nes.s_nes_binds[player][i]);
}

}  // namespace

void tui_nes_binds_init(const char* path) {
    for (int p = 0; p < kPlayers; p++) set_player_defaults(p);
    std::memcpy(s_nes.s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    std::memset(s_nes.s_nes_camera_seen, 0, sizeof s_nes.s_nes_camera_seen);
    s_nes.s_nes_zapper_mouse = s_nes.s_nes_zapper_crosshair = 1;
    std::string text;
    const int err = binding_text_read(path, &text);
    if (err == 0) {
        nes_kb_load_ini(text);
        // A file holding only look_up gets the other eleven camera keys added.
        for (int k = 0; k < kCameraKeys; k++)
            if (!s_nes.s_nes_camera_seen[k])
                write_key(path, "camera", kNesCameraKeyName[k], s_nes.s_nes_camera_binds[k]);
    } else if (err == ENOENT) {
        // Only a file that does not exist is created. After another read error the defaults stay
        // in memory and the file is left as it is, because writing here would replace bindings
        // that merely could not be read.
        write_new_file(path);
    }
    // Set after a failed read too, so later calls use the defaults instead of reading again.
    s_nes.s_nes_binds_init = 1;
}

int tui_nes_binds_get(const char* path, int player, int input) {
    ensure(path);
    return player >= 0 && player < kPlayers && input >= 0 && input < kInputs
               ? s_nes.s_nes_binds[player][input]
               : 0;
}

void tui_nes_binds_set(const char* path, int player, int input, int code) {
    ensure(path);
    if (player < 0 || player >= kPlayers || input < 0 || input >= kInputs) return;
    s_nes.s_nes_binds[player][input] = code;
    write_key(path, player_section(player), kNesKbKeyName[input], code);
}

// Players 3 and 4 have no default keys, so a reset unbinds them and writes None for all eight
// inputs.
void tui_nes_binds_reset(const char* path, int player) {
    ensure(path);
    if (player < 0 || player >= kPlayers) return;
    set_player_defaults(player);
    write_player(path, player);
}

void tui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    ensure(path);
    if (mouse) *mouse = s_nes.s_nes_zapper_mouse;
    if (crosshair) *crosshair = s_nes.s_nes_zapper_crosshair;
}

// Any nonzero argument counts as on: 5 is kept as 1 and written as true.
void tui_nes_zapper_set(const char* path, int mouse, int crosshair) {
    s_nes.s_nes_zapper_mouse = mouse != 0;
    s_nes.s_nes_zapper_crosshair = crosshair != 0;
    launcher_ini_kv_write_exact(path, "zapper", "mouse", mouse ? "true" : "false");
    launcher_ini_kv_write_exact(path, "zapper", "crosshair", crosshair ? "true" : "false");
}

int tui_nes_camera_bind_get(const char* path, int key) {
    ensure(path);
    return key >= 0 && key < kCameraKeys ? s_nes.s_nes_camera_binds[key] : 0;
}

void tui_nes_camera_bind_set(const char* path, int key, int code) {
    ensure(path);
    if (key < 0 || key >= kCameraKeys) return;
    s_nes.s_nes_camera_binds[key] = code;
    write_key(path, "camera", kNesCameraKeyName[key], code);
}

void tui_nes_camera_bind_reset(const char* path) {
    ensure(path);
    // Memory is restored first because the loop writes from it; player keys and zapper switches
    // are not touched.
    std::memcpy(s_nes.s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    for (int k = 0; k < kCameraKeys; k++)
        write_key(path, "camera", kNesCameraKeyName[k], s_nes.s_nes_camera_binds[k]);
}
