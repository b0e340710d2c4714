// The Super Nintendo layout of input.ini, its older element names, and the
// Genesis pad labels the controller's Genesis rows show.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/bindings/binding_text.h"
#include "launcher/launcher_console_pad_binds.h"
#include "platform/sdl_compat.h"

namespace {

// An element's index in this list is its store index, the number that
// tui_snes_pad_binds_index_from_ui returns and that picks its default in kSnesPadDefaults.
const char* const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                         "a",  "b",    "x",    "y",     "l",      "r"};
// Paired by index with kSnesPadKeyName. SDL names the face buttons by Xbox position, so the
// right-hand SNES "a" defaults to "b" and the bottom "b" to "a"; "x" and "y" cross over in the
// same way.
const char* const kSnesPadDefaults[12] = {
    "dpup", "dpdown", "dpleft", "dpright", "back",         "start",
    "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
constexpr const char* kSnesSeed =
    "; vornhal input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// From a settings row to a store index. The first four rows agree, then the orders part: row 4
// gives 6 ("a"), row 10 gives 5 ("start") and row 11 gives 4 ("select").
const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Several old names may lead to one new name, as "l1" and "lb" do. Names that did not change are
// listed too, because a name without an entry comes back as null.
const struct {
    const char* old_name;
    const char* name;
} kLegacyToken[] = {{"dpadup", "dpup"},
                    {"dpaddown", "dpdown"},
                    {"dpadleft", "dpleft"},
                    {"dpadright", "dpright"},
                    {"a", "a"},
                    {"b", "b"},
                    {"x", "x"},
                    {"y", "y"},
                    {"back", "back"},
                    {"start", "start"},
                    {"guide", "guide"},
                    {"l1", "leftshoulder"},
                    {"lb", "leftshoulder"},
                    {"r1", "rightshoulder"},
                    {"rb", "rightshoulder"},
                    {"l2", "lefttrigger"},
                    {"r2", "righttrigger"},
                    {"l3", "leftstick"},
                    {"r3", "rightstick"}};

}  // namespace

const PadBindSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0,
                                  kSnesSeed,       nullptr,          0};

// Makes a function body that puts the SNES spec before the operation's own arguments. The op name
// is pasted onto tui_pad_binds_, and at least one argument must follow it, or the call would end
// in a stray comma.
#define SNES_FORWARD(op, ...) \
    { return tui_pad_binds_##op(&kSnesPadSpec, __VA_ARGS__); }
TUI_CONSOLE_PAD_BINDS(snes, label, SNES_FORWARD)

int tui_snes_pad_binds_index_from_ui(int row) {
    // A row outside 0..11 gives -1, so callers must test the result before they index with it.
    return row >= 0 && row < 12 ? kUiToStore[row] : -1;
}

// The result points at a literal in the table: it stays valid for the whole run and must not be
// freed.
const char* tui_snes_pad_binds_legacy_token(const char* name) {
    if (!name) return nullptr;
    // Only the first 23 characters are compared, far more than the longest old name has.
    const std::string_view n = std::string_view(name).substr(0, 23);
    for (const auto& t : kLegacyToken)
        if (binding_text_iequal(n, t.old_name)) return t.name;
    return nullptr;
}

// There is no size parameter: buf must hold 32 bytes, the limit of each write below.
void genesis_pad_label(int kind, int code, int direction, char* buf) {
    if (!buf) return;
    if (kind == 1) {
        const char* name = sdlc_gamepad_string_for_button(code);
        std::snprintf(buf, 32, "%s", name && name[0] ? name : "(unbound)");
    } else if (kind == 2) {
        const char* name = sdlc_gamepad_string_for_axis(code);
        // The sign shows which way the axis was pushed, and a direction of 0 counts as positive:
        // an axis named "leftx" with direction -1 reads "leftx-".
        std::snprintf(buf, 32, "%s%c", name && name[0] ? name : "axis", direction < 0 ? '-' : '+');
    } else {
        std::snprintf(buf, 32, "(unbound)");
    }
}
