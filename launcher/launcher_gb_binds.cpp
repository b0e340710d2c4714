// runtime_prefs.ini's keyboard lines: read, de-duplicated, and rewritten in
// place so the runner's other preferences keep their text and order.
#include "launcher/launcher_gb_binds.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/bindings/binding_text.h"

namespace {

// Keeps the keyboard bindings in one in-memory table, s_gb, and mirrors it to the preferences
// file. The first operation fills the table from defaults, then the file, then duplicate removal;
// later reads come from memory and do not look at the file again. An edit changes the table first
// and then writes all slots back, replacing their lines where they stand. Code 0 means an empty
// slot throughout.
constexpr int kActions = 8;
// These names form the keys in the file, and their order is that of the rows in kGbDefaults.
const char* const kGbActionName[kActions] = {"up", "down", "left",  "right",
                                             "a",  "b",    "start", "select"};
// Up/W, Down/S, Left/A, Right/D, Z/J, X/K, Return, Backspace/Right Shift.
const int32_t kGbDefaults[kActions][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                          {29, 13}, {27, 14}, {40, 0}, {42, 229}};

// Static storage starts the init flag at 0, which is what makes the first operation load the
// table.
struct GbBindsState {
    int32_t s_gb_binds[kActions][2];
    int s_gb_binds_init;
};
GbBindsState s_gb;

// Action 4 with slot 1 gives "keyboard.a.1".
std::string key_of(int action, int slot) {
    return "keyboard." + std::string(kGbActionName[action]) + "." + std::to_string(slot);
}

void set_defaults() {
    for (int a = 0; a < kActions; a++)
        for (int s = 0; s < 2; s++) s_gb.s_gb_binds[a][s] = kGbDefaults[a][s];
}

// A failed read leaves the table as it is, so the defaults set beforehand stand.
void gb_load_prefs(const char* path) {
    std::string text;
    if (binding_text_read(path, &text) != 0) return;
    // A return inside the lambda skips one line only; the split goes on with the next.
    binding_text_split(text, '\n', [](std::string_view raw) {
        const std::string_view line = binding_text_trim(raw, " \t");
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view key = binding_text_trim(line.substr(0, eq), " \t\r\n");
        const std::string_view value = binding_text_trim(line.substr(eq + 1), " \t\r\n");
        for (int a = 0; a < kActions; a++)
            for (int s = 0; s < 2; s++) {
                if (key != key_of(a, s)) continue;
                // "key:82" stores 82 and "none" empties the slot. Other values, such as "key:" or
                // "key:4x", leave the slot's current binding; the 4 is the length of "key:".
                if (value.rfind("key:", 0) == 0 && value.size() > 4 &&
                    value.find_first_not_of("0123456789", 4) == std::string_view::npos)
                    s_gb.s_gb_binds[a][s] = binding_text_int(value.substr(4));
                else if (value == "none")
                    s_gb.s_gb_binds[a][s] = 0;
            }
    });
}

// Which of two slots holding the same key keeps it: one the user chose over
// one holding it as its default, then a primary over an alternate, then
// the earlier action.
bool keeps_over(int a, int s, int b, int t) {
    // If the file gives Down the key 82 and has no line for Up, Up holds 82 only as its default,
    // so Down keeps it and Up's primary is emptied.
    const bool chosen_a = s_gb.s_gb_binds[a][s] != kGbDefaults[a][s];
    const bool chosen_b = s_gb.s_gb_binds[b][t] != kGbDefaults[b][t];
    if (chosen_a != chosen_b) return chosen_a;
    if (s != t) return s < t;
    return a < b;
}

// For each key in use, finds the slot that wins against all others holding it and empties the
// rest. Only memory changes.
void resolve_duplicates() {
    for (int a = 0; a < kActions; a++)
        for (int s = 0; s < 2; s++) {
            const int32_t code = s_gb.s_gb_binds[a][s];
            // Empty slots all hold 0 and must not count as duplicates of each other.
            if (code == 0) continue;
            int ka = a, ks = s;
            for (int b = 0; b < kActions; b++)
                for (int t = 0; t < 2; t++)
                    if (s_gb.s_gb_binds[b][t] == code && keeps_over(b, t, ka, ks)) ka = b, ks = t;
            for (int b = 0; b < kActions; b++)
                for (int t = 0; t < 2; t++)
                    if (s_gb.s_gb_binds[b][t] == code && (b != ka || t != ks))
                        s_gb.s_gb_binds[b][t] = 0;
        }
}

// "key =" after leading blanks: the line of that preference.
bool line_sets(std::string_view line, const std::string& key) {
    line = binding_text_trim(line, " \t");
    if (line.rfind(key, 0) != 0) return false;
    // The "=" must follow the key directly or after blanks, so "keyboard.a.10 = none" is not taken
    // for "keyboard.a.1".
    line = binding_text_trim(line.substr(key.size()), " \t");
    return !line.empty() && line[0] == '=';
}

// Writes every slot, not just the edited one, because moving a key to one slot may have emptied
// another.
void gb_write_prefs(const char* path) {
    std::vector<std::string> lines;
    // A file that is there but cannot be read keeps its preferences.
    if (!binding_text_read_lines(path, &lines)) return;
    for (int a = 0; a < kActions; a++)
        for (int s = 0; s < 2; s++) {
            const std::string key = key_of(a, s);
            const int32_t code = s_gb.s_gb_binds[a][s];
            const std::string line = key + (code ? "=key:" + std::to_string(code) : "=none");
            // Without a matching line the search ends at lines.size() and the preference is
            // appended.
            size_t i = 0;
            while (i < lines.size() && !line_sets(lines[i], key)) i++;
            if (i < lines.size())
                lines[i] = line;
            else
                lines.push_back(line);
        }
    binding_text_write_lines(path, lines);
}

// The path counts for loading only while the table is unloaded; afterwards it just says where to
// write.
void ensure(const char* path) {
    if (!s_gb.s_gb_binds_init) tui_gb_binds_init(path);
}

}  // namespace

// Called directly, it reloads and drops bindings held only in memory. Defaults come first because
// the file may name just some slots, and duplicates last because a line may clash with a default
// left in place.
void tui_gb_binds_init(const char* path) {
    set_defaults();
    if (path) gb_load_prefs(path);
    resolve_duplicates();
    s_gb.s_gb_binds_init = 1;
}

// An empty slot also reads as 0, so the result alone does not tell it from a bad index.
int32_t tui_gb_binds_get_slot(const char* path, int action, int slot) {
    ensure(path);
    if (action < 0 || action >= kActions || slot < 0 || slot > 1) return 0;
    return s_gb.s_gb_binds[action][slot];
}

int32_t tui_gb_binds_get(const char* path, int action) {
    return tui_gb_binds_get_slot(path, action, 0);
}

void tui_gb_binds_set_slot(const char* path, int action, int slot, int32_t code) {
    ensure(path);
    if (action < 0 || action >= kActions || slot < 0 || slot > 1 || code < 0 || code >= 512) return;
    // Unbinding with 0 has no other holder to clear. Giving A the key 82 empties Up's slot if Up
    // held it.
    if (code != 0)
        for (auto& row : s_gb.s_gb_binds)
            for (int32_t& c : row)
                if (c == code) c = 0;
    // Stored after the sweep, which also empties this very slot when it already held the code.
    s_gb.s_gb_binds[action][slot] = code;
    if (path) gb_write_prefs(path);
}

void tui_gb_binds_set(const char* path, int action, int32_t code) {
    tui_gb_binds_set_slot(path, action, 0, code);
}

// Loading first sets the init flag; otherwise, after a reset without a path, the next call would
// load over the restored defaults.
void tui_gb_binds_reset(const char* path) {
    ensure(path);
    set_defaults();
    if (path) gb_write_prefs(path);
}
