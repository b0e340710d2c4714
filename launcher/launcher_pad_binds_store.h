// The records of the gamepad mapping store and the pieces its operations
// and its file code share (launcher_pad_binds*.cpp only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "launcher/launcher_pad_binds.h"

constexpr int kPadRows = 24;
constexpr int kPadDevices = 16;

// One remembered pad.
struct PadDeviceMap {
    char guid[40];  // SDL GUID text, compared exactly
    char name[64];  // empty when the pad has none
    int name_custom;
    int deadzone;             // percent, 0-100
    char rows[kPadRows][48];  // element of each input; empty: unbound
    int in_use;
};

// One layout's store; a null layout marks a free store.
struct PadBindStore {
    const PadBindSpec* spec;
    char mapping[kPadRows][48];  // the [mapping] rows
    PadDeviceMap devices[kPadDevices];
    int loaded;
    char path[1024];
};

// Copies text into a fixed field, cut to fit, always terminated.
template <size_t N>
void pad_put(char (&dst)[N], std::string_view src) {
    const size_t n = src.size() < N - 1 ? src.size() : N - 1;
    src.copy(dst, n);
    dst[n] = 0;
}

// The rows the layout uses: min(count, 24).
int pad_rows(const PadBindSpec* spec);
// The layout's default element of a row ("" where it has none).
const char* pad_default(const PadBindSpec* spec, int row);
// The in-use slot of the GUID (cut as stored), else a new one starting from
// the [mapping] rows; null for an empty GUID or with all 16 in use.
PadDeviceMap* alloc_map(PadBindStore* store, std::string_view guid);
// Stores a pad's display name: control characters (line breaks that would
// start new lines of input.ini) become blanks.
void pad_store_name(PadDeviceMap* pad, std::string_view name);

// Fills the store from its file: 0, or the errno of the failed read (the
// store then holds the defaults). The file's text goes to text.
int pad_load_ini(PadBindStore* store, std::string* text);
// Rewrites the file: the lines of every other section, then [gamepads],
// [mapping] and one section per remembered pad. 0, or -1 when nothing was
// written (a file that exists but cannot be read is never replaced).
int pad_write_ini(const PadBindStore* store);
