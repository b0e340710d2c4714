// The disc check's look at the first bytes of an image: the boot serial its
// first "cdrom:" path names and whether given texts appear, read piece by
// piece through one small buffer so no copy of the window is ever held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace BrantovexV4 {

// Up to n bytes at offset into out; fewer only at the end of the image or on
// an error.
using WindowRead = std::function<size_t(uint64_t offset, uint8_t* out, size_t n)>;

struct WindowScan {
    bool read = false;        // every byte of the window came in
    std::string boot_serial;  // "ABCD-12345" or empty; sought only when asked
    std::vector<bool> found;  // one per text, whether it appears in the window
};

// Reads [0, size) in pieces of `chunk` bytes. When a read comes up short the
// scan stops with `read` false and nothing else set.
WindowScan scan_window(const WindowRead& read, uint64_t size, size_t chunk, bool seek_boot_serial,
                       const std::vector<std::string>& texts);

// The first boot path's serial in bytes held whole.
std::string scan_boot_serial(const uint8_t* bytes, size_t n);

}  // namespace BrantovexV4
