// Draws the program's window icon, brantovex.png: a silver disc with a
// coloured sheen on a dark rounded square, 64 x 64 RGBA, antialiased by
// sampling every pixel 4 x 4 times. Made at build time so no binary image
// lives in the tree.
// Usage: bx-icongen OUTPUT.png
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

constexpr int kSize = 64;
constexpr int kSub = 4;

struct Rgba {
    double r, g, b, a;
};

// Inside the rounded square of side kSize with corner radius 12.
bool in_backdrop(double x, double y) {
    const double r = 12.0;
    const double cx = x < r ? r : x > kSize - r ? kSize - r : x;
    const double cy = y < r ? r : y > kSize - r ? kSize - r : y;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

Rgba sample(double x, double y) {
    if (!in_backdrop(x, y)) return {0, 0, 0, 0};
    const double t = y / kSize;
    Rgba c{30 - 16 * t, 42 - 22 * t, 74 - 38 * t, 255};
    const double dx = x - kSize / 2.0, dy = y - kSize / 2.0;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d <= 25.0 && d > 5.0) {
        // The disc: silver, with a hue that turns around the centre.
        const double a = std::atan2(dy, dx);
        const double shade = 0.5 + 0.5 * std::cos(2.0 * a - 0.8);
        c = {170 + 70 * shade * (0.5 + 0.5 * std::sin(a)),
             170 + 60 * shade * (0.5 + 0.5 * std::sin(a + 2.1)),
             185 + 60 * shade * (0.5 + 0.5 * std::sin(a + 4.2)), 255};
        if (d < 9.0) c = {120, 128, 140, 255};   // the clamp ring
        if (d > 23.5) c = {225, 230, 238, 255};  // the rim
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bx-icongen OUTPUT.png\n");
        return 2;
    }
    std::vector<uint8_t> px(size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            Rgba sum{0, 0, 0, 0};
            for (int sy = 0; sy < kSub; sy++)
                for (int sx = 0; sx < kSub; sx++) {
                    const Rgba s = sample(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub);
                    // Colour weighted by coverage, so edges do not darken.
                    sum.r += s.r * s.a;
                    sum.g += s.g * s.a;
                    sum.b += s.b * s.a;
                    sum.a += s.a;
                }
            uint8_t* p = &px[(size_t(y) * kSize + x) * 4];
            const double a = sum.a / (kSub * kSub);
            p[0] = uint8_t(sum.a > 0 ? std::lround(sum.r / sum.a) : 0);
            p[1] = uint8_t(sum.a > 0 ? std::lround(sum.g / sum.a) : 0);
            p[2] = uint8_t(sum.a > 0 ? std::lround(sum.b / sum.a) : 0);
            p[3] = uint8_t(std::lround(a));
        }
    if (!stbi_write_png(argv[1], kSize, kSize, 4, px.data(), kSize * 4)) {
        std::fprintf(stderr, "bx-icongen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
