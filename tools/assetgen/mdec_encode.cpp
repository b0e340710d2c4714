/*
 * Turns pictures into the half-words an MDEC decoder reads. A picture is cut into macroblocks,
 * converted to two halved colour planes and four luma blocks, and each block goes through a
 * forward DCT, quantisation and run-length coding. The stream can then be packed into words. The
 * quantiser tables given to the encoder must also be the decoder's, since the stream carries only
 * the scale.
 */
#include "tools/assetgen/mdec_encode.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace assetgen {
namespace {

// Orthonormal DCT basis: sqrt(1/8) for frequency 0 and 1/2 for the others.
double basis(int f, int x) {
    double a = f == 0 ? std::sqrt(0.125) : 0.5;
    return a * std::cos((2 * x + 1) * f * M_PI / 16);
}

// The JPEG scan order walked as anti-diagonals, stored as 8 x column + row.
std::array<uint8_t, 64> make_zigzag() {
    std::array<uint8_t, 64> z{};
    int k = 0;
    for (int d = 0; d < 15; ++d)
        for (int i = 0; i <= d; ++i) {
            // Odd diagonals run downwards and even ones upwards, so positions 1 and 2 are 8
            // (column 1, row 0) and 1 (column 0, row 1).
            int row = d & 1 ? i : d - i;
            int col = d - row;
            // Diagonals past the seventh leave the 8x8 square; skipping those cells gives exactly
            // 64 entries.
            if (row < 8 && col < 8) z[k++] = uint8_t(8 * col + row);
        }
    return z;
}

const std::array<uint8_t, 64> kZigzag = make_zigzag();

}  // namespace

const uint8_t* mdec_zigzag_to_linear() { return kZigzag.data(); }

std::vector<uint16_t> mdec_scale_matrix() {
    std::vector<uint16_t> u(64);
    for (int f = 0; f < 8; ++f)
        for (int x = 0; x < 8; ++x)
            u[8 * f + x] = uint16_t(int16_t(std::min(32767L, std::lround(65536 * basis(f, x)))));
    return u;
}

// The base must lie in 1..248: 0 would make a divisor zero, and base + 7 has to fit a byte.
std::vector<uint8_t> mdec_quant_table(int base) {
    std::vector<uint8_t> t(64);
    t[0] = 2;
    for (int k = 1; k < 64; ++k) t[k] = uint8_t(base + k / 8);
    return t;
}

void mdec_encode_block(const double* s, const std::vector<uint8_t>& table,
                       std::vector<uint16_t>& out) {
    double f[8][8];
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) sum += s[8 * y + x] * basis(v, y) * basis(u, x);
            f[v][u] = sum;
        }
    auto level = [](double value) { return int(std::clamp(std::lround(value), -512L, 511L)); };
    // DC is divided by its table entry alone, not by the scale. A flat block of 100 has DC 800,
    // and 800 / 2 = 400 gives 0x2190.
    out.push_back(uint16_t(kMdecQuantScale << 10 | (level(f[0][0] / table[0]) & 0x3FF)));
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        int lin = kZigzag[k];
        int m = table[k] * kMdecQuantScale;
        // The index is 8 x column + row, so the remainder is the row. With m = 128, a coefficient
        // of 50 gives 400 / 128, rounded to 3.
        int v = level(8 * f[lin % 8][lin / 8] / m);
        if (v == 0) {
            ++run;
            continue;
        }
        // A run is at most 62, so no coefficient can look like the end marker, whose run field is
        // 63.
        out.push_back(uint16_t(run << 10 | (v & 0x3FF)));
        run = 0;
    }
    out.push_back(0xFE00);
}

std::vector<uint16_t> mdec_encode_colour(const Picture& im, const std::vector<uint8_t>& luma,
                                         const std::vector<uint8_t>& chroma) {
    std::vector<uint16_t> stream;
    for (int mx = 0; mx < im.w / 16; ++mx)
        for (int my = 0; my < im.h / 16; ++my) {
            double yy[4][64], cr[64] = {}, cb[64] = {};
            for (int py = 0; py < 16; ++py)
                for (int px = 0; px < 16; ++px) {
                    int x = mx * 16 + px, y = my * 16 + py;
                    double r = im.at(x, y, 0), g = im.at(x, y, 1), b = im.at(x, y, 2);
                    double lum = 0.299 * r + 0.587 * g + 0.114 * b;
                    // Pixel (9, 3) lands in block 1 at index 25; subtracting 128 centres luma on
                    // zero.
                    yy[(py / 8) * 2 + px / 8][(py % 8) * 8 + px % 8] = lum - 128;
                    // Each colour sample sums a quarter of four pixels, so the arrays must start
                    // at zero.
                    cr[(py / 2) * 8 + px / 2] += (r - lum) / 1.402 / 4;
                    cb[(py / 2) * 8 + px / 2] += (b - lum) / 1.772 / 4;
                }
            for (double& c : cr) c = std::clamp(c, -128.0, 127.0);
            for (double& c : cb) c = std::clamp(c, -128.0, 127.0);
            mdec_encode_block(cr, chroma, stream);
            mdec_encode_block(cb, chroma, stream);
            for (auto& block : yy) mdec_encode_block(block, luma, stream);
        }
    return stream;
}

std::vector<uint32_t> mdec_pack(std::vector<uint16_t> h) {
    if (h.size() & 1) h.push_back(0xFE00);
    std::vector<uint32_t> w(h.size() / 2);
    // 0x2190 followed by 0xFE00 packs to 0xFE002190.
    for (size_t i = 0; i < w.size(); ++i) w[i] = h[2 * i] | uint32_t(h[2 * i + 1]) << 16;
    return w;
}

}  // namespace assetgen
