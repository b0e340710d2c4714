// Rectangles (flat, textured sprites, stretched sprites) and lines.
#include "runtime/gpu/sw/sw_passes.h"
#include "runtime/gpu/sw/sw_raster.h"
#include "runtime/gpu/sw/sw_span.h"
#include "runtime/gpu/sw/sw_span_avx2.h"

namespace {

// Rows and columns of a w x h rectangle at (x, y) left after clipping.
struct RectClip {
    int x0, x1, y0, y1;  // inclusive
};

bool clip_rect(const RasterTarget* t, int x, int y, int w, int h, RectClip* c) {
    if (w <= 0 || h <= 0) return false;
    const int64_t xe = static_cast<int64_t>(x) + w - 1, ye = static_cast<int64_t>(y) + h - 1;
    const int64_t x0 = x > raster_min_x(t) ? x : raster_min_x(t);
    const int64_t y0 = y > raster_min_y(t) ? y : raster_min_y(t);
    const int64_t x1 = xe < raster_max_x(t) ? xe : raster_max_x(t);
    const int64_t y1 = ye < raster_max_y(t) ? ye : raster_max_y(t);
    if (x0 > x1 || y0 > y1) return false;
    *c = RectClip{static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0),
                  static_cast<int>(y1)};
    return true;
}

// Colour and write rule of one sprite, shared by both sprite kinds.
struct TexelWriter {
    PixelRule rule;
    int raw, mr, mg, mb;
    bool avx2, avx512;

    explicit TexelWriter(const RasterTarget* t)
        : rule(raster_pixel_rule(t)),
          raw(g_raw_texture),
          mr(g_mod_r),
          mg(g_mod_g),
          mb(g_mod_b),
          avx2(raster_avx2()),
          avx512(avx2 && raster_avx512()) {
        // Modulating by 16 changes nothing, so a neutral colour takes the raw path.
        if (mr == 16 && mg == 16 && mb == 16) raw = 1;
    }
};

}  // namespace

void raster_flat_rect(const RasterTarget* t, int x, int y, int w, int h, uint16_t colour) {
    RectClip c;
    if (!clip_rect(t, x, y, w, h, &c)) return;
    const PixelRule rule = raster_pixel_rule(t);
    SpanPixels px;
    const uint16_t src = static_cast<uint16_t>((colour & 0x7FFF) | (rule.semi ? 0x8000 : 0));
    for (uint16_t& p : px.colour) p = src;
    const bool avx2 = raster_avx2();
    for (int py = c.y0; py <= c.y1; ++py) {
        uint16_t* line = t->pixels + static_cast<int64_t>(py) * t->width;
        bool wrote = false;
        for (int c0 = c.x0; c0 <= c.x1; c0 += kSpanChunk) {
            const int n = c.x1 - c0 + 1 < kSpanChunk ? c.x1 - c0 + 1 : kSpanChunk;
            wrote |= span_write_on<false>(avx2, rule, line + c0, px, n, t->width - c0);
        }
        if (wrote) raster_mark_row(rule, py);
    }
}

namespace {

// Texel columns base + (j * num) / den, wrapped to 0-255, for j = j0, j0 + 1
// and on (j0 >= 0, den > 0; the quotient truncated toward zero as the
// division does), stepped instead of divided per pixel.
class ColumnStep {
public:
    ColumnStep(int64_t base, int64_t j0, int64_t num, int64_t den)
        : base_(base), den_(den), neg_(num < 0) {
        const int64_t a = neg_ ? -num : num;
        q_ = j0 * a / den, r_ = j0 * a % den;
        qs_ = a / den, rs_ = a % den;
    }
    int next() {
        const int64_t col = base_ + (neg_ ? -q_ : q_);
        q_ += qs_, r_ += rs_;
        if (r_ >= den_) r_ -= den_, ++q_;
        return static_cast<int>(col & 255);
    }

private:
    int64_t base_, den_, q_, r_, qs_, rs_;
    bool neg_;
};

// n pixels of a blending sprite row on the AVX2 road, whose texel
// coordinates are in tc: the fetch, then the colours and write in one pass.
template <int DEPTH>
[[gnu::noinline]] bool blended_sprite_span(const TexelWriter& tw, const TexSampler& s,
                                           const ClutSampler* clut, SpanTexCoords* tc,
                                           uint16_t* dst, int n, int room) {
    if (clut)
        span_fetch_texels_clut_avx2<DEPTH == 2 ? 0 : DEPTH>(*clut, tc, span_lanes(n));
    else
        span_fetch_texels_avx2<DEPTH>(s, tc, span_lanes(n));
    const SpanPaint paint{tw.rule, tw.raw != 0, tw.mr, tw.mg, tw.mb, 0x8000, tw.avx512};
    return span_paint_row_avx2<false>(*tc, paint, dst, n, room);
}

// Columns c.x0 .. c.x1 of one point-sampled sprite row: texel row tv at the
// columns u + (j * num) / den, j counted from x; the CLUT entries through
// clut where it is given. Returns whether a pixel was stored.
template <int DEPTH>
bool sprite_row(const RasterTarget* t, const TexelWriter& tw, const TexSampler& s,
                const ClutSampler* clut, int chunk, const RectClip& c, uint16_t* line, int tv,
                int x, int64_t u, int64_t num, int64_t den, SpanTexCoords* tc, SpanPixels* px) {
    const uint16_t semi_bit = tw.rule.semi ? 0x8000 : 0;
    bool wrote = false;
    for (int c0 = c.x0; c0 <= c.x1; c0 += chunk) {
        const int n = c.x1 - c0 + 1 < chunk ? c.x1 - c0 + 1 : chunk;
        const int lanes = span_lanes(n);
        const int64_t j0 = static_cast<int64_t>(c0) - x;
        if (num == den) {
            // One texel per pixel: the columns count up.
            const int first = static_cast<int>((u + j0) & 255);
            for (int k = 0; k < lanes; ++k) tc->u[k] = (first + k) & 255, tc->v[k] = tv;
        } else if (num == 1 && (den & (den - 1)) == 0 && j0 < (int64_t{1} << 30)) {
            // A texel per den pixels, den a power of two (a sprite at scale 2
            // or 4): a shift, the sum kept to 0-255 as the 64-bit one is.
            const int shift = __builtin_ctzll(static_cast<uint64_t>(den));
            const int base = static_cast<int>(u & 255), j = static_cast<int>(j0);
            for (int k = 0; k < lanes; ++k)
                tc->u[k] = (base + ((j + k) >> shift)) & 255, tc->v[k] = tv;
        } else {
            ColumnStep column(u, j0, num, den);
            for (int k = 0; k < lanes; ++k) tc->u[k] = column.next(), tc->v[k] = tv;
        }
        if (tw.avx2 && chunk > 1 && !tw.rule.semi) {
            // Fetch, colours and write in one pass where no pixel blends or
            // can change a texel.
            const SpanPaint paint{tw.rule, tw.raw != 0, tw.mr, tw.mg, tw.mb, 0};
            wrote |= span_fetch_row_avx2<DEPTH>(*tc, s, clut, paint, line + c0, n, t->width - c0);
            continue;
        }
        if (tw.avx2 && chunk > 1) {
            wrote |= blended_sprite_span<DEPTH>(tw, s, clut, tc, line + c0, n, t->width - c0);
            continue;
        }
        if (!tw.avx2)
            span_fetch_texels<DEPTH>(s, tc, lanes);
        else if (clut)
            span_fetch_texels_clut_avx2<DEPTH == 2 ? 0 : DEPTH>(*clut, tc, lanes);
        else
            span_fetch_texels_avx2<DEPTH>(s, tc, lanes);
        span_tex_colours_on<false>(tw.avx2, *tc, lanes, tw.raw != 0, tw.mr, tw.mg, tw.mb, semi_bit,
                                   px);
        wrote |= span_write_on<true>(tw.avx2, tw.rule, line + c0, *px, n, t->width - c0);
    }
    return wrote;
}

// Texel columns u + (px - x) / sc of a sprite at scale sc, as floats: the
// division left out at scale 1, where it changes nothing.
struct SpriteColumns {
    float u;
    int64_t x;
    int sc;
    float operator()(int px) const {
        const float j = static_cast<float>(static_cast<int64_t>(px) - x);
        return sc == 1 ? u + j : u + j / static_cast<float>(sc);
    }
};

// fu[k] = u_at(c0 + k) for the n pixels from c0.
template <class UAt>
inline void fill_columns(const UAt& u_at, float* fu, int c0, int n) {
    for (int k = 0; k < n; ++k) fu[k] = u_at(c0 + k);
}

// The same four at a time where the offsets from x fit 32 bits, which
// convert to the same floats.
inline void fill_columns(const SpriteColumns& cols, float* fu, int c0, int n) {
    int k = 0;
#if defined(__SSE2__)
    const int64_t j0 = static_cast<int64_t>(c0) - cols.x;
    if (j0 >= 0 && j0 + n < (int64_t{1} << 30)) {
        const __m128 u = _mm_set1_ps(cols.u), sc = _mm_set1_ps(static_cast<float>(cols.sc));
        __m128i j = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(j0)), _mm_setr_epi32(0, 1, 2, 3));
        for (; k + 4 <= n; k += 4, j = _mm_add_epi32(j, _mm_set1_epi32(4))) {
            const __m128 f = _mm_cvtepi32_ps(j);
            _mm_storeu_ps(fu + k, _mm_add_ps(u, cols.sc == 1 ? f : _mm_div_ps(f, sc)));
        }
    }
#endif
    for (; k < n; ++k) fu[k] = cols(c0 + k);
}

// Columns c.x0 .. c.x1 of one bilinear sprite row: texel row fv, and
// column u_at(px) for pixel column px, both before the filter's offset o.
template <int DEPTH, class UAt>
bool bilinear_sprite_row(const RasterTarget* t, const TexelWriter& tw, const TexSampler& s,
                         const ClutSampler* clut, int chunk, const RectClip& c, uint16_t* line,
                         float fv, float o, UAt&& u_at, SpanTexCoords* tc, SpanPixels* px) {
    const uint16_t semi_bit = tw.rule.semi ? 0x8000 : 0;
    bool wrote = false;
    for (int c0 = c.x0; c0 <= c.x1; c0 += chunk) {
        const int n = c.x1 - c0 + 1 < chunk ? c.x1 - c0 + 1 : chunk;
        const int lanes = span_lanes(n);
        fill_columns(u_at, tc->fu, c0, n);
        for (int k = 0; k < n; ++k) tc->fv[k] = fv;
        if (tw.avx2 && clut)
            span_tex_bilinear_clut_avx2<DEPTH == 2 ? 0 : DEPTH>(*clut, tc, n, o);
        else if (tw.avx2)
            span_tex_bilinear_avx2<DEPTH>(s, tc, n, o);
        else
            span_tex_bilinear<DEPTH>(s, tc, n, o);
        for (int k = n; k < lanes; ++k) tc->texel[k] = 0;
        if (tw.avx2 && chunk > 1) {
            // Colours and write in one pass where no pixel can change a texel.
            const SpanPaint paint{tw.rule, tw.raw != 0, tw.mr, tw.mg, tw.mb, semi_bit, tw.avx512};
            wrote |= span_paint_row_avx2<false>(*tc, paint, line + c0, n, t->width - c0);
            continue;
        }
        span_tex_colours_on<false>(tw.avx2, *tc, lanes, tw.raw != 0, tw.mr, tw.mg, tw.mb, semi_bit,
                                   px);
        wrote |= span_write_on<true>(tw.avx2, tw.rule, line + c0, *px, n, t->width - c0);
    }
    return wrote;
}

// The CLUT of a sprite on the AVX2 road, taken in once into
// *taken where the sprite cannot draw over it; nullptr where it is not.
template <int DEPTH>
const ClutSampler* sprite_clut(const TexelWriter& tw, const TexSampler& s, bool skip,
                               ClutSampler* taken) {
    if constexpr (DEPTH == 2) {
        return nullptr;
    } else {
        return tw.avx2 && !skip && clut_sampler<DEPTH>(s, taken) ? taken : nullptr;
    }
}

template <int DEPTH>
void textured_rect(const RasterTarget* t, const RectClip& c, int x, int y, int u, int v,
                   const TexSampler& s) {
    const bool bilinear = g_texture_filter != 0;
    const TexelWriter tw(t);
    const int sc = t->scale > 1 ? t->scale : 1;
    const float o = raster_bilinear_offset(t);
    const bool feedback = raster_texture_feedback(t, s, c.x0, c.x1, c.y0, c.y1);
    const int chunk = feedback ? 1 : kSpanChunk;
    ClutSampler taken;
    const ClutSampler* clut = sprite_clut<DEPTH>(tw, s, feedback, &taken);
    const int64_t j0 = static_cast<int64_t>(c.x0) - x, i0 = static_cast<int64_t>(c.y0) - y;
    const bool fits =
        j0 + (c.x1 - c.x0) < (int64_t{1} << 30) && i0 + (c.y1 - c.y0) < (int64_t{1} << 30);
    // The clipped rectangle and the primitive's paint for the one-call roads.
    const auto sprite = [&](int su, int sv, int shift) {
        return SpanSprite{t->pixels,
                          t->width,
                          c.x0,
                          c.x1 - c.x0 + 1,
                          c.y0,
                          c.y1 - c.y0 + 1,
                          static_cast<int>(j0),
                          static_cast<int>(i0),
                          su,
                          sv,
                          shift,
                          sc};
    };
    const SpanPaint paint{tw.rule,  tw.raw != 0, tw.mr,
                          tw.mg,    tw.mb,       tw.rule.semi ? uint16_t{0x8000} : uint16_t{0},
                          tw.avx512};
    if (!bilinear && tw.avx2 && !feedback && (sc & (sc - 1)) == 0 && fits) {
        // Every row in one call where no pixel can change a texel.
        span_sprite_rows_avx2<DEPTH>(sprite(u & 255, v & 255, __builtin_ctz(unsigned(sc))), s, clut,
                                     paint);
        return;
    }
    if (bilinear && tw.avx512 && !feedback && fits) {
        // Likewise filtered, fetch and paint kept in registers.
        span_filtered_sprite_rows_avx512<DEPTH>(sprite(u, v, 0), s, clut, paint, o);
        return;
    }
    SpanTexCoords tc;
    SpanPixels pixels;
    for (int py = c.y0; py <= c.y1; ++py) {
        const int64_t i = static_cast<int64_t>(py) - y;
        uint16_t* line = t->pixels + static_cast<int64_t>(py) * t->width;
        bool wrote = false;
        if (!bilinear) {
            const int tv = static_cast<int>((v + i / sc) & 255);
            wrote =
                sprite_row<DEPTH>(t, tw, s, clut, chunk, c, line, tv, x, u, 1, sc, &tc, &pixels);
        } else {
            const float fv = static_cast<float>(v) + static_cast<float>(i) / sc;
            wrote = bilinear_sprite_row<DEPTH>(t, tw, s, clut, chunk, c, line, fv, o,
                                               SpriteColumns{static_cast<float>(u), x, sc}, &tc,
                                               &pixels);
        }
        if (wrote) raster_mark_row(tw.rule, py);
    }
}

}  // namespace

void raster_textured_rect(const RasterTarget* t, int x, int y, int w, int h, int u, int v,
                          int clut_x, int clut_y, int texpage) {
    RectClip c;
    if (!clip_rect(t, x, y, w, h, &c)) return;
    const TexSampler s = texel_sampler(texpage, clut_x, clut_y);
    switch (s.depth) {
        case 0:
            textured_rect<0>(t, c, x, y, u, v, s);
            break;
        case 1:
            textured_rect<1>(t, c, x, y, u, v, s);
            break;
        default:
            textured_rect<2>(t, c, x, y, u, v, s);
            break;
    }
}

namespace {

template <int DEPTH>
void textured_rect_scaled(const RasterTarget* t, const RectClip& c, int x, int y, int w, int h,
                          int u0, int v0, int64_t du, int64_t dv, const TexSampler& s) {
    const bool bilinear = g_texture_filter != 0;
    const TexelWriter tw(t);
    const float o = raster_bilinear_offset(t);
    const bool feedback = raster_texture_feedback(t, s, c.x0, c.x1, c.y0, c.y1);
    const int chunk = feedback ? 1 : kSpanChunk;
    ClutSampler taken;
    const ClutSampler* clut = sprite_clut<DEPTH>(tw, s, feedback, &taken);
    SpanTexCoords tc;
    SpanPixels pixels;
    for (int py = c.y0; py <= c.y1; ++py) {
        const int64_t i = static_cast<int64_t>(py) - y;
        uint16_t* line = t->pixels + static_cast<int64_t>(py) * t->width;
        bool wrote = false;
        if (!bilinear) {
            const int tv = static_cast<int>((v0 + (i * dv) / h) & 255);
            wrote =
                sprite_row<DEPTH>(t, tw, s, clut, chunk, c, line, tv, x, u0, du, w, &tc, &pixels);
        } else {
            const float fv =
                static_cast<float>(dv) * static_cast<float>(i) / static_cast<float>(h) +
                static_cast<float>(v0);
            wrote = bilinear_sprite_row<DEPTH>(
                t, tw, s, clut, chunk, c, line, fv, o,
                [&](int px) {
                    return static_cast<float>(du) *
                               static_cast<float>(static_cast<int64_t>(px) - x) /
                               static_cast<float>(w) +
                           static_cast<float>(u0);
                },
                &tc, &pixels);
        }
        if (wrote) raster_mark_row(tw.rule, py);
    }
}

}  // namespace

void raster_textured_rect_scaled(const RasterTarget* t, int x, int y, int w, int h, int u0, int v0,
                                 int u1, int v1, int clut_x, int clut_y, int texpage) {
    RectClip c;
    if (!clip_rect(t, x, y, w, h, &c)) return;
    const TexSampler s = texel_sampler(texpage, clut_x, clut_y);
    const int64_t du = static_cast<int64_t>(u1) - u0, dv = static_cast<int64_t>(v1) - v0;
    switch (s.depth) {
        case 0:
            textured_rect_scaled<0>(t, c, x, y, w, h, u0, v0, du, dv, s);
            break;
        case 1:
            textured_rect_scaled<1>(t, c, x, y, w, h, u0, v0, du, dv, s);
            break;
        default:
            textured_rect_scaled<2>(t, c, x, y, w, h, u0, v0, du, dv, s);
            break;
    }
}

extern "C" int sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (g_vram) {
        const RasterTarget t = raster_vram_target();
        raster_flat_rect(&t, x, y, w, h, colour);
    }
    raster_passes_record(RASTER_FLAT_RECT, [&](RasterPrimitive& p) {
        p.x = x, p.y = y, p.w = w, p.h = h, p.colour = colour;
    });
    return 0;
}

extern "C" int sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x,
                                     int clut_y, int texpage) {
    if (g_texture_filter)
        raster_set_uv_limits_rect(u, u + w, (w > 0) - (w < 0), v, v + h, (h > 0) - (h < 0));
    if (g_vram) {
        const RasterTarget t = raster_vram_target();
        raster_textured_rect(&t, x, y, w, h, u, v, clut_x, clut_y, texpage);
    }
    raster_passes_record(RASTER_TEXTURED_RECT, [&](RasterPrimitive& p) {
        p.x = x, p.y = y, p.w = w, p.h = h, p.u0 = u, p.v0 = v;
        p.clut_x = clut_x, p.clut_y = clut_y, p.texpage = texpage, p.raw = g_raw_texture;
    });
    return 0;
}

extern "C" int sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1,
                                            int v1, int clut_x, int clut_y, int texpage) {
    if (g_texture_filter)
        raster_set_uv_limits_rect(u0, u1, u1 - u0 >= 1 ? 1 : (u1 < u0 ? -1 : 0), v0, v1,
                                  v1 - v0 >= 1 ? 1 : (v1 < v0 ? -1 : 0));
    if (w < 1 || h < 1) return 0;
    if (g_vram) {
        const RasterTarget t = raster_vram_target();
        raster_textured_rect_scaled(&t, x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    }
    raster_passes_record(RASTER_TEXTURED_RECT_SCALED, [&](RasterPrimitive& p) {
        p.x = x, p.y = y, p.w = w, p.h = h, p.u0 = u0, p.v0 = v0, p.u1 = u1, p.v1 = v1;
        p.clut_x = clut_x, p.clut_y = clut_y, p.texpage = texpage, p.raw = g_raw_texture;
    });
    return 0;
}

namespace {

// Bresenham over all octants, both end points plotted; point(k, x, y) is
// called for the k-th point.
template <class Point>
void bresenham(int x0, int y0, int x1, int y1, Point&& point) {
    const int64_t dx = x1 > x0 ? static_cast<int64_t>(x1) - x0 : static_cast<int64_t>(x0) - x1;
    const int64_t dy = y1 > y0 ? static_cast<int64_t>(y1) - y0 : static_cast<int64_t>(y0) - y1;
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy;
    int64_t x = x0, y = y0;
    for (int64_t k = 0;; ++k) {
        point(k, x, y);
        if (x == x1 && y == y1) break;
        const int64_t e2 = 2 * err;
        if (e2 >= -dy) err -= dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
}

// colour_at(k) gives the colour of the k-th point.
template <class ColourAt>
void walk_line(int x0, int y0, int x1, int y1, ColourAt&& colour_at) {
    const RasterTarget t = raster_vram_target();
    const PixelRule rule = raster_pixel_rule(&t);
    const bool blend = rule.semi != 0;
    const int min_x = raster_min_x(&t), max_x = raster_max_x(&t);
    const int min_y = raster_min_y(&t), max_y = raster_max_y(&t);
    bresenham(x0, y0, x1, y1, [&](int64_t k, int64_t x, int64_t y) {
        const uint16_t colour = colour_at(k);
        if (g_vram && x >= min_x && x <= max_x && y >= min_y && y <= max_y) {
            if (raster_put(rule, g_vram + (y << 10) + x, colour, blend))
                raster_mark_row(rule, static_cast<int>(y));
        }
        raster_passes_line_point(static_cast<int>(x), static_cast<int>(y), colour);
    });
}

// The colour of a shaded line's k-th point: each channel stepped in
// integers from c0 to c1 over the longer axis.
struct ShadedLine {
    int64_t n;
    int r0, g0, b0, dr, dg, db;
    ShadedLine(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
        const int64_t dx = x1 > x0 ? static_cast<int64_t>(x1) - x0 : static_cast<int64_t>(x0) - x1;
        const int64_t dy = y1 > y0 ? static_cast<int64_t>(y1) - y0 : static_cast<int64_t>(y0) - y1;
        n = dx > dy ? dx : dy;
        if (n < 1) n = 1;
        r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
        dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    }
    uint16_t operator()(int64_t k) const {
        const int r = r0 + static_cast<int>(k * dr / n);
        const int g = g0 + static_cast<int>(k * dg / n);
        const int b = b0 + static_cast<int>(k * db / n);
        return static_cast<uint16_t>(r | (g << 5) | (b << 10));
    }
};

}  // namespace

extern "C" int sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    walk_line(x0, y0, x1, y1, [colour](int64_t) { return colour; });
    return 0;
}

extern "C" int sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    walk_line(x0, y0, x1, y1, ShadedLine(x0, y0, c0, x1, y1, c1));
    return 0;
}

extern "C" void sw_line_points(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1,
                               int32_t clip_x1, int32_t clip_y1, int32_t clip_x2, int32_t clip_y2,
                               SwLinePointFn fn, void* ctx) {
    const RasterTarget t{nullptr, 1024, 512, 1, clip_x1, clip_y1, clip_x2, clip_y2};
    const int min_x = raster_min_x(&t), max_x = raster_max_x(&t);
    const int min_y = raster_min_y(&t), max_y = raster_max_y(&t);
    const ShadedLine shade(x0, y0, c0, x1, y1, c1);
    const bool shaded = c0 != c1;
    bresenham(x0, y0, x1, y1, [&](int64_t k, int64_t x, int64_t y) {
        if (x >= min_x && x <= max_x && y >= min_y && y <= max_y)
            fn(ctx, static_cast<int>(x), static_cast<int>(y), shaded ? shade(k) : c0);
    });
}
