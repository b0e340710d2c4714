/*
 * Converts between the text of keybinds.ini and the numbers the game uses: section lines to
 * players, names to binding codes, and codes back to names and whole lines. Reading asks SDL first
 * and the alias table second. Writing uses SDL's names and "Mouse1" to "Mouse5", which the alias
 * table turns back into 513 to 517. No state is kept between calls.
 */
#include "host/bindings/keybinds_file.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sdl_compat.h"

namespace {

constexpr int kPlayers = 5;
constexpr int32_t kMouseFirst = 513, kMouseLast = 517;

const char* const mouse_names[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

// Names the alias table knows, for names SDL does not.
int32_t name_to_scancode(std::string_view name) {
    struct Alias {
        const char* name;
        int32_t code;
    };
    static const Alias kAliases[] = {
        {"enter", 40},        {"return", 40},    {"tab", 43},           {"space", 44},
        {"lshift", 225},      {"rshift", 229},   {"lctrl", 224},        {"rctrl", 228},
        {"lalt", 226},        {"ralt", 230},     {"backslash", 49},     {"escape", 41},
        {"esc", 41},          {"backspace", 42}, {"mouse1", 513},       {"mouse2", 514},
        {"mouse3", 515},      {"mouse4", 516},   {"mouse5", 517},       {"lmb", 513},
        {"mouse left", 513},  {"mmb", 514},      {"mouse middle", 514}, {"rmb", 515},
        {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
    };
    // The comparison below is exact, so table entries must be in lower case and shorter than 32
    // characters.
    const std::string lower = binding_text_lower(name.substr(0, 31));
    for (const Alias& a : kAliases)
        if (lower == a.name) return a.code;
    return 0;  // "none", empty and anything else
}

}  // namespace

int keybinds_file_section_player(std::string_view line) {
    // The line must not be empty, since substr(1) would throw; its first character is skipped
    // unchecked. "[player3]" gives "player3" and then 3.
    std::string_view name = line.substr(1);
    name = name.substr(0, name.find(']'));
    if (name.substr(0, 6) != "player") return 0;
    const std::string digits(name.substr(6));
    // strtol stops at the first non-digit after the number, so "[player2 x]" still selects player
    // 2.
    const long n = std::strtol(digits.c_str(), nullptr, 10);
    return n >= 1 && n <= kPlayers ? int(n) : 0;
}

int32_t keybinds_file_code(std::string_view text) {
    if (text.empty()) return 0;
    const std::string name(text);
    const int sc = sdlc_scancode_from_name(name.c_str());
    return sc != 0 ? sc : name_to_scancode(text);
}

const char* keybinds_file_code_name(int32_t code) {
    if (code >= kMouseFirst && code <= kMouseLast) return mouse_names[code - kMouseFirst];
    const char* n = code == 0 ? "" : sdlc_scancode_name(code);
    return n[0] ? n : "None";
}

// An alternate of 0 is left out with its comma, and keybinds_file_parse reads a line without a
// comma back as 0.
std::string keybinds_file_line(const char* key, int32_t primary, int32_t alt) {
    char line[160];
    if (alt)
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", key, keybinds_file_code_name(primary),
                      keybinds_file_code_name(alt));
    else
        std::snprintf(line, sizeof line, "%-9s = %s\n", key, keybinds_file_code_name(primary));
    return line;
}
