// Short texts of pad binding codes, the host-shortcut tables' controller
// column test and chord hint, and duplicate keys in a player's key table.
#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/controller_views.h"
#include "platform/sdl_compat.h"

namespace {

// Turns pad binding codes into short texts and answers questions about a player's bindings. A code
// of 0 or less is unbound, 1 to 99 a single button, 100 to 999 one direction of an axis, and 1000
// upwards a mask of buttons pressed together. The shortcut functions apply special rules to one
// system profile, using the connected pads and the stored codes. The key functions compare label
// texts across a player's primary and alternate tables. The model is only read here.
bool is_psx(const LauncherModel* m) { return m && m->profile == &kSystemProfilePsx; }

// A label naming a key: not empty, not "(unbound)" and not the "-" placeholder.
bool is_key_label(const char* s) {
    return s[0] && std::strcmp(s, "(unbound)") != 0 && std::strcmp(s, "-") != 0;
}

// Slot 0 is the primary table and any other slot the alternate one. The caller must pass a valid
// player and input; the scans below cover inputs 0 to 23.
const char* slot_label(const LauncherModel* m, int p, int input, int slot) {
    return slot ? m->alt_label[p][input] : m->key_label[p][input];
}

}  // namespace

const char* settings_pad_button_label(int button) {
    const char* s = sdlc_gamepad_string_for_button(button);
    if (!s || !s[0]) return "button";
    // Left is the SDL name, right the text shown: "leftshoulder" becomes "l1". A name not listed
    // is returned as it is.
    static const char* const kMap[][2] = {{"back", "select"},
                                          {"leftstick", "l3"},
                                          {"rightstick", "r3"},
                                          {"leftshoulder", "l1"},
                                          {"rightshoulder", "r1"}};
    for (const auto& e : kMap)
        if (std::strcmp(s, e[0]) == 0) return e[1];
    return s;
}

// The text is built in a local buffer and copied at the end, so a small output buffer gets a
// shortened but still terminated string.
void settings_pad_label(int code, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    char text[96];
    if (code <= 0) {
        std::snprintf(text, sizeof text, "(unbound)");
    } else if (code < 100) {
        // Codes sit one above the button number, which leaves 0 free for unbound: code 1 is button
        // 0.
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code < 1000) {
        // Two codes share each axis, even for minus and odd for plus. Code 105 gives 105 / 2 - 50
        // = 2, so axis 2 with "+".
        const char* axis = sdlc_gamepad_string_for_axis(code / 2 - 50);
        std::snprintf(text, sizeof text, "%s%c", axis && axis[0] ? axis : "axis",
                      code % 2 ? '+' : '-');
    } else {
        // What remains after 1000 is the button mask: 1003 leaves 3, so buttons 0 and 1 are joined
        // with " + ".
        const uint32_t bits = uint32_t(code - 1000);
        size_t n = 0;
        text[0] = '\0';
        for (int i = 0; i < 32; ++i) {
            if (!(bits & (1u << i))) continue;
            const int w = std::snprintf(text + n, sizeof text - n, "%s%s", n ? " + " : "",
                                        settings_pad_button_label(i));
            // snprintf returns the length it wanted to write, so a result that reaches the space
            // left means the name was cut. Stopping before n is advanced keeps it inside the
            // buffer.
            if (w < 0 || size_t(w) >= sizeof text - n) break;
            n += size_t(w);
        }
        // Code 1000 has an empty mask and reads as unbound.
        if (!n) std::snprintf(text, sizeof text, "(unbound)");
    }
    std::snprintf(out, out_size, "%s", text);
}

// Other profiles always get the column. With this one, source[0] must be 2 and one of the first
// eight pads must match player index 0.
bool assist_pad_column_available(const LauncherModel* m) {
    if (!is_psx(m)) return true;
    if (m->settings.source[0] != 2 || g_pad_count <= 0) return false;
    for (int i = 0; i < g_pad_count && i < 8; ++i) {
        // The launcher numbers pads from 0: -1 is "none".
        if (m->pad_instance[0] >= 0 && g_pads[i].instance_id == m->pad_instance[0]) return true;
        // The GUID is tried when the instance ID does not match. An empty stored GUID is skipped,
        // so it cannot match a pad whose GUID is empty too.
        if (m->settings.pad_guid[0][0] && std::strcmp(g_pads[i].guid, m->settings.pad_guid[0]) == 0)
            return true;
    }
    return false;
}

void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme& th) {
    if (!is_psx(m)) return;
    const int n = m->host.shortcut_count < 0   ? 0
                  : m->host.shortcut_count > 8 ? 8
                                               : m->host.shortcut_count;
    for (int i = 0; i < n; ++i) {
        const uint32_t c = m->settings.shortcut_pads[i];
        // Codes below 1000 hold one button or axis direction, not a chord. The first one found
        // draws the hint and returns, so it appears once at most.
        if (c >= 1 && c <= 999) {
            ImGui::TextColored(ImVec4(th.text_dim.r, th.text_dim.g, th.text_dim.b, th.text_dim.a),
                               "%s",
                               "Single-button shortcuts fire with Select held; capture two "
                               "buttons together for a chord without Select.");
            return;
        }
    }
}

bool keyboard_label_duplicated(const LauncherModel* m, int p, int input, int slot) {
    const char* label = slot_label(m, p, input, slot);
    if (!is_key_label(label)) return false;
    int uses = 0;
    for (int i = 0; i < 24; ++i)
        uses += (std::strcmp(m->key_label[p][i], label) == 0) +
                (std::strcmp(m->alt_label[p][i], label) == 0);
    // The scan also counts the slot being asked about, so one use is normal and two means a second
    // slot has the same label.
    return uses >= 2;
}

std::string keyboard_also_bound(const LauncherModel* m, int p, int input, int slot) {
    std::string list;
    const char* label = slot_label(m, p, input, slot);
    if (!is_key_label(label) || !keyboard_label_duplicated(m, p, input, slot)) return list;
    const char* const* names = m->profile ? m->profile->buttons : nullptr;
    const int count = m->profile ? m->profile->button_count : 0;
    for (int i = 0; i < 24; ++i) {
        // Only the asking slot itself is left out. If one input has the same key in both slots,
        // that input is still listed; an input matching in both slots is named once.
        const bool primary =
            std::strcmp(m->key_label[p][i], label) == 0 && !(slot == 0 && i == input);
        const bool alternate =
            std::strcmp(m->alt_label[p][i], label) == 0 && !(slot == 1 && i == input);
        if (!primary && !alternate) continue;
        if (!list.empty()) list += ", ";
        // An input without a name in the profile appears as "?", so the clash still shows.
        list += names && i < count ? names[i] : "?";
    }
    if (list.size() > 160) list.resize(160);
    return list;
}
