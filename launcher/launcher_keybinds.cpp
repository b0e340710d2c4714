// The generic two-player keybinds.ini: its layout, its reader and writer.
#include "launcher/launcher_keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "platform/atomic_file.h"
#include "platform/sdl_compat.h"

namespace {

constexpr int kButtons = 16;
const char* const s_buttons[kButtons] = {"a",     "b",      "x",  "y",    "l",    "r",
                                         "start", "select", "up", "down", "left", "right",
                                         "l2",    "r2",     "l3", "r3"};
// One SDL scancode per entry of s_buttons, in the same order: start is 40 (Return), select 229
// (right Shift). 0 leaves l3 and r3 unbound.
const int s_default_binds[kButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

struct KeybindsState {
    int s_binds[2][kButtons];
    char s_ini_path[512];
};
// Filled before main, so the getters and the key reader give the defaults even when init has not
// run.
KeybindsState s_kb = [] {
    KeybindsState s{};
    for (auto& row : s.s_binds) std::memcpy(row, s_default_binds, sizeof row);
    return s;
}();

constexpr const char* kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// Players count from 1. Any number but 2 gives the first row, so the index stays in range.
int row_of(int player) { return player == 2 ? 1 : 0; }

// Lays the file over the present binds: a button it does not name keeps its key, and a later line
// for the same button wins. Lines before the first section or in an unknown one are skipped.
void read_file(const std::string& text) {
    int player = -1;
    binding_text_split(text, '\n', [&player](std::string_view raw) {
        const std::string_view line = binding_text_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[') {
            // The whole trimmed line must match, letter case included; "[Player1]" gives -1 and
            // its keys are ignored.
            player = line == "[player1]" ? 0 : line == "[player2]" ? 1 : -1;
            return;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string_view::npos) return;
        const std::string key = binding_text_lower(binding_text_trim(line.substr(0, eq)));
        for (int i = 0; i < kButtons; i++)
            if (key == s_buttons[i])
                s_kb.s_binds[player][i] =
                    tarvoui_keybinds_code_from_name(binding_text_trim(line.substr(eq + 1)));
    });
}

const char* path_or_default() { return s_kb.s_ini_path[0] ? s_kb.s_ini_path : "keybinds.ini"; }

// The header and both players' sections; true when the file was replaced.
bool write_file() {
    std::string out = kHeader;
    char line[64];
    for (int p = 0; p < 2; p++) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int i = 0; i < kButtons; i++) {
            const int code = s_kb.s_binds[p][i];
            // Codes outside 1..511, and those SDL has no name for, are written as "None", which
            // reads back as 0.
            const char* name = code > 0 && code < 512 ? sdlc_scancode_name(code) : "";
            std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[i], name[0] ? name : "None");
            out += line;
        }
        out += '\n';
    }
    return psx_write_file_atomic(path_or_default(), out.data(), out.size()) == 0;
}

}  // namespace

int tarvoui_keybinds_code_from_name(std::string_view value) {
    if (value.empty()) return 0;
    // SDL's own names come first; the table adds short forms such as "lshift" for 225. A name
    // neither knows gives 0, unbound.
    if (const int code = sdlc_scancode_from_name(std::string(value).c_str())) return code;
    static const struct {
        const char* name;
        int code;
    } kAliases[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                    {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                    {"backslash", 49}, {"escape", 41},  {"esc", 41},    {"backspace", 42}};
    for (const auto& a : kAliases)
        if (binding_text_iequal(value.substr(0, 31), a.name)) return a.code;
    return 0;
}

// keybinds.ini goes beside the given file: for "/opt/game/config.ini" the last separator is at 9,
// so the first 10 characters are kept. Without a directory, or with one over 497 characters, the
// name stands alone and is relative to the working directory.
void tarvoui_keybinds_init(const char* path) {
    const std::string_view p = path ? path : "";
    const size_t sep = p.find_last_of("/\\");
    s_kb.s_ini_path[0] = 0;
    if (sep != std::string_view::npos && sep + 1 + 14 <= 511)
        std::snprintf(s_kb.s_ini_path, sizeof s_kb.s_ini_path, "%.*skeybinds.ini", int(sep + 1),
                      p.data());
    else
        std::snprintf(s_kb.s_ini_path, sizeof s_kb.s_ini_path, "keybinds.ini");
    std::string text;
    if (binding_text_read(s_kb.s_ini_path, &text) == 0) {
        read_file(text);
        std::printf("[Keybinds] Loaded %s\n", s_kb.s_ini_path);
    } else if (write_file()) {
        std::printf("[Keybinds] Wrote %s\n", s_kb.s_ini_path);
    }
}

void tarvoui_keybinds_save() {
    if (write_file()) std::printf("[Keybinds] Wrote %s\n", path_or_default());
}

// Points at the live table, row 0 for player 1; later loads, sets and resets show through it.
const int (*tarvoui_keybinds_get())[16] { return s_kb.s_binds; }

int tarvoui_keybinds_button_count() { return kButtons; }

const char* tarvoui_keybinds_button_name(int i) {
    return i >= 0 && i < kButtons ? s_buttons[i] : "?";
}

int tarvoui_keybinds_get_button(int player, int i) {
    return i >= 0 && i < kButtons ? s_kb.s_binds[row_of(player)][i] : 0;
}

// Changes memory only; the file follows with tarvoui_keybinds_save. The code is stored unchecked,
// as the writer and the key reader test its range themselves.
void tarvoui_keybinds_set_button(int player, int i, int code) {
    if (i >= 0 && i < kButtons) s_kb.s_binds[row_of(player)][i] = code;
}

void tarvoui_keybinds_reset_player(int player) {
    std::memcpy(s_kb.s_binds[row_of(player)], s_default_binds, sizeof s_default_binds);
}

uint32_t tarvoui_keybinds_read_player(const uint8_t* keystate, int player) {
    if (!keystate) return 0;
    // Word bits 0-11 and the button each one reads.
    static const int kBitButton[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};
    uint32_t word = 0;
    for (int bit = 0; bit < 12; bit++) {
        // With the defaults, holding key 29 is button 1 (b), which bit 11 reads, so the word is
        // 0x800. Buttons 12 to 15 (l2, r2, l3, r3) have no bit.
        const int code = s_kb.s_binds[row_of(player)][kBitButton[bit]];
        // keystate must hold 512 entries. Code 0 is skipped, so an unbound button never reads as
        // held.
        if (code >= 1 && code <= 511 && keystate[code]) word |= 1u << bit;
    }
    return word;
}
