#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/gpu/display_colour.h"

namespace {

struct LutDeleter {
    void operator()(uint8_t* t) const { color_lut_destroy(t); }
};
using Lut = std::unique_ptr<uint8_t, LutDeleter>;

Lut make(int kind, double param = -1.0, int target = 0) {
    const ColorLutParams p{kind, param, target};
    return Lut(color_lut_create(&p));
}

struct Rgb {
    uint8_t r, g, b;
};

Rgb map(const Lut& t, uint16_t c) {
    Rgb o{};
    color_lut_map555(t.get(), c, &o.r, &o.g, &o.b);
    return o;
}

uint16_t grey(int c) { return static_cast<uint16_t>(c | (c << 5) | (c << 10)); }

TEST(DisplayColour, ScreenNamesAreExact) {
    const struct {
        const char* name;
        bool ok;
        int kind;
    } cases[] = {{"raw", true, 0},       {"crt", true, 1},  {"composite", true, 2},
                 {"trinitron", true, 3}, {"CRT", false, 7}, {"crt ", false, 7},
                 {"", false, 7},         {"pvm", false, 7}};
    for (const auto& c : cases) {
        int kind = 7;
        EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.ok) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    int kind = 7;
    EXPECT_FALSE(screen_kind_from_name(nullptr, &kind));
    EXPECT_EQ(kind, 7);
    EXPECT_FALSE(screen_kind_from_name("raw", nullptr));
}

// With no model (no request, kind 0, or a kind this runtime does not know)
// the table is the plain bit expansion and says so.
TEST(DisplayColour, PassThroughIsTheBitExpansion) {
    Lut none(color_lut_create(nullptr));
    const Lut cases[] = {std::move(none), make(0), make(9), make(-1)};
    for (const Lut& t : cases) {
        ASSERT_TRUE(t);
        EXPECT_EQ(color_lut_is_passthrough(t.get()), 1);
        for (int i = 0; i < 32768; ++i) {
            const Rgb o = map(t, static_cast<uint16_t>(i));
            const int r = i & 31, g = (i >> 5) & 31, b = (i >> 10) & 31;
            ASSERT_EQ(o.r, (r << 3) | (r >> 2)) << i;
            ASSERT_EQ(o.g, (g << 3) | (g >> 2)) << i;
            ASSERT_EQ(o.b, (b << 3) | (b >> 2)) << i;
        }
    }
    const Lut& raw = cases[1];
    EXPECT_EQ(map(raw, 0x7FFF).r, 255);
    const Rgb one = map(raw, 1);
    EXPECT_EQ(one.r, 8);
    EXPECT_EQ(one.g, 0);
    EXPECT_EQ(one.b, 0);
    // Bit 15 (the mask bit) is not part of the colour.
    EXPECT_EQ(map(raw, 0x8001).r, 8);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

// Black is lifted to the screen's black level and white is scaled by its
// contrast; both stay neutral because the screens share the output's white.
// Trinitron black: 0.002 is on the linear part of the sRGB curve,
// 12.92 x 0.002 = 0.02584, stored as 7.
TEST(DisplayColour, ScreenModelsBlackAndWhite) {
    const struct {
        int kind;
        int black, white;
    } cases[] = {{SCREEN_CRT, 13, 246}, {SCREEN_COMPOSITE, 29, 244}, {SCREEN_TRINITRON, 7, 249}};
    for (const auto& c : cases) {
        for (int target : {0, 1}) {
            const Lut t = make(c.kind, -1.0, target);
            ASSERT_TRUE(t);
            EXPECT_EQ(color_lut_is_passthrough(t.get()), 0);
            const Rgb k = map(t, 0), w = map(t, 0x7FFF);
            EXPECT_EQ(k.r, c.black) << c.kind << " target " << target;
            EXPECT_EQ(k.g, c.black);
            EXPECT_EQ(k.b, c.black);
            EXPECT_EQ(w.r, c.white) << c.kind << " target " << target;
            EXPECT_EQ(w.g, c.white);
            EXPECT_EQ(w.b, c.white);
        }
    }
}

// Every grey stays grey and the grey ramp rises strictly; the gamma strength
// darkens the middle greys; composite's default equals strength 0.25 and
// trinitron ignores the strength.
TEST(DisplayColour, GreyRampAndGammaStrength) {
    for (int kind : {SCREEN_CRT, SCREEN_COMPOSITE, SCREEN_TRINITRON}) {
        const Lut t = make(kind);
        int last = -1;
        for (int c = 0; c < 32; ++c) {
            const Rgb o = map(t, grey(c));
            EXPECT_EQ(o.r, o.g) << kind << " level " << c;
            EXPECT_EQ(o.g, o.b) << kind << " level " << c;
            if (c >= 2) {
                EXPECT_GT(o.r, last) << kind << " level " << c;
            }
            last = o.r;
        }
    }
    const Lut crt = make(SCREEN_CRT), crt_strong = make(SCREEN_CRT, 1.0),
              crt_over = make(SCREEN_CRT, 5.0);
    EXPECT_LT(map(crt_strong, grey(16)).r, map(crt, grey(16)).r);
    EXPECT_EQ(std::memcmp(crt_strong.get(), crt_over.get(), 3 * 32768), 0);  // capped at 1
    const Lut comp = make(SCREEN_COMPOSITE), comp_q = make(SCREEN_COMPOSITE, 0.25);
    EXPECT_EQ(std::memcmp(comp.get(), comp_q.get(), 3 * 32768), 0);
    const Lut tri = make(SCREEN_TRINITRON), tri_p = make(SCREEN_TRINITRON, 0.9);
    EXPECT_EQ(std::memcmp(tri.get(), tri_p.get(), 3 * 32768), 0);
}

// Saturated colours: the screen's red lies outside sRGB's gamut on the blue
// side, so sRGB clips blue to the black level; Display P3 is wider and
// keeps the red less saturated in its own coordinates.
TEST(DisplayColour, TargetPrimariesChangeSaturatedColours) {
    const Lut srgb = make(SCREEN_CRT, -1.0, 0), p3 = make(SCREEN_CRT, -1.0, 1);
    const Rgb rs = map(srgb, 31), rp = map(p3, 31);
    EXPECT_GT(rs.r, 200);
    EXPECT_EQ(rs.b, 13);  // negative blue, clamped, then lifted
    EXPECT_LT(rp.r, rs.r);
    EXPECT_GT(rp.b, rs.b);
    EXPECT_NE(std::memcmp(srgb.get(), p3.get(), 3 * 32768), 0);
}

}  // namespace
