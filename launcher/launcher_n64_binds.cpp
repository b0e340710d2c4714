// input.cfg: "<dev>.<input>.<slot>=<field>" lines under a comment header,
// read over the defaults and rewritten whole.
#include "launcher/launcher_n64_binds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "platform/atomic_file.h"
#include "platform/sdl_compat.h"

namespace {

// Keeps the keyboard and gamepad bindings of the N64 inputs in one table in memory, s_n64, and
// mirrors it to a text file. The first get, set or reset loads it: defaults fill both devices,
// then the lines of the file replace single slots. From then on gets read memory alone, while an
// accepted set or reset changes the table and writes the whole file from it. A binding's kind is
// also its index in kKindName, so the parser, the writer and the label switch depend on one
// numbering. Labels are made from kind and code without touching the table.
struct N64Slot {
    int kind;
    int code;
};
using N64Device = N64Slot[kN64Inputs][2];

// An entry's position is the input number callers pass and its row in the binding tables, while
// its text is the spelling in the file. parse_line matches that text exactly, case included, so
// after renaming one its saved lines go unread.
const char* const kN64InputKey[kN64Inputs] = {
    "A",         "B",          "Z",        "START",      "DPAD_UP",    "DPAD_DOWN",
    "DPAD_LEFT", "DPAD_RIGHT", "L",        "R",          "C_UP",       "C_DOWN",
    "C_LEFT",    "C_RIGHT",    "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char* const kDeviceName[2] = {"kb", "pad"};
// Field prefixes by kind (kind 0 is "none").
const char* const kKindName[8] = {"",      "key",    "button",   "axis+",
                                  "axis-", "joybtn", "joyaxis+", "joyaxis-"};

constexpr N64Slot kNone = {0, -1};
const N64Device kN64DefaultsKb = {
    {{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone},
    {{1, 81}, kNone}, {{1, 80}, kNone}, {{1, 79}, kNone},    {{1, 20}, kNone},   {{1, 8}, kNone},
    {{1, 12}, kNone}, {{1, 14}, kNone}, {{1, 13}, kNone},    {{1, 15}, kNone},   {{1, 26}, kNone},
    {{1, 22}, kNone}, {{1, 4}, kNone},  {{1, 7}, kNone}};
// Rows follow kN64InputKey. Z takes either trigger, axes 4 and 5 in the plus direction; C_UP is
// {4, 3}, axis 3 minus, which tui_n64_binds_label shows as R-Stick Up.
const N64Device kN64DefaultsPad = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone}, {{2, 11}, kNone},
    {{2, 12}, kNone}, {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone}, {{2, 10}, kNone},
    {{4, 3}, kNone},  {{3, 3}, kNone},  {{4, 2}, kNone},  {{3, 2}, kNone}, {{4, 1}, kNone},
    {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};

struct N64BindsState {
    N64Device s_binds[2];
    int s_init;
};
N64BindsState s_n64;

constexpr const char* kHeader =
    "# VelmarCourtTarvo input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

const char* path_or_default(const char* path) { return path && path[0] ? path : "input.cfg"; }

void set_device_defaults(int device) {
    std::memcpy(s_n64.s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad,
                sizeof(N64Device));
}

// A decimal number at the start of the text (what follows it is ignored).
bool parse_int(std::string_view text, int* out) {
    // strtol needs a terminated string, which a view into the file's text is not, so the text is
    // copied first.
    const std::string s(text);
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str()) return false;
    *out = int(v);
    return true;
}

// "none", or "<kind>:<number>"; false for anything else.
bool parse_field(std::string_view field, N64Slot* out) {
    if (field == "none") return *out = kNone, true;
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    // Starting at 1 keeps the empty prefix of kind 0 from matching a field such as ":5"; "axis+:5"
    // gives kind 3, code 5.
    for (int kind = 1; kind < 8; kind++)
        if (field.substr(0, colon) == kKindName[kind])
            return parse_int(field.substr(colon + 1), &out->code) && (out->kind = kind, true);
    return false;
}

void parse_line(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = line.substr(0, eq);
    // Cut at the outer dots, kb.START.1 gives device kb, input START and slot 1; a name with fewer
    // than two dots is dropped.
    const size_t first = name.find('.'), last = name.rfind('.');
    if (first == std::string_view::npos || first == last) return;
    const std::string_view dev = name.substr(0, first);
    const std::string_view input = name.substr(first + 1, last - first - 1);
    const std::string_view slot_text = name.substr(last + 1);
    const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    int slot = -1;
    if (device < 0 || !parse_int(slot_text, &slot) || slot < 0 || slot > 1) return;
    for (int i = 0; i < kN64Inputs; i++) {
        if (input != kN64InputKey[i]) continue;
        N64Slot value{};
        // A field that does not parse leaves the slot as it was, which is the default unless an
        // earlier line changed it.
        if (!parse_field(line.substr(eq + 1), &value)) return;
        N64Slot(&slots)[2] = s_n64.s_binds[device][i];
        slots[slot] = value;
        // This lets save_file leave out an empty second slot: START defaults to keys 40 and 88,
        // and kb.START.0=key:40 alone reads back as 40 with nothing beside it. A line for slot 1
        // therefore has to come after the one for slot 0.
        if (slot == 0) slots[1] = kNone;  // a first slot restarts the input
        return;
    }
}

void load_file(const char* path) {
    // Defaults go in before reading, so an unreadable file or an input without a line still has
    // its bindings.
    set_device_defaults(0);
    set_device_defaults(1);
    std::string text;
    if (binding_text_read(path_or_default(path), &text) != 0) return;
    binding_text_split(text, '\n', [](std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') return;
        parse_line(line);
    });
}

// A cleared first slot is written as "none": with no line it would read
// back as its default and the player's unbinding would be lost.
void save_file(const char* path) {
    std::string out = kHeader;
    // The longest line, pad.STICK_RIGHT with a joyaxis field and an eleven-character number, is 39
    // characters and fits.
    char line[96];
    for (int d = 0; d < 2; d++)
        for (int i = 0; i < kN64Inputs; i++)
            for (int s = 0; s < 2; s++) {
                const N64Slot b = s_n64.s_binds[d][i][s];
                if (b.kind >= 1 && b.kind <= 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDeviceName[d],
                                  kN64InputKey[i], s, kKindName[b.kind], b.code);
                else if (s == 0)
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDeviceName[d],
                                  kN64InputKey[i], s);
                else
                    continue;
                out += line;
            }
    psx_write_file_atomic(path_or_default(path), out.data(), out.size());
}

// Loads on the first call only. A later call with another path keeps the table already in memory;
// tui_n64_binds_init is what reads a file again.
void ensure(const char* path) {
    if (!s_n64.s_init) tui_n64_binds_init(path);
}

bool valid(int device, int input, int slot) {
    return device >= 0 && device <= 1 && input >= 0 && input < kN64Inputs && slot >= 0 && slot <= 1;
}

}  // namespace

void tui_n64_binds_init(const char* path) {
    load_file(path);
    s_n64.s_init = 1;
}

void tui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code) {
    ensure(path);
    const N64Slot b = valid(device, input, slot) ? s_n64.s_binds[device][input][slot] : kNone;
    if (kind) *kind = b.kind;
    if (code) *code = b.code;
}

void tui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code) {
    // The load has to come before the change: save_file writes out all of s_n64 and would
    // otherwise replace the player's other bindings with an unfilled table.
    ensure(path);
    if (!valid(device, input, slot)) return;
    // A kind outside 1 to 7 clears the slot, and its code is dropped for -1.
    s_n64.s_binds[device][input][slot] = kind >= 1 && kind <= 7 ? N64Slot{kind, code} : kNone;
    save_file(path);
}

void tui_n64_binds_reset_device(const char* path, int device) {
    ensure(path);
    if (device < 0 || device > 1) return;
    set_device_defaults(device);
    save_file(path);
}

void tui_n64_binds_label(int kind, int code, char* buf, int size) {
    if (!buf || size <= 0) return;
    static const char* const kButton[15] = {
        "A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
        "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                             "R-Stick Down",  "LT",           "RT"};
    static const char* const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                              "R-Stick Up",   "LT",         "RT"};
    // Guards both axis tables, which have six names each; a code outside 0 to 5 gets the generic
    // text.
    const bool axis = code >= 0 && code < 6;
    switch (kind) {
        case 1: {
            const char* name = sdlc_scancode_name(code);
            if (name && name[0])
                std::snprintf(buf, size_t(size), "%s", name);
            else
                std::snprintf(buf, size_t(size), "Key %d", code);
            break;
        }
        case 2:
            std::snprintf(buf, size_t(size), "%s",
                          code >= 0 && code < 15 ? kButton[code] : "Button");
            break;
        case 3:
            std::snprintf(buf, size_t(size), "%s", axis ? kAxisPlus[code] : "Axis+");
            break;
        case 4:
            std::snprintf(buf, size_t(size), "%s", axis ? kAxisMinus[code] : "Axis-");
            break;
        case 5:
            std::snprintf(buf, size_t(size), "Btn %d", code);
            break;
        case 6:
            std::snprintf(buf, size_t(size), "Axis %d+", code);
            break;
        case 7:
            std::snprintf(buf, size_t(size), "Axis %d-", code);
            break;
        default:
            std::snprintf(buf, size_t(size), "\xE2\x80\x94");
            break;
    }
}
