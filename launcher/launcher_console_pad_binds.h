// The gamepad mapping store's operations with another console's layout filled
// in (input.ini layouts of the Super Nintendo and N64 profiles): the same
// thirteen operations as the PlayStation ones, under the console's prefix.
#pragma once

#include "launcher/launcher_pad_binds.h"

// Declares (or, with a body, defines) tui_<prefix>_pad_binds_* for a layout;
// the label operation is named by the caller.
// clang-format off
#define TUI_CONSOLE_PAD_BINDS(prefix, label_name, BODY)                                          \
    void tui_##prefix##_pad_binds_init(const char* path)                                          \
        BODY(init, path)                                                                          \
    int tui_##prefix##_pad_binds_remember(const char* path, const char* guid, const char* name,   \
                                          int deadzone)                                           \
        BODY(remember, path, guid, name, deadzone)                                                \
    int tui_##prefix##_pad_binds_save_profile(const char* path, const char* guid,                 \
                                              const char* name, int custom, int deadzone)         \
        BODY(save_profile, path, guid, name, custom, deadzone)                                    \
    int tui_##prefix##_pad_binds_rename(const char* path, const char* guid, const char* name)     \
        BODY(rename, path, guid, name)                                                            \
    int tui_##prefix##_pad_binds_delete(const char* path, const char* guid)                       \
        BODY(delete, path, guid)                                                                  \
    void tui_##prefix##_pad_binds_##label_name(const char* path, const char* guid, int row,       \
                                               char* buf, int size)                               \
        BODY(label, path, guid, row, buf, size)                                                   \
    int tui_##prefix##_pad_binds_set(const char* path, const char* guid, int row, int kind,       \
                                     int code, int direction)                                     \
        BODY(set, path, guid, row, kind, code, direction)                                         \
    int tui_##prefix##_pad_binds_reset(const char* path, const char* guid)                        \
        BODY(reset, path, guid)                                                                   \
    int tui_##prefix##_pad_binds_known_count(const char* path)                                    \
        BODY(known_count, path)                                                                   \
    int tui_##prefix##_pad_binds_known_at(const char* path, int n, char* guid, int guid_size,     \
                                          char* name, int name_size)                              \
        BODY(known_at, path, n, guid, guid_size, name, name_size)                                 \
    int tui_##prefix##_pad_binds_name(const char* path, const char* guid, char* buf, int size)    \
        BODY(name, path, guid, buf, size)                                                         \
    int tui_##prefix##_pad_binds_name_is_custom(const char* path, const char* guid)               \
        BODY(name_is_custom, path, guid)                                                          \
    int tui_##prefix##_pad_binds_deadzone(const char* path, const char* guid)                     \
        BODY(deadzone, path, guid)
// clang-format on

#define TUI_PAD_BINDS_DECLARATION(op, ...) ;

TUI_CONSOLE_PAD_BINDS(snes, label, TUI_PAD_BINDS_DECLARATION)
TUI_CONSOLE_PAD_BINDS(n64, source, TUI_PAD_BINDS_DECLARATION)

// The Super Nintendo layout: "up".."r", 12 inputs.
extern const PadBindSpec kSnesPadSpec;
// The store's index of a launcher row (Up, Down, Left, Right, A, B, X, Y, L,
// R, Start, Select), -1 above 11.
int tui_snes_pad_binds_index_from_ui(int row);
// An older element name ("DpadUp", "L1", "rb"...) as the store's name; null
// for a name it does not know.
const char* tui_snes_pad_binds_legacy_token(const char* name);

// The N64 layout: "a".."stick_right", 18 inputs, in input.ini beside
// input.cfg.
extern const PadBindSpec kN64PadSpec;
void tui_n64_pad_binds_path(const char* cfg_path, char* buf, int size);

// The text of a Genesis pad binding (kind 1 button, 2 axis with direction)
// in a 32-byte buffer.
void genesis_pad_label(int kind, int code, int direction, char* buf);
