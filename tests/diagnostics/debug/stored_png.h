// Reads back the PNG files the debug commands write: 8-bit RGB, one zlib
// stream of stored deflate blocks, rows with filter byte 0. Anything else
// reads as an empty picture, which the tests then reject.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct StoredPng {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> raw;  // filter byte and RGB bytes per row
    std::vector<uint8_t> rgb;  // rows without their filter bytes
};

inline uint32_t stored_png_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline StoredPng read_stored_png(const std::string& path) {
    StoredPng png;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (f.size() < 8 + 25 || f[1] != 'P' || f[2] != 'N' || f[3] != 'G') return png;
    std::vector<uint8_t> z;
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint32_t len = stored_png_be32(&f[at]);
        if (at + 12 + len > f.size()) return png;
        const std::string type(f.begin() + long(at) + 4, f.begin() + long(at) + 8);
        const uint8_t* data = &f[at + 8];
        if (type == "IHDR") {
            png.width = stored_png_be32(data);
            png.height = stored_png_be32(data + 4);
            if (data[8] != 8 || data[9] != 2) return StoredPng{};
        } else if (type == "IDAT") {
            z.insert(z.end(), data, data + len);
        }
        at += 12 + len;
    }
    if (z.size() < 2 || z[0] != 0x78) return StoredPng{};
    for (size_t at = 2; at + 5 <= z.size();) {
        const bool last = z[at] & 1;
        if ((z[at] >> 1) & 3) return StoredPng{};  // not a stored block
        const size_t len = size_t(z[at + 1]) | size_t(z[at + 2]) << 8;
        if (at + 5 + len > z.size()) return StoredPng{};
        png.raw.insert(png.raw.end(), z.begin() + long(at) + 5, z.begin() + long(at + 5 + len));
        at += 5 + len;
        if (last) break;
    }
    const size_t row = size_t(png.width) * 3 + 1;
    if (png.raw.size() != row * png.height) return StoredPng{};
    for (uint32_t y = 0; y < png.height; y++) {
        if (png.raw[y * row] != 0) return StoredPng{};
        png.rgb.insert(png.rgb.end(), png.raw.begin() + long(y * row + 1),
                       png.raw.begin() + long((y + 1) * row));
    }
    return png;
}
