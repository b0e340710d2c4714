// keybinds.ini's lines as the game reads them, shared by the game side and
// the launcher's store so that the two can never read one file differently;
// and the binding names both writers put in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"

// The player 1-5 a "[player%d]" section line selects, or 0 for any other
// section (the number may follow blanks or a sign; no digits read as 0).
int keybinds_file_section_player(std::string_view line);

// The binding code of a name: 0 for an empty text, else SDL's scancode for
// the name, else the alias table ("Enter", "LMB", "Mouse Left" ...), else 0.
int32_t keybinds_file_code(std::string_view name);

// "None" for 0, "Mouse1".."Mouse5" for 513-517, SDL's scancode name else
// ("None" when SDL has none).
const char* keybinds_file_code_name(int32_t code);

// One binding line: "%-9s = %s", or "%-9s = %s, %s" with a bound alternate.
std::string keybinds_file_line(const char* key, int32_t primary, int32_t alt);

// The whole file: the header, then for players 1-5 the line "[player%d]",
// line(player index, input) for each of the 24 inputs, and an empty line.
template <class Line>
std::string keybinds_file_text(const char* header, Line&& line) {
    std::string text = header;
    for (int p = 0; p < 5; p++) {
        ((text += "[player") += std::to_string(p + 1)) += "]\n";
        for (int i = 0; i < 24; i++) text += line(p, i);
        text += '\n';
    }
    return text;
}

// Calls fn(player, key, primary, alt) for every binding line in a valid
// player section, the key trimmed and lower-cased; a line without a comma
// gives an unbound alternate. Sections, comments and blank lines as the
// game reads them; the caller decides which keys it knows.
template <class Fn>
void keybinds_file_parse(std::string_view text, Fn&& fn) {
    int player = 0;
    binding_text_split(text, '\n', [&player, &fn](std::string_view raw) {
        const std::string_view line = binding_text_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[') {
            player = keybinds_file_section_player(line);
            return;
        }
        const size_t eq = line.find('=');
        if (!player || eq == std::string_view::npos) return;
        const std::string key = binding_text_lower(binding_text_trim(line.substr(0, eq)));
        const std::string_view value = binding_text_trim(line.substr(eq + 1));
        const size_t comma = value.find(',');
        const int32_t primary = keybinds_file_code(binding_text_trim(value.substr(0, comma)));
        const int32_t alt = comma == std::string_view::npos
                                ? 0
                                : keybinds_file_code(binding_text_trim(value.substr(comma + 1)));
        fn(player, std::string_view(key), primary, alt);
    });
}
