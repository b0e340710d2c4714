// [KeyMap] of config.ini as the game reads it, shared with the launcher so
// that its hotkey rows show what the game will take.
#pragma once

#include <string_view>

#include "host/bindings/binding_text.h"

// Calls fn(name, value) for every "name = value" line of every [KeyMap]
// section (the header's name in any letter case), both trimmed of blanks;
// lines starting with "#" or ";" are comments.
template <class Fn>
void keymap_text_entries(std::string_view text, Fn&& fn) {
    constexpr std::string_view kBlank = " \t\r\n";
    bool in_keymap = false;
    binding_text_split(text, '\n', [&in_keymap, &fn, kBlank](std::string_view raw) {
        const size_t start = raw.find_first_not_of(" \t");
        if (start == std::string_view::npos) return;
        const std::string_view line = raw.substr(start);
        if (line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[') {
            in_keymap = binding_text_iequal(line.substr(1, line.find(']') - 1), "KeyMap");
            return;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string_view::npos) return;
        fn(binding_text_trim(line.substr(0, eq), kBlank),
           binding_text_trim(line.substr(eq + 1), kBlank));
    });
}

// How many chords the game takes from a [KeyMap] value (0-4); the game's
// message on unknown key names is not printed.
int keymap_text_chord_count(std::string_view value);
