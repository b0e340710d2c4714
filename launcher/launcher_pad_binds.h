// The gamepad side of the bindings in input.ini: the default mapping of
// every pad ([mapping]), up to 16 remembered pads with their own rows, name
// and deadzone ([mapping.<guid>], [gamepads]). One body of code serves any
// console's pad layout through a read-only spec; each spec gets one of
// four stores, bound to one file. Every change rewrites the file at once
// through a temporary file, keeping the lines of every other section.
// Launcher main thread only.
#pragma once

#include <cstddef>

#define TUI_PAD_MAX_STORES 4

struct PadBindSpec {
    const char* const* key_name;      // key of each input in input.ini
    const char* const* defaults;      // default element of each input; may be null
    int count;                        // inputs; only the first 24 are used
    int cardinal_count;               // d-pad rows the cardinal repair looks at
    int default_deadzone;             // percent, for a new pad
    int key_width;                    // key column; 0 or less: longest key, at least 11
    const char* seed;                 // head of a new file
    const char* const* legacy_probe;  // null-terminated line prefixes, or null
    int first_cardinal;
};

// Every operation takes the binding layout and the input.ini path ("input.ini" when
// null); GUIDs compare exactly; rows are 0..min(count, 24) - 1; kinds are 1
// button, 2 axis (SDL numbers), anything else unbound.
void tui_pad_binds_init(const PadBindSpec* spec, const char* path);
int tui_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid,
                           const char* name, int deadzone);
int tui_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid,
                               const char* name, int custom, int deadzone);
int tui_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid,
                         const char* name);
int tui_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid);
void tui_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, int row,
                         char* buf, int size);
int tui_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, int row,
                      int kind, int code, int direction);
int tui_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid);
int tui_pad_binds_known_count(const PadBindSpec* spec, const char* path);
int tui_pad_binds_known_at(const PadBindSpec* spec, const char* path, int n, char* guid,
                           int guid_size, char* name, int name_size);
int tui_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* buf,
                       int size);
int tui_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid);
int tui_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid);

// The folder of base (up to its last "/" or "\") followed by name; name
// alone without a separator. Cut to size - 1.
void tui_pad_binds_sibling_path(const char* base, const char* name, char* buf, int size);

// The PlayStation spec and its operations.
extern const PadBindSpec kPsxPadSpec;
void tui_psx_pad_binds_init(const char* path);
int tui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int tui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                   int deadzone);
int tui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
int tui_psx_pad_binds_delete(const char* path, const char* guid);
void tui_psx_pad_binds_label(const char* path, const char* guid, int row, char* buf, int size);
int tui_psx_pad_binds_set(const char* path, const char* guid, int row, int kind, int code,
                          int direction);
int tui_psx_pad_binds_reset(const char* path, const char* guid);
int tui_psx_pad_binds_known_count(const char* path);
int tui_psx_pad_binds_known_at(const char* path, int n, char* guid, int guid_size, char* name,
                               int name_size);
int tui_psx_pad_binds_name(const char* path, const char* guid, char* buf, int size);
int tui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int tui_psx_pad_binds_deadzone(const char* path, const char* guid);
