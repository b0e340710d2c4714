// Screenshots of a virtual X server for the window tests: `xwd -root` into a
// temporary file, read back as 0x00RRGGBB pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct XwdShot {
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, row after row
    uint32_t at(int x, int y) const { return rgb[std::size_t(y) * w + std::size_t(x)]; }
};

// Reads a ZPixmap XWD file of 24 or 32 bits per pixel.
bool xwd_read(const char* path, XwdShot* out);

// Takes a screenshot of the whole screen. Returns 0, 77 when xwd cannot be
// started, or 1 when it fails or its picture cannot be read.
int xwd_screenshot(XwdShot* out);
