// The span stages against the one-pixel-at-a-time rule they replace: random
// rows through each stage must give the values the per-pixel formulas give,
// bit for bit, over whole chunks (vector steps) and odd tails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/gpu/sw/sw_span.h"
#include "runtime/gpu/sw/sw_span_avx2.h"

namespace {

// Rows as triangles produce them: a left edge at or before the first pixel,
// a width past the last, fractional edge values.
struct RandomRow {
    SpanRow row;
    int x0, n;
};

RandomRow random_row(std::mt19937& rng) {
    std::uniform_int_distribution<int> len(1, kSpanChunk), lead(0, 700), left(-600, 1000);
    RandomRow r;
    r.n = len(rng);
    const int64_t x_left = left(rng);
    r.x0 = static_cast<int>(x_left + lead(rng));
    const int64_t x_right = r.x0 + r.n + lead(rng) % 5;
    r.row = SpanRow{x_left, static_cast<float>(x_right - x_left)};
    return r;
}

float random_float(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// A textured row's edge values: u and v a little outside the page, q near
// zero and negative at times (the perspective fallback), shading past 0..31.
SpanTexRow random_tex_row(std::mt19937& rng) {
    SpanTexRow tr{};
    tr.ul = random_float(rng, -40, 300), tr.du = random_float(rng, -300, 300);
    tr.vl = random_float(rng, -40, 300), tr.dv = random_float(rng, -300, 300);
    tr.ql = random_float(rng, -0.01f, 2), tr.dq = random_float(rng, -2, 2);
    tr.uql = random_float(rng, -100, 400), tr.duq = random_float(rng, -400, 400);
    tr.vql = random_float(rng, -100, 400), tr.dvq = random_float(rng, -400, 400);
    for (int ch = 0; ch < 3; ++ch)
        tr.cl[ch] = random_float(rng, -2, 33), tr.dc[ch] = random_float(rng, -33, 33);
    return tr;
}

TEST(SwSpan, TextureCoordinatesMatchThePerPixelRule) {
    std::mt19937 rng(43);
    for (int iter = 0; iter < 3000; ++iter) {
        const RandomRow rr = random_row(rng);
        const SpanTexRow tr = random_tex_row(rng);
        SpanTexCoords affine, persp, bilinear, wide[2], wide_persp[2];
        span_tex_coords<true, false, false>(rr.row, tr, rr.x0, rr.n, &affine);
        span_tex_coords<false, true, false>(rr.row, tr, rr.x0, rr.n, &persp);
        span_tex_coords<false, false, true>(rr.row, tr, rr.x0, rr.n, &bilinear);
        // The bilinear coordinates eight at a time where the CPU has AVX2,
        // and sixteen with AVX-512 where it has that.
        const bool avx2 = raster_avx2();
        for (int r = 0; avx2 && r < 2; ++r) {
            const bool before = raster_set_avx512(r == 1);
            span_tex_coords_bilinear_avx2<true, false>(rr.row, tr, rr.x0, rr.n, &wide[r]);
            span_tex_coords_bilinear_avx2<false, true>(rr.row, tr, rr.x0, rr.n, &wide_persp[r]);
            raster_set_avx512(before);
        }
        for (int i = 0; i < rr.n; ++i) {
            const float f =
                static_cast<float>(static_cast<int64_t>(rr.x0 + i) - rr.row.x_left) / rr.row.width;
            const float u = tr.ul + tr.du * f, v = tr.vl + tr.dv * f;
            ASSERT_EQ(affine.u[i], static_cast<int>(u) & 255) << iter << " " << i;
            ASSERT_EQ(affine.v[i], static_cast<int>(v) & 255) << iter << " " << i;
            ASSERT_EQ(bilinear.fu[i], u);
            ASSERT_EQ(bilinear.fv[i], v);
            for (int r = 0; avx2 && r < 2; ++r) {
                ASSERT_EQ(wide[r].fu[i], u) << r << " " << iter << " " << i;
                ASSERT_EQ(wide[r].fv[i], v) << r << " " << iter << " " << i;
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(wide[r].shade[ch][i], affine.shade[ch][i]) << r << " " << iter;
            }
            for (int ch = 0; ch < 3; ++ch) {
                const int c = static_cast<int>(tr.cl[ch] + tr.dc[ch] * f);
                ASSERT_EQ(affine.shade[ch][i], c < 0 ? 0 : (c > 31 ? 31 : c));
            }
            float pu = u, pv = v;
            const float qq = tr.ql + tr.dq * f;
            if (qq > 1e-12f) pu = (tr.uql + tr.duq * f) / qq, pv = (tr.vql + tr.dvq * f) / qq;
            ASSERT_EQ(persp.u[i], static_cast<int>(pu) & 255) << iter << " " << i;
            ASSERT_EQ(persp.v[i], static_cast<int>(pv) & 255) << iter << " " << i;
            for (int r = 0; avx2 && r < 2; ++r) {
                ASSERT_EQ(wide_persp[r].fu[i], pu) << r << " " << iter << " " << i;
                ASSERT_EQ(wide_persp[r].fv[i], pv) << r << " " << iter << " " << i;
            }
        }
    }
}

TEST(SwSpan, GouraudColoursMatchThePerPixelRule) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> chan(0, 31);
    for (int iter = 0; iter < 3000; ++iter) {
        const RandomRow rr = random_row(rng);
        int left[3], delta[3];
        for (int ch = 0; ch < 3; ++ch) left[ch] = chan(rng), delta[ch] = chan(rng) - left[ch];
        const uint16_t blend = iter & 1 ? 0x8000 : 0;
        SpanPixels px;
        span_gouraud(rr.row, rr.x0, rr.n, left, delta, blend, &px);
        for (int i = 0; i < rr.n; ++i) {
            const float f =
                static_cast<float>(static_cast<int64_t>(rr.x0 + i) - rr.row.x_left) / rr.row.width;
            int c[3];
            for (int ch = 0; ch < 3; ++ch) {
                const int v = left[ch] + static_cast<int>(static_cast<float>(delta[ch]) * f);
                c[ch] = v < 0 ? 0 : (v > 31 ? 31 : v);
            }
            ASSERT_EQ(px.colour[i], c[0] | (c[1] << 5) | (c[2] << 10) | blend) << iter << " " << i;
        }
    }
}

TEST(SwSpan, TexelColoursAndWritesMatchThePerPixelRule) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> word(0, 0xFFFF), mod(0, 255), small(0, 3);
    for (int iter = 0; iter < 4000; ++iter) {
        const int n = 1 + word(rng) % kSpanChunk;
        SpanTexCoords tc;
        const int lanes = span_lanes(n);
        for (int i = 0; i < lanes; ++i) {
            // Transparent texels and texels with bit 15 are common in games.
            const int kind = small(rng);
            tc.texel[i] = static_cast<uint16_t>(kind == 0   ? 0
                                                : kind == 1 ? (word(rng) | 0x8000)
                                                            : word(rng));
            for (int ch = 0; ch < 3; ++ch) tc.shade[ch][i] = static_cast<uint16_t>(word(rng) & 31);
        }
        const bool raw = small(rng) == 0, shaded = small(rng) == 1;
        const int mr = mod(rng), mg = mod(rng), mb = mod(rng);
        PixelRule rule{};
        rule.check = small(rng) == 0 ? 0x8000 : 0;
        rule.set = small(rng) == 0 ? 0x8000 : 0;
        rule.semi = small(rng) != 0;
        rule.mode = small(rng);
        const uint16_t semi_bit = rule.semi ? 0x8000 : 0;
        SpanPixels px;
        if (shaded)
            span_tex_colours<true>(tc, lanes, raw, mr, mg, mb, semi_bit, &px);
        else
            span_tex_colours<false>(tc, lanes, raw, mr, mg, mb, semi_bit, &px);
        uint16_t dst[kSpanChunk + 9], expect[kSpanChunk + 9];
        for (int i = 0; i < kSpanChunk + 9; ++i)
            dst[i] = expect[i] = static_cast<uint16_t>(word(rng));
        bool expect_wrote = false;
        for (int i = 0; i < n; ++i) {
            const uint16_t t = tc.texel[i];
            if (t == 0) continue;
            uint16_t c = raw ? static_cast<uint16_t>(t & 0x7FFF)
                         : shaded
                             ? raster_modulate(t, tc.shade[0][i], tc.shade[1][i], tc.shade[2][i])
                             : raster_modulate(t, mr, mg, mb);
            expect_wrote |= raster_put(rule, expect + 1 + i, c, rule.semi && (t & 0x8000));
        }
        // The writer starts one pixel in, so vector steps meet unaligned rows;
        // with room past the span it stores the last group whole, which must
        // leave the pixels past the span as they were.
        uint16_t wide_dst[kSpanChunk + 9];
        std::copy(dst, dst + kSpanChunk + 9, wide_dst);
        const bool wrote = span_write_rule<true>(rule, dst + 1, px, n, iter % 2 ? n : n + 7);
        ASSERT_EQ(wrote, expect_wrote) << iter;
        for (int i = 0; i < kSpanChunk + 9; ++i) ASSERT_EQ(dst[i], expect[i]) << iter << " " << i;
        // Sixteen at a time where the CPU has AVX2.
        if (!raster_avx2()) continue;
        SpanPixels wide;
        if (shaded)
            span_tex_colours_avx2<true>(tc, lanes, raw, mr, mg, mb, semi_bit, &wide);
        else
            span_tex_colours_avx2<false>(tc, lanes, raw, mr, mg, mb, semi_bit, &wide);
        for (int i = 0; i < lanes; ++i) {
            ASSERT_EQ(wide.colour[i], px.colour[i]) << iter << " " << i;
            ASSERT_EQ(wide.skip[i], px.skip[i]) << iter << " " << i;
        }
        ASSERT_EQ(span_write_rule_avx2<true>(rule, wide_dst + 1, wide, n, iter % 2 ? n : n + 7),
                  expect_wrote)
            << iter;
        for (int i = 0; i < kSpanChunk + 9; ++i)
            ASSERT_EQ(wide_dst[i], expect[i]) << "AVX2 " << iter << " " << i;
    }
}

// Point sampling (in one pass and in two, and where the CPU has AVX2 eight
// or, with AVX-512, sixteen at a time, in one pass and as the fetch alone)
// against the per-pixel coordinates and texel_at_depth, over random VRAM,
// windows, pages and CLUTs (some wrapping past the last column), for each
// depth, with shading and perspective.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
void check_point_texels(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> vram(1024 * 512);
    std::uniform_int_distribution<int> word(0, 0xFFFF), byte(0, 255), col(0, 1023);
    for (uint16_t& w : vram) w = static_cast<uint16_t>(word(rng));
    for (int iter = 0; iter < 1500; ++iter) {
        const RandomRow rr = random_row(rng);
        SpanTexRow tr = random_tex_row(rng);
        TexSampler s{};
        s.vram = vram.data();
        s.base_x = (col(rng) & 15) * 64, s.base_y = iter % 2 ? 256 : 0, s.depth = DEPTH;
        s.clut_x = iter % 3 ? (col(rng) & ~15) : 1023 - (byte(rng) & 15), s.clut_y = col(rng) & 511;
        s.and_u = byte(rng), s.or_u = byte(rng) & ~s.and_u;
        s.and_v = byte(rng), s.or_v = byte(rng) & ~s.and_v;
        // Every other row keeps to one texel row with texels close together
        // (the AVX2 stage loads those instead of gathering), at times on the
        // last VRAM row or running past the last column.
        if (iter % 2) {
            tr.dv = 0, tr.du = random_float(rng, -2.5f, 2.5f) * rr.row.width;
            if (iter % 4 == 1) s.and_u = 255, s.or_u = 0, s.and_v = 255, s.or_v = 0;
            if (iter % 8 == 1) tr.vl = 255.5f, s.base_x = 960;
            tr.vql = tr.vl * tr.ql, tr.dvq = tr.vl * tr.dq;
        }
        // In one pass, and through the coordinates then the fetch.
        SpanTexCoords tc, two;
        span_tex_point<DEPTH, SHADED, PERSPECTIVE>(rr.row, tr, s, rr.x0, rr.n, &tc);
        span_tex_coords<false, PERSPECTIVE, false>(rr.row, tr, rr.x0, rr.n, &two);
        span_fetch_texels<DEPTH>(s, &two, rr.n);
        // AVX2 road r: 0 alone, 1 with AVX-512 where the CPU has it.
        SpanTexCoords wide[2] = {tc, tc}, taken[2] = {tc, tc}, fetched = two,
                      fetched_clut[2] = {two, two};
        if (raster_avx2()) {
            // The fetch alone on the coordinates of the two-pass road.
            span_fetch_texels_avx2<DEPTH>(s, &fetched, rr.n);
            for (int r = 0; r < 2; ++r) {
                const bool before = raster_set_avx512(r == 1);
                span_tex_point_avx2<DEPTH, SHADED, PERSPECTIVE>(rr.row, tr, s, rr.x0, rr.n,
                                                                &wide[r]);
                // With the CLUT taken in once, where it can be.
                if constexpr (DEPTH != 2) {
                    ClutSampler c;
                    if (clut_sampler<DEPTH>(s, &c)) {
                        span_fetch_texels_clut_avx2<DEPTH>(c, &fetched_clut[r], rr.n);
                        span_tex_point_clut_avx2<DEPTH, SHADED, PERSPECTIVE>(rr.row, tr, c, rr.x0,
                                                                             rr.n, &taken[r]);
                    }
                }
                raster_set_avx512(before);
            }
        }
        for (int i = 0; i < rr.n; ++i) {
            ASSERT_EQ(two.texel[i], tc.texel[i]) << iter << " " << i;
            ASSERT_EQ(fetched.texel[i], tc.texel[i]) << "fetch " << iter << " " << i;
            for (int r = 0; r < 2; ++r) {
                ASSERT_EQ(wide[r].texel[i], tc.texel[i]) << r << " " << iter << " " << i;
                ASSERT_EQ(taken[r].texel[i], tc.texel[i])
                    << "CLUT taken in " << r << " " << iter << " " << i;
                ASSERT_EQ(fetched_clut[r].texel[i], tc.texel[i])
                    << "CLUT fetch " << r << " " << iter << " " << i;
                for (int ch = 0; SHADED && ch < 3; ++ch) {
                    ASSERT_EQ(wide[r].shade[ch][i], tc.shade[ch][i]) << r << " " << iter;
                    ASSERT_EQ(taken[r].shade[ch][i], tc.shade[ch][i]) << r << " " << iter;
                }
            }
            const float f =
                static_cast<float>(static_cast<int64_t>(rr.x0 + i) - rr.row.x_left) / rr.row.width;
            float u = tr.ul + tr.du * f, v = tr.vl + tr.dv * f;
            const float qq = tr.ql + tr.dq * f;
            if (PERSPECTIVE && qq > 1e-12f)
                u = (tr.uql + tr.duq * f) / qq, v = (tr.vql + tr.dvq * f) / qq;
            ASSERT_EQ(tc.texel[i], texel_at_depth<DEPTH>(s, static_cast<int>(u) & 255,
                                                         static_cast<int>(v) & 255))
                << iter << " " << i;
            for (int ch = 0; SHADED && ch < 3; ++ch) {
                const int c = static_cast<int>(tr.cl[ch] + tr.dc[ch] * f);
                ASSERT_EQ(tc.shade[ch][i], c < 0 ? 0 : (c > 31 ? 31 : c));
            }
        }
    }
}

TEST(SwSpan, PointTexelsMatchThePerPixelRule) {
    check_point_texels<0, false, false>(1);
    check_point_texels<0, true, true>(2);
    check_point_texels<1, false, true>(3);
    check_point_texels<1, true, false>(4);
    check_point_texels<2, false, false>(5);
    check_point_texels<2, true, true>(6);
}

// The AVX2 row in one pass (coordinates, texel coordinates in lanes, or
// the texels and shading a point stage left, to the write; the last also
// blending) against the one-pixel rule: texel_at_depth at the per-pixel coordinates, skipped where
// 0, raw or modulated (by the shading where shaded), then the write rule without blending; over
// random VRAM, windows and CLUTs (taken in or not), rows that end at the surface's edge and rows
// whose texels lie close together.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
void check_tex_row(uint32_t seed) {
    if (!raster_avx2()) return;
    std::mt19937 rng(seed);
    std::vector<uint16_t> vram(1024 * 512);
    std::uniform_int_distribution<int> word(0, 0xFFFF), byte(0, 255), col(0, 1023), small(0, 3),
        len(1, 40);
    for (uint16_t& w : vram) w = small(rng) == 0 ? 0 : static_cast<uint16_t>(word(rng));
    for (int iter = 0; iter < 1500; ++iter) {
        RandomRow rr = random_row(rng);
        if (iter % 2) rr.n = len(rng);  // the short rows of small triangles
        SpanTexRow tr = random_tex_row(rng);
        if (iter % 4 == 1) tr.dv = 0, tr.du = random_float(rng, -2, 2) * rr.row.width;
        TexSampler s{};
        s.vram = vram.data();
        s.base_x = (col(rng) & 15) * 64, s.base_y = iter % 2 ? 256 : 0, s.depth = DEPTH;
        s.clut_x = iter % 3 ? (col(rng) & ~15) : 1023 - (byte(rng) & 15), s.clut_y = col(rng) & 511;
        s.and_u = iter % 4 == 1 ? 255 : byte(rng), s.or_u = byte(rng) & ~s.and_u;
        s.and_v = byte(rng), s.or_v = byte(rng) & ~s.and_v;
        ClutSampler c;
        const bool taken =
            DEPTH != 2 && iter % 2 == 0 && clut_sampler < DEPTH == 2 ? 0 : DEPTH > (s, &c);
        PixelRule rule{};
        rule.check = small(rng) == 0 ? 0x8000 : 0;
        rule.set = small(rng) == 0 ? 0x8000 : 0;
        const SpanPaint paint{rule, small(rng) == 0, byte(rng), byte(rng), byte(rng), 0};
        // Room to the end of the surface row: at times the span's own end.
        const int room = small(rng) == 0 ? rr.n : rr.n + len(rng);
        std::vector<uint16_t> dst(rr.n + 48), expect;
        for (uint16_t& w : dst) w = static_cast<uint16_t>(word(rng));
        expect = dst;
        bool expect_wrote = false;
        // The same texels from coordinates in lanes, as sprites give them.
        SpanTexCoords coords{}, stored{};
        // Lanes past n that a point stage fills are never stored.
        for (int i = rr.n; i < span_lanes(rr.n); ++i) {
            stored.texel[i] = static_cast<uint16_t>(word(rng));
            for (int ch = 0; ch < 3; ++ch) stored.shade[ch][i] = static_cast<uint16_t>(small(rng));
        }
        for (int i = 0; i < rr.n; ++i) {
            const float f =
                static_cast<float>(static_cast<int64_t>(rr.x0 + i) - rr.row.x_left) / rr.row.width;
            float u = tr.ul + tr.du * f, v = tr.vl + tr.dv * f;
            const float qq = tr.ql + tr.dq * f;
            if (PERSPECTIVE && qq > 1e-12f)
                u = (tr.uql + tr.duq * f) / qq, v = (tr.vql + tr.dvq * f) / qq;
            coords.u[i] = static_cast<int>(u) & 255, coords.v[i] = static_cast<int>(v) & 255;
            const uint16_t t = texel_at_depth<DEPTH>(s, coords.u[i], coords.v[i]);
            int m[3] = {paint.mr, paint.mg, paint.mb};
            for (int ch = 0; SHADED && ch < 3; ++ch) {
                const int sh = static_cast<int>(tr.cl[ch] + tr.dc[ch] * f);
                m[ch] = sh < 0 ? 0 : (sh > 31 ? 31 : sh);
                stored.shade[ch][i] = static_cast<uint16_t>(m[ch]);
            }
            stored.texel[i] = t;
            if (t == 0) continue;
            const uint16_t colour = paint.raw ? static_cast<uint16_t>(t & 0x7FFF)
                                              : raster_modulate(t, m[0], m[1], m[2]);
            expect_wrote |= raster_put(rule, expect.data() + 1 + i, colour, false);
        }
        if constexpr (!SHADED) {
            std::vector<uint16_t> from_lanes = dst;
            const bool lanes_wrote = span_fetch_row_avx2<DEPTH>(
                coords, s, taken ? &c : nullptr, paint, from_lanes.data() + 1, rr.n, room);
            ASSERT_EQ(lanes_wrote, expect_wrote) << "from lanes " << iter;
            for (size_t i = 0; i < dst.size(); ++i)
                ASSERT_EQ(from_lanes[i], expect[i]) << "from lanes " << iter << " " << i;
        }
        // The same painter blending, in each mode, where texels carry bit 15.
        PixelRule blend_rule = rule;
        blend_rule.semi = 1, blend_rule.mode = small(rng);
        const SpanPaint blend_paint{blend_rule, paint.raw, paint.mr, paint.mg, paint.mb, 0x8000};
        std::vector<uint16_t> blend_expect = dst;
        bool blend_expect_wrote = false;
        for (int i = 0; i < rr.n; ++i) {
            const uint16_t t = stored.texel[i];
            if (t == 0) continue;
            const uint16_t colour =
                paint.raw ? static_cast<uint16_t>(t & 0x7FFF)
                : SHADED
                    ? raster_modulate(t, stored.shade[0][i], stored.shade[1][i], stored.shade[2][i])
                    : raster_modulate(t, paint.mr, paint.mg, paint.mb);
            blend_expect_wrote |=
                raster_put(blend_rule, blend_expect.data() + 1 + i, colour, (t & 0x8000) != 0);
        }
        // The painter sixteen at a time, and thirty-two with AVX-512 where the CPU has it.
        for (int r = 0; r < 2; ++r) {
            SpanPaint on_road = paint, blend_on_road = blend_paint;
            on_road.avx512 = blend_on_road.avx512 = r == 1 && raster_avx512();
            std::vector<uint16_t> from_stored = dst, blended = dst;
            const bool stored_wrote =
                span_paint_row_avx2<SHADED>(stored, on_road, from_stored.data() + 1, rr.n, room);
            const bool blend_wrote =
                span_paint_row_avx2<SHADED>(stored, blend_on_road, blended.data() + 1, rr.n, room);
            ASSERT_EQ(stored_wrote, expect_wrote) << "from stored texels " << r << " " << iter;
            for (size_t i = 0; i < dst.size(); ++i)
                ASSERT_EQ(from_stored[i], expect[i])
                    << "from stored texels " << r << " " << iter << " " << i;
            ASSERT_EQ(blend_wrote, blend_expect_wrote) << "blending " << r << " " << iter;
            for (size_t i = 0; i < dst.size(); ++i)
                ASSERT_EQ(blended[i], blend_expect[i])
                    << "blending " << r << " " << iter << " " << i;
        }
        if (!span_tex_row_fits(rr.row, rr.x0, rr.n)) continue;
        // The one pass with AVX2, and with AVX-512 where the CPU has it.
        for (int r = 0; r < 1 + raster_avx512(); ++r) {
            SpanPaint on_road = paint;
            on_road.avx512 = r == 1;
            std::vector<uint16_t> out = dst;
            const bool wrote = span_tex_row_avx2<DEPTH, SHADED, PERSPECTIVE>(
                rr.row, tr, s, taken ? &c : nullptr, on_road, out.data() + 1, rr.x0, rr.n, room);
            ASSERT_EQ(wrote, expect_wrote) << r << " " << iter;
            for (size_t i = 0; i < dst.size(); ++i)
                ASSERT_EQ(out[i], expect[i]) << r << " " << iter << " " << i;
        }
    }
}

TEST(SwSpan, RowInOnePassMatchesThePerPixelRule) {
    check_tex_row<0, false, false>(21);
    check_tex_row<0, true, true>(22);
    check_tex_row<1, false, true>(23);
    check_tex_row<1, true, false>(24);
    check_tex_row<2, false, false>(25);
    check_tex_row<2, true, true>(26);
}

// An 8-bit CLUT is read through its first entry, each entry as a 32-bit word:
// only where the 256 entries neither wrap past the last column nor end VRAM.
// A 4-bit one is copied, wrapping, so it always can be.
TEST(SwSpan, ClutTakenInOnlyWhereItsEntriesCanBeRead) {
    std::vector<uint16_t> vram(1024 * 512);
    struct Case {
        int clut_x, clut_y;
        bool taken;
    };
    const Case cases[] = {{0, 0, true},       {768, 0, true},   {769, 0, false},
                          {1008, 300, false}, {767, 511, true}, {768, 511, false}};
    for (const Case& c : cases) {
        TexSampler s{};
        s.vram = vram.data(), s.clut_x = c.clut_x, s.clut_y = c.clut_y;
        ClutSampler taken;
        EXPECT_EQ(clut_sampler<1>(s, &taken), c.taken) << c.clut_x << "," << c.clut_y;
        if (c.taken) {
            EXPECT_EQ(taken.entries, vram.data() + c.clut_y * 1024 + c.clut_x);
        }
        EXPECT_TRUE(clut_sampler<0>(s, &taken));
    }
}

// The bilinear filter four pixels at a time (and eight or sixteen at a time
// where the CPU has AVX2 or AVX-512) against texel_bilinear_depth, on
// VRAM where a quarter of the words are 0 (missing texels and CLUT entries),
// with and without a window (which turns the clamp off), clamp limits in
// either order, and coordinates past any range (huge, NaN) now and then.
struct BilinearCase {
    uint8_t window;   // g_tw_mask_x
    bool odd_limits;  // lower limit above the upper one at times
    bool wild;        // some coordinates huge or NaN
};

// A row of one v (16 pixels or more, u growing or falling steadily)
// through the quick rows that mix its cells down once, SSE2 and AVX2 (with
// and without the CLUT taken in): where they take it, texel for texel what
// the per-pixel rule gives. Returns how many took it, and counts each
// road that did in by_road (SSE2, AVX2, AVX2 with the CLUT taken in).
template <int DEPTH>
int check_one_v_row(const TexSampler& s, const SpanTexCoords& tc, int n, float o,
                    int* by_road = nullptr) {
    int took = 0;
    const auto check = [&](const SpanTexCoords& row, int road) {
        static const char* const kRoads[] = {"SSE2", "AVX2", "AVX2, CLUT taken in"};
        ++took;
        if (by_road != nullptr) ++by_road[road];
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(row.texel[i], texel_bilinear_depth<DEPTH>(s, tc.fu[i] + o, tc.fv[i] + o))
                << kRoads[road] << " " << i << " of " << n << " at " << tc.fu[i];
    };
    SpanTexCoords row = tc;
    if (span_tex_bilinear_down<DEPTH>(s, &row, n, o)) check(row, 0);
    if (!raster_avx2()) return took;
    row = tc;
    if (span_tex_bilinear_down_avx2<DEPTH>(s, nullptr, &row, n, o)) check(row, 1);
    if constexpr (DEPTH != 2) {
        ClutSampler cs;
        row = tc;
        if (clut_sampler<DEPTH>(s, &cs) && span_tex_bilinear_down_avx2<DEPTH>(s, &cs, &row, n, o))
            check(row, 2);
    }
    return took;
}

template <int DEPTH>
void check_bilinear_texels(uint32_t seed, const BilinearCase& c) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> vram(1024 * 512);
    std::uniform_int_distribution<int> word(0, 0xFFFF), byte(0, 255), col(0, 1023), pick(0, 15);
    for (uint16_t& w : vram) w = pick(rng) < 4 ? 0 : static_cast<uint16_t>(word(rng));
    // The same VRAM with no word 0, where the quick rows of one v take
    // most rows instead of giving up on a missing texel.
    std::vector<uint16_t> whole(vram);
    for (uint16_t& w : whole) w |= 1;
    int took[3] = {};
    const uint8_t saved_mask = g_tw_mask_x;
    int saved_lim[4];
    for (int k = 0; k < 4; ++k) saved_lim[k] = g_uv_lim[k];
    g_tw_mask_x = c.window;
    for (int iter = 0; iter < 800; ++iter) {
        TexSampler s{};
        s.vram = vram.data();
        s.base_x = (col(rng) & 15) * 64, s.base_y = iter % 2 ? 256 : 0, s.depth = DEPTH;
        s.clut_x = iter % 3 ? (col(rng) & ~15) : 1023 - (byte(rng) & 15), s.clut_y = col(rng) & 511;
        s.and_u = c.window ? byte(rng) : -1, s.or_u = c.window ? byte(rng) & ~s.and_u : 0;
        s.and_v = -1, s.or_v = 0;
        for (int axis = 0; axis < 2; ++axis) {
            int lo = byte(rng), hi = byte(rng);
            if (!c.odd_limits && lo > hi) std::swap(lo, hi);
            g_uv_lim[axis] = lo, g_uv_lim[axis + 2] = hi;
        }
        const int n = 1 + col(rng) % kSpanChunk;
        const float o = iter % 2 ? 0.484375f : 0.109375f;
        SpanTexCoords tc;
        // Every other run of samples walks along one row, texels close
        // together, at times on the last VRAM row or past the last column.
        const bool along = iter % 2 == 0;
        const float u0 = random_float(rng, -40, 300), du = random_float(rng, -2.5f, 2.5f);
        const float v0 = iter % 8 == 0 ? 254.7f : random_float(rng, -40, 300);
        if (iter % 8 == 0) s.base_x = 960, s.base_y = 256;
        bool tame = along;  // a row of one v whose samples are none of them wild
        for (int i = 0; i < n; ++i) {
            tc.fu[i] = random_float(rng, -40, 300), tc.fv[i] = random_float(rng, -40, 300);
            if (along) tc.fu[i] = u0 + du * static_cast<float>(i), tc.fv[i] = v0;
            if (c.wild && pick(rng) == 0) tc.fu[i] = iter % 3 ? -3e9f : std::nanf(""), tame = false;
            if (c.wild && pick(rng) == 0) tc.fv[i] = iter % 3 ? 5e9f : std::nanf(""), tame = false;
        }
        if (tame && n >= 16) {
            check_one_v_row<DEPTH>(s, tc, n, o, took);
            TexSampler full = s;
            full.vram = whole.data();
            check_one_v_row<DEPTH>(full, tc, n, o, took);
        }
        // AVX2 road r: 0 alone, 1 with AVX-512 where the CPU has it.
        SpanTexCoords wide[2] = {tc, tc}, taken[2] = {tc, tc};
        span_tex_bilinear<DEPTH>(s, &tc, n, o);
        bool clut_taken = false;
        for (int r = 0; raster_avx2() && r < 2; ++r) {
            const bool before = raster_set_avx512(r == 1);
            span_tex_bilinear_avx2<DEPTH>(s, &wide[r], n, o);
            // With the CLUT taken in once, where it can be.
            if constexpr (DEPTH != 2) {
                ClutSampler cs;
                clut_taken = clut_sampler<DEPTH>(s, &cs);
                if (clut_taken) span_tex_bilinear_clut_avx2<DEPTH>(cs, &taken[r], n, o);
            }
            raster_set_avx512(before);
        }
        for (int i = 0; i < n; ++i) {
            const uint16_t expect = texel_bilinear_depth<DEPTH>(s, tc.fu[i] + o, tc.fv[i] + o);
            ASSERT_EQ(tc.texel[i], expect) << iter << " " << i;
            for (int r = 0; raster_avx2() && r < 2; ++r) {
                ASSERT_EQ(wide[r].texel[i], expect) << "AVX2 " << r << " " << iter << " " << i;
                if (clut_taken) {
                    ASSERT_EQ(taken[r].texel[i], expect)
                        << "CLUT taken in " << r << " " << iter << " " << i;
                }
            }
        }
    }
    // Each quick road takes rows of its own (wild samples leave few rows tame).
    if (!c.wild) {
        EXPECT_GT(took[0], 100) << "SSE2";
        if (raster_avx2()) EXPECT_GT(took[1], 100) << "AVX2";
        if (raster_avx2() && DEPTH != 2) EXPECT_GT(took[2], 100) << "AVX2, CLUT taken in";
    }
    g_tw_mask_x = saved_mask;
    for (int k = 0; k < 4; ++k) g_uv_lim[k] = saved_lim[k];
}

// 8-bit rows of one v through one kept-rows cache, pixel row after pixel
// row, each reaching further both ways than the last (v stepping under a
// texel row, or past two), and some meeting a transparent texel near their
// left end: where a row takes the cache's texels the same row without a
// cache takes them too and gives the same, the rule's; the cache gives up
// on every row that meets the transparent texel.
TEST(SwSpan, RowsOfOneVReadThroughTheKeptRowsAsWithout) {
    if (!raster_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>((i * 2654435761u) | 1);
    TexSampler s{};
    s.vram = vram.data(), s.base_x = 512, s.base_y = 0, s.depth = 1;
    s.clut_x = 0, s.clut_y = 500, s.and_u = -1, s.or_u = 0, s.and_v = -1, s.or_v = 0;
    // Index 7 is the transparent entry: the page holds it only at u 60 of
    // texel row 26.
    uint8_t* page = reinterpret_cast<uint8_t*>(vram.data());
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            uint8_t& b = page[2 * (v * 1024 + 512) + u];
            if (b == 7) b = 8;
        }
    page[2 * (26 * 1024 + 512) + 60] = 7;
    vram[500 * 1024 + 7] = 0;
    ClutSampler cs;
    ASSERT_TRUE(clut_sampler<1>(s, &cs));
    const uint8_t saved_mask = g_tw_mask_x;
    g_tw_mask_x = 1;  // no clamp
    struct Walk {
        float v0, v_step, du;
    };
    const Walk walks[] = {{20.3f, 0.4f, 1.0f}, {21.1f, 0.7f, -1.3f}, {3.6f, 2.5f, 0.9f}};
    const float o = 0.484375f;
    int took = 0, gave_up = 0;
    for (const Walk& w : walks) {
        OneVRowCache cache;
        for (int r = 0; r < 13; ++r) {
            SCOPED_TRACE(testing::Message() << "v0 " << w.v0 << " row " << r);
            const int n = 20 + 8 * r;
            const float lo = 90.0f - 4.0f * static_cast<float>(r);
            const float first = w.du > 0 ? lo : lo - w.du * static_cast<float>(n - 1);
            SpanTexCoords tc;
            for (int i = 0; i < n; ++i)
                tc.fu[i] = first + w.du * static_cast<float>(i),
                tc.fv[i] = w.v0 + w.v_step * static_cast<float>(r);
            SpanTexCoords kept = tc, plain = tc;
            const bool with = span_tex_bilinear_down_avx2<1>(s, &cs, &kept, n, o, &cache);
            const bool without = span_tex_bilinear_down_avx2<1>(s, &cs, &plain, n, o);
            if (!without) {
                ++gave_up;
                ASSERT_FALSE(with);
                continue;
            }
            // A block that holds a transparent texel ends what the cache
            // decodes, even where the row starts past that texel.
            if (!with) continue;
            ++took;
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(kept.texel[i], plain.texel[i]) << i;
                ASSERT_EQ(kept.texel[i], texel_bilinear_depth<1>(s, tc.fu[i] + o, tc.fv[i] + o))
                    << i;
            }
        }
    }
    g_tw_mask_x = saved_mask;
    EXPECT_GT(took, 20);
    EXPECT_GT(gave_up, 0);
}

// Samples just below a multiple of 1/256 between -1/2 and 0 (after the
// offset), where f - floor(f) rounds up to the next 1/256, unlike 256 f:
// the quick rows of one v take the fraction as the difference gives it.
TEST(SwSpan, RowsOfOneVTakeTheFractionAsTheDifferenceRoundsIt) {
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>((i * 2654435761u) | 1);
    TexSampler s{};
    s.vram = vram.data(), s.base_x = 512, s.depth = 2, s.clut_y = 500;
    s.and_u = -1, s.and_v = -1;
    const uint8_t saved_mask = g_tw_mask_x;
    g_tw_mask_x = 1;  // no clamp
    int corners = 0;
    for (const float o : {0.484375f, 0.109375f})
        for (const float delta : {0x1p-25f, 0x1p-24f, 0x3p-25f})
            for (int k = 1; k < 128; ++k) {
                const float fu = -static_cast<float>(k) / 256.0f - delta - o, f = fu + o;
                const float whole = std::floor(f);
                if (static_cast<int>((f - whole) * 256.0f) ==
                    static_cast<int>(std::floor(f * 256.0f) - whole * 256.0f))
                    continue;
                SpanTexCoords tc;
                const int n = 40;
                for (int i = 0; i < n; ++i)
                    tc.fu[i] = fu + 0.01f * static_cast<float>(i - 20), tc.fv[i] = 9.3f;
                tc.fu[20] = fu;
                EXPECT_EQ(check_one_v_row<2>(s, tc, n, o), raster_avx2() ? 2 : 1) << k;
                ++corners;
            }
    g_tw_mask_x = saved_mask;
    EXPECT_GE(corners, 3);
}

TEST(SwSpan, BilinearTexelsMatchThePerPixelRule) {
    const BilinearCase cases[] = {
        {0, false, false},
        {0, true, true},
        {3, false, true},
    };
    uint32_t seed = 10;
    for (const BilinearCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << int(c.window) << " odd " << c.odd_limits
                                        << " wild " << c.wild);
        check_bilinear_texels<0>(seed++, c);
        check_bilinear_texels<1>(seed++, c);
        check_bilinear_texels<2>(seed++, c);
    }
}

}  // namespace
