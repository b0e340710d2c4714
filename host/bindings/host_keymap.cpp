// The host hotkeys: [KeyMap] of config.ini read into ten actions of up to
// four key chords each, the built-in chords for actions the file does not
// name, and the frontend's questions (event fires, chord held, label).
#include "host/bindings/host_keymap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "host/bindings/keymap_text.h"
#include "platform/sdl_compat.h"

namespace {

constexpr int kActions = 10;
constexpr int kMaxChords = 4;
// Each mask joins SDL's left and right bits of one modifier, so a test against it finds either
// key.
constexpr int kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;

struct HostKeyChord {
    int32_t key;       // SDL key code
    int32_t scancode;  // 0 when SDL has none for the name
    int32_t mods;      // SDL modifier bits
};

struct HostKeymapBinding {
    HostKeyChord chords[kMaxChords];
    int32_t count;
    int32_t configured;  // the file named the action but gave it no chord
};

struct HostKeymapState {
    HostKeymapBinding s_actions[kActions];
};
HostKeymapState s_keymap;

struct ActionDefaults {
    const char* name;
    HostKeyChord chords[2];
    int count;
};
// Actions index kDefaults and s_actions directly, so the rows of kDefaults must stand in the order
// of HostKeymapAction.
static_assert(HOST_KEY_FULLSCREEN == 0 && HOST_KEY_CAPTURE_MARK == kActions - 1);
// SDL gives keys without a character the key code 0x40000000 plus the scancode: 0x40000057 goes
// with scancode 87, which is 0x57.
const ActionDefaults kDefaults[kActions] = {
    {"Fullscreen", {{0x0D, 40, kAlt}, {0x66, 9, kCtrl}}, 2},
    {"Turbo", {{0x09, 43, 0}}, 1},
    {"VolumeUp", {{0x40000057, 87, 0}}, 1},
    {"VolumeDown", {{0x40000056, 86, 0}}, 1},
    {"DisplayPerf", {{0x66, 9, 0}}, 1},
    {"Rewind", {{0x40000041, 65, 0}}, 1},
    {"SaveStateMenu", {{0x40000040, 64, 0}}, 1},
    {"Scanlines", {{0x4000003F, 63, 0}}, 1},
    {"TurboToggle", {{0x40000042, 66, 0}}, 1},
    {"CaptureMark", {{0x6D, 16, kCtrl}}, 1},
};

// Each modifier group with any bit set becomes the whole group; GUI and the
// lock keys drop out. Left and right keys of a group are thus the same.
int normalised(int mods) {
    // For example 0x1041 (left Shift, left Ctrl and Num Lock) becomes 0x0003 | 0x00C0 = 0x00C3.
    int out = 0;
    for (const int group : {kShift, kCtrl, kAlt})
        if (mods & group) out |= group;
    return out;
}

bool valid_action(int action) { return action >= 0 && action < kActions; }

constexpr std::string_view kBlank = " \t\r\n";

// Letter case is ignored. On false, s is left as it was, so the caller can try the next prefix on
// the same text.
bool take_prefix(std::string_view& s, std::string_view prefix) {
    if (s.size() < prefix.size() || !binding_text_iequal(s.substr(0, prefix.size()), prefix))
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Appends at most one chord for one trimmed piece of a value. The words for "no key" return early,
// so they are not reported as unknown names.
void add_chord(HostKeymapBinding& b, std::string_view part, bool report) {
    if (binding_text_iequal(part, "(unbound)") || binding_text_iequal(part, "None")) return;
    int mods = 0;
    // Passes repeat until one takes nothing, which allows the modifiers in any order.
    // "Alt+Shift+F5" loses "Alt+" in the first pass, "Shift+" in the second, and the third ends
    // the loop with "F5" left.
    for (bool more = true; more;) {
        more = false;
        if (take_prefix(part, "Shift+")) mods |= kShift, more = true;
        if (take_prefix(part, "Ctrl+")) mods |= kCtrl, more = true;
        if (take_prefix(part, "Alt+")) mods |= kAlt, more = true;
    }
    // Blanks after the last plus go too, so "Ctrl+ F" reads as "Ctrl+F", while a bare "Ctrl+" adds
    // nothing. The copy gives the SDL lookups a terminated string, which a view into the file's
    // text is not.
    const std::string rest(binding_text_trim(part, kBlank));
    if (rest.empty()) return;
    const int32_t key = sdlc_key_from_name(rest.c_str());
    if (key == 0) {
        if (report) std::fprintf(stderr, "host_keymap: unknown key '%s'\n", rest.c_str());
        return;
    }
    // The count moves only here, so unknown names use up no slot and chords after the fourth are
    // dropped. A scancode of 0 is kept: such a chord can match by key code but is never seen as
    // held.
    if (b.count < kMaxChords)
        b.chords[b.count++] = {key, sdlc_scancode_from_name(rest.c_str()), mods};
}

void parse_action(HostKeymapBinding& b, std::string_view value, bool report = true) {
    // Starting from zero makes a later line for the same action replace the earlier one instead of
    // adding to it.
    b.count = 0;
    value = value.substr(0, 255);
    binding_text_split(value, ',', [&b, report](std::string_view part) {
        part = binding_text_trim(part, kBlank);
        if (!part.empty()) add_chord(b, part, report);
    });
    // "Turbo = None" ends with no chords and configured set, which keeps apply_defaults from
    // binding the action again. An empty value or one with only unknown names does the same.
    b.configured = b.count == 0;
}

void parse_keymap(std::string_view text) {
    keymap_text_entries(text, [](std::string_view name, std::string_view value) {
        for (int a = 0; a < kActions; a++)
            if (binding_text_iequal(name, kDefaults[a].name))
                parse_action(s_keymap.s_actions[a], value);
    });
}

void apply_defaults() {
    for (int a = 0; a < kActions; a++) {
        HostKeymapBinding& b = s_keymap.s_actions[a];
        // Must run after the parse: count and configured are both zero only for an action that no
        // line named.
        if (b.count != 0 || b.configured) continue;
        for (int i = 0; i < kDefaults[a].count; i++) b.chords[i] = kDefaults[a].chords[i];
        b.count = kDefaults[a].count;
    }
}

// Words for the one-character key names the overlays' font cannot show.
const char* key_word(const char* name) {
    if (!name[0] || name[1]) return name;
    static const struct {
        const char* chars;
        const char* word;
    } kWords[] = {{"\"'", "APOS"}, {"+", "PLUS"},   {",<", "COMMA"}, {"-_", "MINUS"},
                  {".>", "DOT"},   {"/?", "SLASH"}, {":;", "SEMI"},  {"=", "EQUAL"},
                  {"[{", "LBRK"},  {"\\|", "BSLH"}, {"]}", "RBRK"},  {"`~", "GRAVE"}};
    // strchr also finds the terminating zero, so the empty name has to leave at the first test;
    // here it would match the first row and become "APOS".
    for (const auto& w : kWords)
        if (std::strchr(w.chars, name[0])) return w.word;
    return name;
}

}  // namespace

int keymap_text_chord_count(std::string_view value) {
    // A local binding goes through the game's own parser, so the count follows the same rules and
    // the live keymap is not touched.
    HostKeymapBinding b{};
    parse_action(b, value, false);
    return b.count;
}

extern "C" {

void host_keymap_load(const char* path) {
    // Clearing first means that a second load keeps nothing from the earlier file. With no path or
    // a failed read, each action then gets its default chords.
    s_keymap = HostKeymapState{};
    std::string text;
    if (path && path[0] && binding_text_read(path, &text) == 0) parse_keymap(text);
    apply_defaults();
}

int host_keymap_match_event(int action, uint32_t key, uint32_t scancode, uint16_t modifiers) {
    if (!valid_action(action)) return 0;
    const int mods = normalised(modifiers);
    const HostKeymapBinding& b = s_keymap.s_actions[action];
    for (int i = 0; i < b.count; i++) {
        const HostKeyChord& c = b.chords[i];
        // Either code is enough. The test for a non-zero scancode keeps an event without one from
        // matching a chord whose name had none.
        const bool key_ok =
            int32_t(key) == c.key || (scancode > 0 && int64_t(scancode) == int64_t(c.scancode));
        // Equality, not a subset: with the defaults, Ctrl+F fires Fullscreen but not DisplayPerf,
        // whose chord is F with no modifiers.
        if (key_ok && normalised(c.mods) == mods) return 1;
    }
    return 0;
}

int host_keymap_match(int action, uint32_t key, uint16_t modifiers) {
    // Scancode 0 switches off the scancode half of the test.
    return host_keymap_match_event(action, key, 0, modifiers);
}

int host_keymap_down(int action, const uint8_t* keystate, uint16_t modifiers) {
    if (!valid_action(action) || !keystate) return 0;
    const int mods = normalised(modifiers);
    const HostKeymapBinding& b = s_keymap.s_actions[action];
    for (int i = 0; i < b.count; i++) {
        const HostKeyChord& c = b.chords[i];
        // The range keeps the index inside SDL's 512-entry array and passes over chords without a
        // scancode.
        if (c.scancode >= 1 && c.scancode <= 511 && keystate[c.scancode] &&
            normalised(c.mods) == mods)
            return 1;
    }
    return 0;
}

const char* host_keymap_label(int action, char* buf, size_t size) {
    if (!buf || size == 0) return "";
    buf[0] = 0;
    if (!valid_action(action)) return buf;
    const HostKeymapBinding& b = s_keymap.s_actions[action];
    if (b.count == 0) {
        const char* fallback = "";
        // After a load every action has chords or configured set, so these fallbacks show only
        // before the first load; an action unbound by the file gets an empty label.
        if (!b.configured && action == HOST_KEY_REWIND) fallback = "F8";
        if (!b.configured && action == HOST_KEY_SAVE_STATE_MENU) fallback = "F7";
        std::snprintf(buf, size, "%s", fallback);
        return buf;
    }
    const HostKeyChord& c = b.chords[0];
    const int mods = normalised(c.mods);
    std::snprintf(buf, size, "%s%s%s", mods & kCtrl ? "Ctrl+" : "", mods & kAlt ? "Alt+" : "",
                  mods & kShift ? "Shift+" : "");
    const char* name = sdlc_key_name(c.key);
    name = key_word(name[0] ? name : "?");
    // Measured in the buffer because snprintf returns the length before truncation. With size 6,
    // "Ctrl+" fills the buffer and the loop below adds nothing.
    size_t n = std::strlen(buf);
    for (; *name && n + 1 < size; name++) {
        char ch = *name;
        // The label keeps only characters from space to 'Z'. Lower case is raised, and each byte
        // of a non-ASCII name becomes its own '?'.
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
        else if (ch < ' ' || ch > 'Z')
            ch = '?';
        buf[n++] = ch;
    }
    buf[n] = 0;
    return buf;
}

}  // extern "C"
