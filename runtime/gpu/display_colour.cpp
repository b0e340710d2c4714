// Screen models: the guest colour is linearised with the screen's gamma and
// contrast, carried from the screen's primaries to the output primaries
// (both with a D65 white, so greys stay grey), lifted by the screen's black
// level and encoded with the sRGB curve.
#include "runtime/gpu/display_colour.h"

#include <cmath>
#include <cstdlib>

namespace {

// Works out the shown colour of every 15-bit guest value in advance, so that a pixel later costs
// one table lookup. The create call picks a screen model from the request and fills the table
// through it, or falls back to plain bit expansion when there is no request or no model for its
// kind. Both fillers write the same layout, and the flag byte at this offset, 98304, records which
// one ran. The block comes from malloc and goes back through color_lut_destroy.
constexpr int kFlagByte = 3 * COLOR_LUT_ENTRIES;

// CIE x and y chromaticities of the three primaries and the white point.
struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};

constexpr Primaries kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
constexpr Primaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
constexpr Primaries kCrtSource{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
constexpr Primaries kTrinitronSource{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329};

struct Mat3 {
    double m[3][3];
};

// The product applies b first and then a to a column vector. The result has to start at zero
// because the loop adds into it.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Inverse by cofactors over the determinant.
Mat3 inverse(const Mat3& a) {
    const auto& m = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // The determinant would be zero only for primaries lying on one line, which none of the sets
    // above do.
    const double k = 1.0 / det;
    Mat3 r;
    r.m[0][0] = c00 * k;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    r.m[1][0] = c01 * k;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    r.m[2][0] = c02 * k;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    return r;
}

// RGB to XYZ: one column per primary, scaled so that RGB white gives the
// white point.
Mat3 rgb_to_xyz(const Primaries& p) {
    const double xs[3] = {p.rx, p.gx, p.bx}, ys[3] = {p.ry, p.gy, p.by};
    Mat3 prim;
    for (int c = 0; c < 3; ++c) {
        // XYZ of the primary at luminance 1: sRGB red gives X = 0.64 / 0.33 = 1.939 and Z = 0.03 /
        // 0.33 = 0.091.
        prim.m[0][c] = xs[c] / ys[c];
        prim.m[1][c] = 1.0;
        prim.m[2][c] = (1.0 - xs[c] - ys[c]) / ys[c];
    }
    const double white[3] = {p.wx / p.wy, 1.0, (1.0 - p.wx - p.wy) / p.wy};
    // Solves for the three column scales whose weighted primaries add up to the white point.
    const Mat3 inv = inverse(prim);
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = inv.m[i][0] * white[0] + inv.m[i][1] * white[1] + inv.m[i][2] * white[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) prim.m[r][c] *= s[c];
    return prim;
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

double srgb_encode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Adding 0.5 rounds to nearest: 0.5 becomes 128.
uint8_t to_byte(double v) { return static_cast<uint8_t>(clamp01(v) * 255.0 + 0.5); }

struct Model {
    const Primaries* source;
    double exponent, scale, lift;
};

// The screen model of kinds 1-3; false for any other kind.
bool model_of(const ColorLutParams& p, Model* m) {
    // Caps only the upper end, since each case tests for a negative value itself. For the CRT, 0.5
    // gives an exponent of 2.6 and anything from 1 up gives 2.8; the Trinitron model ignores the
    // setting.
    const double strength = p.param < 1.0 ? p.param : 1.0;
    switch (p.kind) {
        case SCREEN_CRT:
            *m = Model{&kCrtSource, p.param < 0.0 ? 2.4 : 2.4 + 0.4 * strength, 0.92, 0.004};
            return true;
        case SCREEN_COMPOSITE:
            *m = Model{&kCrtSource, p.param < 0.0 ? 2.5 : 2.4 + 0.4 * strength, 0.90, 0.012};
            return true;
        case SCREEN_TRINITRON:
            *m = Model{&kTrinitronSource, 2.35, 0.95, 0.002};
            return true;
        default:
            return false;
    }
}

void fill_passthrough(uint8_t* t) {
    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        const int c[3] = {i & 31, (i >> 5) & 31, (i >> 10) & 31};
        // Repeating the top bits at the bottom stretches 0-31 over the full byte range: 31 becomes
        // 255, where a bare shift would stop at 248, and 16 becomes 132.
        for (int k = 0; k < 3; ++k) t[3 * i + k] = static_cast<uint8_t>((c[k] << 3) | (c[k] >> 2));
    }
    t[kFlagByte] = 1;
}

void fill_model(uint8_t* t, const Model& m, int target) {
    // Source RGB goes to XYZ and from there to output RGB; one matrix serves the whole table.
    const Mat3 conv =
        multiply(inverse(rgb_to_xyz(target == 1 ? kDisplayP3 : kSrgb)), rgb_to_xyz(*m.source));
    // Only 32 levels per channel: linearise each once.
    double lin[32];
    for (int c = 0; c < 32; ++c) {
        const double v = std::pow(c / 31.0, m.exponent) * m.scale;
        lin[c] = v < 1.0 ? v : 1.0;
    }
    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        // The last index needs no mask because i stays below 32768.
        const double in[3] = {lin[i & 31], lin[(i >> 5) & 31], lin[i >> 10]};
        for (int k = 0; k < 3; ++k) {
            double v = conv.m[k][0] * in[0] + conv.m[k][1] * in[1] + conv.m[k][2] * in[2];
            // A colour outside the output gamut can leave 0-1, so it is clamped before the lift
            // squeezes the range to lift-1. CRT black thus becomes 0.004, which encodes to byte
            // 13, while 1 stays 1.
            v = clamp01(v) * (1.0 - m.lift) + m.lift;
            t[3 * i + k] = to_byte(srgb_encode(v));
        }
    }
    t[kFlagByte] = 0;
}

}  // namespace

extern "C" uint8_t* color_lut_create(const ColorLutParams* params) {
    auto* t = static_cast<uint8_t*>(std::malloc(COLOR_LUT_BYTES));
    if (!t) return nullptr;
    Model m;
    // The model is filled in only when model_of answers true, so it must not be read on the other
    // path.
    if (params && model_of(*params, &m))
        fill_model(t, m, params->target);
    else
        fill_passthrough(t);
    return t;
}

extern "C" void color_lut_destroy(uint8_t* table) { std::free(table); }

extern "C" int color_lut_is_passthrough(const uint8_t* table) {
    return table ? table[kFlagByte] : 0;
}

extern "C" void color_lut_map555(const uint8_t* table, uint16_t colour, uint8_t* r, uint8_t* g,
                                 uint8_t* b) {
    // Bit 15 is masked off, so 0x8000 and 0x0000 give the same entry and the index stays inside
    // the table.
    const uint8_t* e = table + 3 * (colour & 0x7FFF);
    *r = e[0], *g = e[1], *b = e[2];
}
