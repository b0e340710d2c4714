// The PlayStation pad's layout in input.ini and its store's operations.
#include "launcher/launcher_pad_binds.h"

namespace {

// Ties the PlayStation pad to the shared pad-bind store. The two parallel tables, the seed text
// and the older-layout probe are gathered in kPsxPadSpec, and each function below passes that spec
// on with its own arguments and hands back the store's result unchanged. Nothing is remembered
// here between calls: the path comes in every time, and changes to the behaviour of an operation
// belong in the shared store.
const char* const kPsxPadKeyName[24] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};

// Entry i is the default source for key i of the table above, so both must be reordered together:
// entry 4 gives triangle "y" and entry 6 gives cross "a". The sign picks half of an axis; up is
// "lefty-" because SDL pads report down as positive.
const char* const kPsxPadDefaults[24] = {"dpup",
                                         "dpdown",
                                         "dpleft",
                                         "dpright",
                                         "y",
                                         "b",
                                         "a",
                                         "x",
                                         "leftshoulder",
                                         "lefttrigger",
                                         "rightshoulder",
                                         "righttrigger",
                                         "leftstick",
                                         "rightstick",
                                         "start",
                                         "back",
                                         "lefty-",
                                         "lefty+",
                                         "leftx-",
                                         "leftx+",
                                         "righty-",
                                         "righty+",
                                         "rightx-",
                                         "rightx+"};

// One string made of adjacent literals, so each line needs its own newline. It holds no button
// rows; the key names and their defaults are in the tables above.
constexpr const char* kPsxSeed =
    "; Brantovex input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// A file without stick-direction rows is of the older layout.
const char* const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};

}  // namespace

// Filled by position. The 24 is the length of both tables, and a table that grows without it would
// leave its new rows out.
const PadBindSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9,
                                 kPsxSeed,       kPsxLegacyProbe, 0};

void tui_psx_pad_binds_init(const char* path) { tui_pad_binds_init(&kPsxPadSpec, path); }

int tui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    return tui_pad_binds_remember(&kPsxPadSpec, path, guid, name, deadzone);
}

// The last two arguments are both plain ints, so swapping them would still compile.
int tui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                   int deadzone) {
    return tui_pad_binds_save_profile(&kPsxPadSpec, path, guid, name, custom, deadzone);
}

int tui_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
    return tui_pad_binds_rename(&kPsxPadSpec, path, guid, name);
}

int tui_psx_pad_binds_delete(const char* path, const char* guid) {
    return tui_pad_binds_delete(&kPsxPadSpec, path, guid);
}

void tui_psx_pad_binds_label(const char* path, const char* guid, int row, char* buf, int size) {
    tui_pad_binds_label(&kPsxPadSpec, path, guid, row, buf, size);
}

// Row, kind, code and direction are four ints in a row; the compiler does not notice a wrong
// order.
int tui_psx_pad_binds_set(const char* path, const char* guid, int row, int kind, int code,
                          int direction) {
    return tui_pad_binds_set(&kPsxPadSpec, path, guid, row, kind, code, direction);
}

int tui_psx_pad_binds_reset(const char* path, const char* guid) {
    return tui_pad_binds_reset(&kPsxPadSpec, path, guid);
}

int tui_psx_pad_binds_known_count(const char* path) {
    return tui_pad_binds_known_count(&kPsxPadSpec, path);
}

// Each caller-owned buffer is followed by its own size, the guid's pair first.
int tui_psx_pad_binds_known_at(const char* path, int n, char* guid, int guid_size, char* name,
                               int name_size) {
    return tui_pad_binds_known_at(&kPsxPadSpec, path, n, guid, guid_size, name, name_size);
}

int tui_psx_pad_binds_name(const char* path, const char* guid, char* buf, int size) {
    return tui_pad_binds_name(&kPsxPadSpec, path, guid, buf, size);
}

int tui_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
    return tui_pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}

int tui_psx_pad_binds_deadzone(const char* path, const char* guid) {
    return tui_pad_binds_deadzone(&kPsxPadSpec, path, guid);
}
