// settings.ini's player sections: read once, and one section rewritten in
// place after every change.
#include "launcher/launcher_genesis_binds.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/bindings/binding_text.h"

namespace {

// Holds keys and pad inputs for four players in s_gen and keeps each player's part in an
// "[input.pN]" section of the settings file. The first operation loads defaults and then the file;
// after that, reads are served from memory. A change updates one player's entries and rewrites
// that player's section, while lines of other sections keep their text. Keys and pad inputs are
// independent, and one key may serve several buttons or players, since nothing here removes
// duplicates.
constexpr int kPlayers = 4;
constexpr int kButtons = 12;
// Used after "key." and "pad." as names in the file; the position is the button index shared by
// all the tables here.
const char* const kGenKeyName[kButtons] = {"Up", "Down",  "Left", "Right", "A", "B",
                                           "C",  "Start", "X",    "Y",     "Z", "Mode"};

struct GenPad {
    int kind;  // 0 none, 1 button, 2 axis
    int index;
    int direction;  // -1 or +1 for an axis
};

// All four players start with these pad buttons, but only the first two have default keys.
const int kGenDefaultPadButton[kButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
const int kGenDefaultKeyP1[kButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int kGenDefaultKeyP2[kButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};

struct GenesisBindsState {
    int s_key[kPlayers][kButtons];
    GenPad s_pad[kPlayers][kButtons];
    int s_init;
};
// Zero from static storage, so s_init makes the first operation load.
GenesisBindsState s_gen;

constexpr std::string_view kBlanks = " \t";

// Players 3 and 4 get key 0, unbound. The pad entries are of kind 1, where direction is unused and
// stays 0.
void set_player_defaults(int p) {
    for (int b = 0; b < kButtons; b++) {
        s_gen.s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
        s_gen.s_pad[p][b] = {1, kGenDefaultPadButton[b], 0};
    }
}

void gen_load_ini(const char* path) {
    std::string text;
    if (binding_text_read(path, &text) != 0) return;
    // Carries the current section from line to line; -1 means outside the player sections, where
    // lines are skipped.
    int player = -1;
    binding_text_split(text, '\n', [&player](std::string_view raw) {
        const std::string_view line = binding_text_trim(raw, " \t\r\n");
        if (!line.empty() && line[0] == '[') {
            // For "[input.p2]" the bracket is at 9, so 8 characters are taken from position 1:
            // "input.p2".
            const std::string_view name = line.substr(1, line.find(']') - 1);
            // Cleared before the search, so an unrelated section ends the previous player's
            // instead of feeding it values.
            player = -1;
            for (int p = 0; p < kPlayers; p++)
                if (name == "input.p" + std::to_string(p + 1)) player = p;
            return;
        }
        if (line.empty() || line[0] == '#' || line[0] == ';' || player < 0) return;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view name = binding_text_trim(line.substr(0, eq), kBlanks);
        const std::string_view value = binding_text_trim(line.substr(eq + 1), kBlanks);
        for (int b = 0; b < kButtons; b++) {
            if (name == "key." + std::string(kGenKeyName[b]))
                s_gen.s_key[player][b] = binding_text_int(value);
            if (name != "pad." + std::string(kGenKeyName[b])) continue;
            GenPad& pad = s_gen.s_pad[player][b];
            // Emptied before parsing, so "none" or an unrecognised value unbinds the input rather
            // than leaving its default.
            pad = {0, 0, 0};
            if (value.rfind("button:", 0) == 0) {
                pad = {1, binding_text_int(value.substr(7)), 0};
            } else if (value.rfind("axis:", 0) == 0) {
                // In "axis:3:-" the last colon is at 6 and a minus follows, giving -1. In "axis:3"
                // the last colon is the one after "axis", no minus follows, and the direction is
                // +1.
                const size_t colon = value.rfind(':');
                const bool minus = colon + 1 < value.size() && value[colon + 1] == '-';
                pad = {2, binding_text_int(value.substr(5)), minus ? -1 : 1};
            }
        }
    });
}

// Only the first path is read; later calls use theirs for writing alone.
void ensure(const char* path) {
    if (!s_gen.s_init) tui_genesis_binds_init(path);
}

// Guards both indexes of s_key and s_pad; getters answer with zeros and setters return before
// changing anything.
bool valid(int player, int button) {
    return player >= 0 && player < kPlayers && button >= 0 && button < kButtons;
}

bool is_header(std::string_view line) {
    line = binding_text_trim(line, kBlanks);
    return !line.empty() && line[0] == '[';
}

// The line assigns name ("name =" after blanks).
bool assigns(std::string_view line, const std::string& name) {
    line = binding_text_trim(line, kBlanks);
    if (line.rfind(name, 0) != 0) return false;
    // What follows the name must begin with "=", so a line "key.Alt = 4" does not count as
    // "key.A".
    line = binding_text_trim(line.substr(name.size()), kBlanks);
    return !line.empty() && line[0] == '=';
}

// Builds the player's 24 lines, then either appends a new section or merges them into the existing
// one, where comments and unknown settings stay.
void gen_write_player(const char* path, int p) {
    std::vector<std::string> lines;
    // Settings that are there but cannot be read are never replaced.
    if (!binding_text_read_lines(path, &lines)) return;

    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    // The name is kept beside the line because the merge searches by name and writes the whole
    // line. This order, keys before pads, is also the order in a new section.
    std::vector<std::pair<std::string, std::string>> wanted;  // name, whole line
    for (int b = 0; b < kButtons; b++) {
        const std::string name = "key." + std::string(kGenKeyName[b]);
        wanted.emplace_back(name, name + " = " + std::to_string(s_gen.s_key[p][b]));
    }
    for (int b = 0; b < kButtons; b++) {
        const GenPad& pad = s_gen.s_pad[p][b];
        const std::string name = "pad." + std::string(kGenKeyName[b]);
        // Stays "none" for any kind other than 1 and 2, which the loader reads back as unbound.
        std::string value = "none";
        if (pad.kind == 1) value = "button:" + std::to_string(pad.index);
        if (pad.kind == 2)
            value = "axis:" + std::to_string(pad.index) + ":" + (pad.direction < 0 ? "-" : "+");
        wanted.emplace_back(name, name + " = " + value);
    }

    // Matches by prefix, so text after the header is tolerated; the closing bracket in header
    // keeps "[input.p10]" from passing for player 1.
    size_t head = 0;
    while (head < lines.size() && !(is_header(lines[head]) &&
                                    binding_text_trim(lines[head], kBlanks).rfind(header, 0) == 0))
        head++;
    if (head == lines.size()) {
        // Puts one blank line before the new section, except in an empty file or after a line that
        // is already empty.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const auto& w : wanted) lines.push_back(w.second);
    } else {
        for (const auto& [name, line] : wanted) {
            // Found anew for each name, because an insertion below moves the end of the section
            // down by one.
            size_t end = head + 1;
            while (end < lines.size() && !is_header(lines[end])) end++;
            // last ends on the final non-blank line of the section, or on the header if there is
            // none. With the header at 4, settings at 5 and 6 and a blank at 7, a missing setting
            // is inserted at 7, so the blank still separates the next section.
            size_t at = head + 1, last = head;
            while (at < end && !assigns(lines[at], name)) {
                if (!binding_text_trim(lines[at], kBlanks).empty()) last = at;
                at++;
            }
            if (at < end)
                lines[at] = line;
            else
                lines.insert(lines.begin() + ptrdiff_t(last + 1), line);
        }
    }
    binding_text_write_lines(path, lines);
}

}  // namespace

// Defaults go in first so that settings absent from the file have a value. Calling it again
// rereads the file over the table; the result is 0 in every case.
int tui_genesis_binds_init(const char* path) {
    for (int p = 0; p < kPlayers; p++) set_player_defaults(p);
    gen_load_ini(path);
    s_gen.s_init = 1;
    return 0;
}

int tui_genesis_binds_get_key(const char* path, int player, int button) {
    ensure(path);
    return valid(player, button) ? s_gen.s_key[player][button] : 0;
}

// Each output pointer may be null. A bad player or button yields kind, index and direction 0, the
// same as an unbound input.
void tui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index,
                               int* direction) {
    ensure(path);
    const GenPad pad = valid(player, button) ? s_gen.s_pad[player][button] : GenPad{};
    if (kind) *kind = pad.kind;
    if (index) *index = pad.index;
    if (direction) *direction = pad.direction;
}

// Leaves other buttons with the same scancode as they are, so a key can be shared.
void tui_genesis_binds_set_key(const char* path, int player, int button, int scancode) {
    ensure(path);
    if (!valid(player, button)) return;
    s_gen.s_key[player][button] = scancode;
    gen_write_player(path, player);
}

void tui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index,
                               int direction) {
    ensure(path);
    if (!valid(player, button)) return;
    // Direction is reduced to what the file can express: for an axis -5 becomes -1 and 0 becomes
    // +1, for other kinds it is 0. Memory and a later reload therefore agree on it.
    s_gen.s_pad[player][button] = {kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    gen_write_player(path, player);
}

// Loading first matters: otherwise the section would be merged correctly but the other players'
// entries would still be unloaded zeros in memory. Only this player's keys and pad inputs return
// to the defaults.
void tui_genesis_binds_reset(const char* path, int player) {
    ensure(path);
    if (player < 0 || player >= kPlayers) return;
    set_player_defaults(player);
    gen_write_player(path, player);
}
