/*
 * Cuts a rectangle out of a 1024 by 512 VRAM array, expands it to RGBA bytes and passes it to the
 * shared PNG comparison.
 */
#include "golden_png.h"

#include <vector>

#include "golden_rgba.h"

namespace {

std::vector<uint8_t> to_rgba(const uint16_t* vram, int x, int y, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int i = 0; i < h; ++i)
        for (int k = 0; k < w; ++k) {
            // Coordinates wrap at the VRAM edges: column 1023 is followed by 0.
            const uint16_t p = vram[((y + i) & 511) * 1024 + ((x + k) & 1023)];
            uint8_t* o = &out[(static_cast<size_t>(i) * w + k) * 4];
            for (int c = 0; c < 3; ++c) {
                const int v = (p >> (5 * c)) & 31;
                // Repeating the top bits reaches full range: 31 gives 248 | 7 = 255.
                o[c] = static_cast<uint8_t>((v << 3) | (v >> 2));
            }
            o[3] = (p & 0x8000) ? 128 : 255;
        }
    return out;
}

}  // namespace

::testing::AssertionResult MatchesGolden(const uint16_t* vram, int x, int y, int w, int h,
                                         const std::string& name) {
    return MatchesGoldenRgba(to_rgba(vram, x, y, w, h), w, h, BRANTOVEX_GPU_FIXTURES, name);
}
