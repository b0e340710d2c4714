// keybinds.ini on the game side: the reader and writer of the file, and the
// per-frame questions of the frontend (pad word, stick bytes, d-pad).
#include "host/bindings/psx_keybinds.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "host/bindings/keybinds_file.h"
#include "platform/atomic_file.h"
#include "platform/sdl_compat.h"

namespace {

constexpr int kPlayers = 5;
constexpr int kButtons = 24;
constexpr int kMouseFirst = 513, kMouseLast = 517;

struct PsxKeyButton {
    const char* name;
    const char* label;
    size_t offset;  // of the input inside a PsxKeybindRow
    uint16_t pad_bit;
};

// The field's name becomes both the key in the file and the offset, so the two cannot disagree.
// Renaming a field of PsxKeybindRow therefore changes the file format.
#define BX_KEY(field, label, bit) \
    { #field, label, offsetof(PsxKeybindRow, field), bit }
// The order is relied on elsewhere: psx_keybinds_dpad_active takes rows 0 to 3 as the d-pad, and
// psx_keybinds_sticks names rows 16 to 23 by number. A pad_bit of 0 marks a stick direction, which
// has no place in the pad word.
const PsxKeyButton s_buttons[kButtons] = {
    BX_KEY(up, "Up", 0x0010),           BX_KEY(down, "Down", 0x0040),
    BX_KEY(left, "Left", 0x0080),       BX_KEY(right, "Right", 0x0020),
    BX_KEY(cross, "Cross (X)", 0x4000), BX_KEY(circle, "Circle (O)", 0x2000),
    BX_KEY(square, "Square", 0x8000),   BX_KEY(triangle, "Triangle", 0x1000),
    BX_KEY(l1, "L1", 0x0400),           BX_KEY(r1, "R1", 0x0800),
    BX_KEY(l2, "L2", 0x0100),           BX_KEY(r2, "R2", 0x0200),
    BX_KEY(l3, "L3 (stick)", 0x0002),   BX_KEY(r3, "R3 (stick)", 0x0004),
    BX_KEY(start, "Start", 0x0008),     BX_KEY(select, "Select", 0x0001),
    BX_KEY(ls_up, "L-Stick Up", 0),     BX_KEY(ls_down, "L-Stick Down", 0),
    BX_KEY(ls_left, "L-Stick Left", 0), BX_KEY(ls_right, "L-Stick Right", 0),
    BX_KEY(rs_up, "R-Stick Up", 0),     BX_KEY(rs_down, "R-Stick Down", 0),
    BX_KEY(rs_left, "R-Stick Left", 0), BX_KEY(rs_right, "R-Stick Right", 0),
};
#undef BX_KEY

// Arrows, X S Z A, Q W E R, T Y, Return, Right Shift; the left stick on the
// arrows as well, the right stick unbound.
constexpr PsxKeybindRow s_default_binds = {82, 81, 80, 79,  27, 22, 29, 4,  20, 26, 8, 21,
                                           23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

// Both tables are indexed by player - 1, and a code of 0 means unbound.
struct PsxKeybindsState {
    PsxKeybindRow s_binds[kPlayers];
    PsxKeybindRow s_alt_binds[kPlayers];
    char s_ini_path[1024];
};
// Starting with the defaults gives every player working keys before init runs, and also when the
// file is missing or cannot be read.
PsxKeybindsState s_keybinds = {
    {s_default_binds, s_default_binds, s_default_binds, s_default_binds, s_default_binds}, {}, {}};

// Reaches a field by its byte offset, which works because every field of the row is an int32_t:
// input 4 (cross) lies 16 bytes in. The reference serves for reading and writing. The input is not
// checked, so callers must keep it within 0 to 23.
int32_t& code_of(PsxKeybindRow& row, int input) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&row) + s_buttons[input].offset);
}

bool valid_player(int player) { return player >= 1 && player <= kPlayers; }
bool valid_input(int input) { return input >= 0 && input < kButtons; }

// Whether one binding code is held; the mouse is asked only for a mouse code.
bool code_held(int32_t code, const uint8_t* keystate) {
    // Code 512 falls between the two ranges and is never held, and keystate is not read past entry
    // 511.
    if (code >= 1 && code <= 511) return keystate[code] != 0;
    // SDL's button mask has button 1 in bit 0, so 515 (Mouse3) shifts by 2 and tests bit 2.
    if (code >= kMouseFirst && code <= kMouseLast)
        return (sdlc_mouse_buttons() >> (code - kMouseFirst) & 1u) != 0;
    return false;
}

// The player must have been checked already, because player - 1 is used as an index directly.
// Either binding is enough.
bool held(const uint8_t* keystate, int player, int input) {
    return code_held(code_of(s_keybinds.s_binds[player - 1], input), keystate) ||
           code_held(code_of(s_keybinds.s_alt_binds[player - 1], input), keystate);
}

void parse_ini(std::string_view text) {
    keybinds_file_parse(text, [](int player, std::string_view key, int32_t primary, int32_t alt) {
        for (int i = 0; i < kButtons; i++) {
            // Keys that are not in the table are ignored. Inputs that the file does not mention
            // keep the codes they had, so a file with one line changes one input.
            if (key != s_buttons[i].name) continue;
            code_of(s_keybinds.s_binds[player - 1], i) = primary;
            code_of(s_keybinds.s_alt_binds[player - 1], i) = alt;
        }
    });
    // A player left without a single primary gets the whole default row back. Alternates do not
    // count here and are kept, so a player bound only through alternates has the default primaries
    // as well.
    for (PsxKeybindRow& row : s_keybinds.s_binds) {
        bool any = false;
        for (int i = 0; i < kButtons; i++) any = any || code_of(row, i) != 0;
        if (!any) row = s_default_binds;
    }
}

constexpr const char* kHeader =
    "# Brantovex Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

// The whole file, replaced in one step: a failed write leaves the old one.
void write_ini() {
    // The callback's p counts from 0 and indexes the tables directly, unlike the 1-based player
    // elsewhere.
    const std::string text = keybinds_file_text(kHeader, [](int p, int i) {
        return keybinds_file_line(s_buttons[i].name, code_of(s_keybinds.s_binds[p], i),
                                  code_of(s_keybinds.s_alt_binds[p], i));
    });
    if (psx_write_file_atomic(s_keybinds.s_ini_path, text.data(), text.size()) != 0) return;
    std::printf("[Keybinds] Wrote %s\n", s_keybinds.s_ini_path);
}

void set_ini_path(const std::string& path) {
    // One byte is kept back for the terminator, so at most 1023 characters are stored.
    const size_t n = std::min(path.size(), sizeof s_keybinds.s_ini_path - 1);
    std::memcpy(s_keybinds.s_ini_path, path.data(), n);
    s_keybinds.s_ini_path[n] = 0;
}

// keybinds.ini in the program's folder; a path without a dot in its last
// part is taken as the folder itself.
void derive_ini_path(const char* path) {
    // A null path counts as empty, which puts the file in the current directory.
    const std::string_view p = path ? path : "";
    const char* kFile = "keybinds.ini";
    if (p.empty()) return set_ini_path(kFile);
    // Examples for the cases below: "/opt/game/" and "/opt/game" both give
    // "/opt/game/keybinds.ini", "/opt/game.exe" gives "/opt/keybinds.ini", and "game.exe" gives
    // plain "keybinds.ini".
    if (p.back() == '/' || p.back() == '\\') return set_ini_path(std::string(p) + kFile);
    const size_t sep = p.find_last_of("/\\");
    const std::string_view last = sep == std::string_view::npos ? p : p.substr(sep + 1);
    if (last.find('.') == std::string_view::npos) return set_ini_path(std::string(p) + "/" + kFile);
    if (sep == std::string_view::npos) return set_ini_path(kFile);
    set_ini_path(std::string(p.substr(0, std::min<size_t>(sep + 1, 1023))) + kFile);
}

}  // namespace

extern "C" {

void psx_keybinds_init(const char* path) {
    // The path comes first, because the read, write_ini and later saves all take it from
    // s_ini_path.
    derive_ini_path(path);
    std::string text;
    const int err = binding_text_read(s_keybinds.s_ini_path, &text);
    if (err == ENOENT) {
        // Only a missing file is created: a file that exists but cannot be
        // read now keeps the player's bindings, and the defaults stay here.
        write_ini();
        return;
    }
    if (err != 0) return;
    // The file is laid over the current bindings, which are not reset first.
    parse_ini(text);
    std::printf("[Keybinds] Loaded %s\n", s_keybinds.s_ini_path);
}

int psx_keybinds_pad_word(const uint8_t* keystate, int player) {
    if (!keystate || !valid_player(player)) return -1;
    // Starts with all bits set, and each held input clears its own: cross alone gives 0xFFFFBFFF.
    // With nothing held the result is -1, the same value that bad arguments return, so a caller
    // cannot tell the two apart.
    uint32_t word = 0xFFFFFFFFu;
    for (int i = 0; i < kButtons; i++)
        if (s_buttons[i].pad_bit && held(keystate, player, i))
            word &= ~uint32_t(s_buttons[i].pad_bit);
    return int(word);
}

void psx_keybinds_sticks(const uint8_t* keystate, int player, uint8_t* sticks) {
    if (!keystate || !sticks || !valid_player(player)) return;
    // Later assignments win: with both directions held, right and down.
    static const struct {
        // input is a row of s_buttons: 18 is ls_left, which sends byte 0 to 0, and 19 is ls_right,
        // which sends it to 255. In each pair the row with 255 must stay second for right and down
        // to win.
        int input, byte;
        uint8_t value;
    } kPushes[] = {{18, 0, 0}, {19, 0, 255}, {16, 1, 0}, {17, 1, 255},
                   {22, 2, 0}, {23, 2, 255}, {20, 3, 0}, {21, 3, 255}};
    for (const auto& push : kPushes)
        if (held(keystate, player, push.input)) sticks[push.byte] = push.value;
}

int psx_keybinds_dpad_active(const uint8_t* keystate, int player) {
    if (!keystate || !valid_player(player)) return 0;
    // Rows 0 to 3 are up, down, left and right; the stick directions are not looked at, even where
    // they share the same keys.
    for (int i = 0; i < 4; i++)
        if (held(keystate, player, i)) return 1;
    return 0;
}

int psx_keybinds_button_count(void) { return kButtons; }

const char* psx_keybinds_button_name(int index) {
    return valid_input(index) ? s_buttons[index].name : "?";
}

const char* psx_keybinds_button_label(int index) {
    return valid_input(index) ? s_buttons[index].label : "?";
}

// Points at the live table, so later changes to the bindings show through it.
const PsxKeybindRow* psx_keybinds_get(void) { return s_keybinds.s_binds; }

int psx_keybinds_get_button(int player, int index) {
    if (!valid_input(index) || !valid_player(player)) return 0;
    return code_of(s_keybinds.s_binds[player - 1], index);
}

int psx_keybinds_get_button_alt(int player, int index) {
    if (!valid_input(index)) return 0;
    // A player out of range reads player 1's alternate here, while psx_keybinds_get_button returns
    // 0 for one.
    return code_of(s_keybinds.s_alt_binds[valid_player(player) ? player - 1 : 0], index);
}

void psx_keybinds_set_button(int player, int index, int code) {
    if (!valid_input(index) || !valid_player(player)) return;
    PsxKeybindRow& primary = s_keybinds.s_binds[player - 1];
    PsxKeybindRow& alt = s_keybinds.s_alt_binds[player - 1];
    // The code is taken from the player's other slots before it is stored, so one key does not
    // drive two inputs. With the default row, giving cross the code 82 clears both up and ls_up.
    // The alternate of the same input is cleared too, hence no index test on that line. Other
    // players are not touched.
    if (code != 0) {
        for (int i = 0; i < kButtons; i++) {
            if (i != index && code_of(primary, i) == code) code_of(primary, i) = 0;
            if (code_of(alt, i) == code) code_of(alt, i) = 0;
        }
    }
    code_of(primary, index) = code;
}

void psx_keybinds_set_button_alt(int player, int index, int code) {
    if (!valid_input(index)) return;
    // As in the getter, a player out of range means player 1's alternates, but here the code is
    // stored without clearing it from other slots.
    if (!valid_player(player)) {
        code_of(s_keybinds.s_alt_binds[0], index) = code;
        return;
    }
    PsxKeybindRow& primary = s_keybinds.s_binds[player - 1];
    PsxKeybindRow& alt = s_keybinds.s_alt_binds[player - 1];
    if (code != 0) {
        for (int i = 0; i < kButtons; i++) {
            // The mirror of psx_keybinds_set_button: here the input's own primary is cleared when
            // it holds the code, and only the alternate about to be written is passed over.
            if (code_of(primary, i) == code) code_of(primary, i) = 0;
            if (i != index && code_of(alt, i) == code) code_of(alt, i) = 0;
        }
    }
    code_of(alt, index) = code;
}

void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    // Changes memory only; the file keeps the old bindings until psx_keybinds_save.
    s_keybinds.s_binds[player - 1] = s_default_binds;
    s_keybinds.s_alt_binds[player - 1] = PsxKeybindRow{};
}

void psx_keybinds_save(void) {
    // The path is empty only while init has not run, and write_ini needs one to write to.
    if (!s_keybinds.s_ini_path[0]) set_ini_path("keybinds.ini");
    write_ini();
}

}  // extern "C"
