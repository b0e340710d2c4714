// Span stages of the software rasteriser: a row is worked on in chunks of
// up to kSpanChunk pixels, first its per-pixel values (eight or four at a
// time where SSE2 is there), then the texels, then the write rule. Every
// stage computes exactly what the one-pixel-at-a-time rule computes: the
// same float operations in the same order, so the pictures do not change.
// Not for use outside runtime/gpu.
#pragma once

#include <stdint.h>
#include <string.h>

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/gpu/sw/sw_raster.h"

// A row at scale 1 (a texture's width) in one chunk: each chunk pays its
// own set-up.
constexpr int kSpanChunk = 256;

// Source pixels of one chunk: colour in bits 0-14, bit 15 set where the
// pixel blends; skip[i] 0xFFFF leaves the pixel alone (a transparent texel).
struct SpanPixels {
    alignas(16) uint16_t colour[kSpanChunk];
    alignas(16) uint16_t skip[kSpanChunk];
};

// Whether drawing into t inside the box x_lo..x_hi, y_lo..y_hi may
// overwrite texels or CLUT entries that later pixels of the same primitive
// read: such a primitive goes one pixel at a time, in order.
bool raster_texture_feedback(const RasterTarget* t, const TexSampler& s, int x_lo, int x_hi,
                             int y_lo, int y_hi);

// Interpolation across one row: pixel x lies at fraction (x - x_left) / width.
struct SpanRow {
    int64_t x_left;
    float width;
};

#if defined(__SSE2__)
namespace span_detail {

// The four blending modes on eight pixels; b and f carry no bit 15.
template <int MODE>
inline __m128i blend8(__m128i b, __m128i f) {
    const __m128i m = _mm_set1_epi16(31);
    const __m128i br = _mm_and_si128(b, m), bg = _mm_and_si128(_mm_srli_epi16(b, 5), m),
                  bb = _mm_and_si128(_mm_srli_epi16(b, 10), m);
    const __m128i fr = _mm_and_si128(f, m), fg = _mm_and_si128(_mm_srli_epi16(f, 5), m),
                  fb = _mm_and_si128(_mm_srli_epi16(f, 10), m);
    __m128i r, g, bl;
    if constexpr (MODE == 0) {
        r = _mm_srli_epi16(_mm_add_epi16(br, fr), 1);
        g = _mm_srli_epi16(_mm_add_epi16(bg, fg), 1);
        bl = _mm_srli_epi16(_mm_add_epi16(bb, fb), 1);
    } else if constexpr (MODE == 1) {
        r = _mm_min_epi16(_mm_add_epi16(br, fr), m);
        g = _mm_min_epi16(_mm_add_epi16(bg, fg), m);
        bl = _mm_min_epi16(_mm_add_epi16(bb, fb), m);
    } else if constexpr (MODE == 2) {
        const __m128i z = _mm_setzero_si128();
        r = _mm_max_epi16(_mm_sub_epi16(br, fr), z);
        g = _mm_max_epi16(_mm_sub_epi16(bg, fg), z);
        bl = _mm_max_epi16(_mm_sub_epi16(bb, fb), z);
    } else {
        r = _mm_min_epi16(_mm_add_epi16(br, _mm_srli_epi16(fr, 2)), m);
        g = _mm_min_epi16(_mm_add_epi16(bg, _mm_srli_epi16(fg, 2)), m);
        bl = _mm_min_epi16(_mm_add_epi16(bb, _mm_srli_epi16(fb, 2)), m);
    }
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(bl, 10)));
}

// Eight copies of a 16-bit value, built from a 32-bit pair so that the
// compiler does not store 16 bits and load 32 (a stalled store forward).
inline __m128i splat16(int v) {
    return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(v) & 0xFFFFu) * 0x10001u));
}

// Four fractions (x - x_left) / width for offsets k .. k + 3 from x_left.
inline __m128 fractions4(__m128i k, __m128 width) { return _mm_div_ps(_mm_cvtepi32_ps(k), width); }

inline __m128i step4(int32_t k) {
    return _mm_add_epi32(_mm_set1_epi32(k), _mm_setr_epi32(0, 1, 2, 3));
}

// Clamps four 32-bit channels to 0..31, two groups packed to eight 16-bit lanes.
inline __m128i clamp31_pack(__m128i a, __m128i b) {
    const __m128i p = _mm_packs_epi32(a, b);
    return _mm_min_epi16(_mm_max_epi16(p, _mm_setzero_si128()), _mm_set1_epi16(31));
}

}  // namespace span_detail
#endif

// Whether the offsets from x_left of a row's pixels fit 32-bit lanes (they
// always do for coordinates a game can give; far-off ones take single steps).
inline bool span_offsets_fit(const SpanRow& row, int x0, int n) {
    const int64_t last = static_cast<int64_t>(x0) + n - 1 - row.x_left;
    return static_cast<int64_t>(x0) - row.x_left >= 0 && last < (int64_t{1} << 30);
}

inline float span_fraction(const SpanRow& row, int x) {
    return static_cast<float>(x - row.x_left) / row.width;
}

// Stores n pixels under the write rule; MODE is the rule's blending mode, or
// -1 when nothing blends. Returns whether any pixel was stored. room (at
// least n) counts the pixels from dst that lie inside the surface row: a
// last group of eight that fits in it is read and stored whole, its lanes
// past n keeping the values just read (src must hold span_lanes(n) values).
// Pixels before start are left to the caller.
template <int MODE, bool SKIP>
inline bool span_write(const PixelRule& rule, uint16_t* dst, const SpanPixels& src, int n, int room,
                       int start = 0) {
    int i = start;
    bool wrote = false;
#if defined(__SSE2__)
    using namespace span_detail;
    const __m128i check = splat16(rule.check);
    const __m128i set = splat16(rule.set);
    const __m128i low15 = _mm_set1_epi16(0x7FFF);
    const __m128i zero = _mm_setzero_si128();
    __m128i any = zero;
    const int whole = n + 7 <= room ? n + 7 : n;
    for (; i + 8 <= whole; i += 8) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(src.colour + i));
        __m128i f = _mm_and_si128(s, low15);
        if constexpr (MODE >= 0) {
            const __m128i bl = _mm_srai_epi16(s, 15);
            f = _mm_or_si128(_mm_and_si128(bl, blend8<MODE>(d, f)), _mm_andnot_si128(bl, f));
        }
        f = _mm_or_si128(f, set);
        __m128i put = _mm_cmpeq_epi16(_mm_and_si128(d, check), zero);
        if constexpr (SKIP)
            put = _mm_andnot_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(src.skip + i)),
                                   put);
        if (i + 8 > n) {
            const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
            put = _mm_and_si128(put, _mm_cmplt_epi16(lane, splat16(n - i)));
        }
        const __m128i out = _mm_or_si128(_mm_and_si128(put, f), _mm_andnot_si128(put, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
        any = _mm_or_si128(any, put);
    }
    wrote = _mm_movemask_epi8(any) != 0;
#endif
    for (; i < n; ++i) {
        if (SKIP && src.skip[i]) continue;
        const uint16_t s = src.colour[i];
        wrote |= raster_put(rule, dst + i, static_cast<uint16_t>(s & 0x7FFF),
                            MODE >= 0 && (s & 0x8000) != 0);
    }
    return wrote;
}

// span_write with the rule's blending mode chosen once.
template <bool SKIP>
inline bool span_write_rule(const PixelRule& rule, uint16_t* dst, const SpanPixels& src, int n,
                            int room) {
    if (!rule.semi) return span_write<-1, SKIP>(rule, dst, src, n, room);
    switch (rule.mode) {
        case 0:
            return span_write<0, SKIP>(rule, dst, src, n, room);
        case 1:
            return span_write<1, SKIP>(rule, dst, src, n, room);
        case 2:
            return span_write<2, SKIP>(rule, dst, src, n, room);
        default:
            return span_write<3, SKIP>(rule, dst, src, n, room);
    }
}

// Lanes the per-pixel stages fill for a chunk of n pixels: whole groups of
// eight, so that no stage needs a one-pixel tail. The lanes past n hold the
// values of the pixels that would follow and are never stored.
inline int span_lanes(int n) { return (n + 7) & ~7; }

// Gouraud colours of n pixels from x0: each channel is the left-edge value
// plus the truncated product of its change across the row and the fraction,
// clamped to 0..31. blend goes into bit 15 of every pixel.
inline void span_gouraud(const SpanRow& row, int x0, int n, const int left[3], const int delta[3],
                         uint16_t blend, SpanPixels* out) {
    int i = 0;
    auto one = [&](int k) {
        const float f = span_fraction(row, x0 + k);
        int c[3];
        for (int ch = 0; ch < 3; ++ch) {
            const int v = left[ch] + static_cast<int>(static_cast<float>(delta[ch]) * f);
            c[ch] = v < 0 ? 0 : (v > 31 ? 31 : v);
        }
        out->colour[k] = static_cast<uint16_t>(c[0] | (c[1] << 5) | (c[2] << 10) | blend);
    };
#if defined(__SSE2__)
    if (span_offsets_fit(row, x0, n)) {
        using namespace span_detail;
        const __m128 w = _mm_set1_ps(row.width);
        const int32_t k0 = static_cast<int32_t>(x0 - row.x_left);
        __m128 d[3];
        __m128i l[3];
        for (int ch = 0; ch < 3; ++ch)
            d[ch] = _mm_set1_ps(static_cast<float>(delta[ch])), l[ch] = _mm_set1_epi32(left[ch]);
        const __m128i b = splat16(blend);
        for (; i + 8 <= n; i += 8) {
            const __m128 fa = fractions4(step4(k0 + i), w), fb = fractions4(step4(k0 + i + 4), w);
            __m128i c[3];
            for (int ch = 0; ch < 3; ++ch)
                c[ch] = clamp31_pack(_mm_add_epi32(l[ch], _mm_cvttps_epi32(_mm_mul_ps(d[ch], fa))),
                                     _mm_add_epi32(l[ch], _mm_cvttps_epi32(_mm_mul_ps(d[ch], fb))));
            const __m128i px = _mm_or_si128(_mm_or_si128(c[0], _mm_slli_epi16(c[1], 5)),
                                            _mm_or_si128(_mm_slli_epi16(c[2], 10), b));
            _mm_store_si128(reinterpret_cast<__m128i*>(out->colour + i), px);
        }
    }
#endif
    for (; i < n; ++i) one(i);
}

// Per-pixel texture coordinates (and shading) of one chunk of a textured row.
struct SpanTexCoords {
    alignas(16) int32_t u[kSpanChunk], v[kSpanChunk];  // point sampling: texel 0-255
    alignas(16) float fu[kSpanChunk], fv[kSpanChunk];  // bilinear: texel space
    alignas(16) uint16_t shade[3][kSpanChunk];         // shaded: 5-bit channels
    alignas(16) uint16_t texel[kSpanChunk];
};

// Row set-up of a textured span: u and v (and, in perspective, q, u*q and
// v*q; shaded, the three channels) at the left edge and their change across.
struct SpanTexRow {
    float ul, du, vl, dv;
    float ql, dq, uql, duq, vql, dvq;
    float cl[3], dc[3];
};

#if defined(__SSE2__)
namespace span_detail {

// A textured row's values broadcast once, and its u and v (texel space) and
// shading at four fractions, as the one-pixel rule computes them.
template <bool SHADED, bool PERSPECTIVE>
struct TexLanes {
    __m128 w, ul, du, vl, dv, ql, dq, uql, duq, vql, dvq, cl[3], dc[3];
    TexLanes(const SpanRow& row, const SpanTexRow& tr)
        : w(_mm_set1_ps(row.width)),
          ul(_mm_set1_ps(tr.ul)),
          du(_mm_set1_ps(tr.du)),
          vl(_mm_set1_ps(tr.vl)),
          dv(_mm_set1_ps(tr.dv)),
          ql(_mm_set1_ps(tr.ql)),
          dq(_mm_set1_ps(tr.dq)),
          uql(_mm_set1_ps(tr.uql)),
          duq(_mm_set1_ps(tr.duq)),
          vql(_mm_set1_ps(tr.vql)),
          dvq(_mm_set1_ps(tr.dvq)) {
        for (int ch = 0; ch < 3; ++ch)
            cl[ch] = _mm_set1_ps(tr.cl[ch]), dc[ch] = _mm_set1_ps(tr.dc[ch]);
    }
    // Pixels at offsets k .. k + 3 from x_left; shading goes to out at i.
    void at(int32_t k, __m128* u_out, __m128* v_out, SpanTexCoords* out, int i) const {
        const __m128 f = fractions4(step4(k), w);
        __m128 u = _mm_add_ps(ul, _mm_mul_ps(du, f));
        __m128 tv = _mm_add_ps(vl, _mm_mul_ps(dv, f));
        if constexpr (PERSPECTIVE) {
            const __m128 qq = _mm_add_ps(ql, _mm_mul_ps(dq, f));
            const __m128 pu = _mm_div_ps(_mm_add_ps(uql, _mm_mul_ps(duq, f)), qq);
            const __m128 pv = _mm_div_ps(_mm_add_ps(vql, _mm_mul_ps(dvq, f)), qq);
            const __m128 ok = _mm_cmpgt_ps(qq, _mm_set1_ps(1e-12f));
            u = _mm_or_ps(_mm_and_ps(ok, pu), _mm_andnot_ps(ok, u));
            tv = _mm_or_ps(_mm_and_ps(ok, pv), _mm_andnot_ps(ok, tv));
        }
        if constexpr (SHADED)
            for (int ch = 0; ch < 3; ++ch) {
                const __m128i c = _mm_cvttps_epi32(_mm_add_ps(cl[ch], _mm_mul_ps(dc[ch], f)));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out->shade[ch] + i),
                                 clamp31_pack(c, c));
            }
        *u_out = u, *v_out = tv;
    }
};

}  // namespace span_detail
#endif

// One pixel of span_tex_coords: u and v in texel space, shading to out at i.
template <bool SHADED, bool PERSPECTIVE>
inline void span_tex_coord1(const SpanRow& row, const SpanTexRow& tr, int x, float* u_out,
                            float* v_out, SpanTexCoords* out, int i) {
    const float f = span_fraction(row, x);
    float u = tr.ul + tr.du * f, tv = tr.vl + tr.dv * f;
    if (PERSPECTIVE) {
        const float qq = tr.ql + tr.dq * f;
        if (qq > 1e-12f) u = (tr.uql + tr.duq * f) / qq, tv = (tr.vql + tr.dvq * f) / qq;
    }
    if (SHADED)
        for (int ch = 0; ch < 3; ++ch) {
            const int c = static_cast<int>(tr.cl[ch] + tr.dc[ch] * f);
            out->shade[ch][i] = static_cast<uint16_t>(c < 0 ? 0 : (c > 31 ? 31 : c));
        }
    *u_out = u, *v_out = tv;
}

// Coordinates of n pixels from x0, as the one-pixel rule computes them:
// texel space for bilinear sampling, texels 0-255 otherwise.
template <bool SHADED, bool PERSPECTIVE, bool BILINEAR>
inline void span_tex_coords(const SpanRow& row, const SpanTexRow& tr, int x0, int n,
                            SpanTexCoords* out) {
    int i = 0;
#if defined(__SSE2__)
    if (span_offsets_fit(row, x0, n)) {
        using namespace span_detail;
        const TexLanes<SHADED, PERSPECTIVE> lanes(row, tr);
        const int32_t k0 = static_cast<int32_t>(x0 - row.x_left);
        const __m128i m255 = _mm_set1_epi32(255);
        for (; i + 4 <= n; i += 4) {
            __m128 u, tv;
            lanes.at(k0 + i, &u, &tv, out, i);
            if constexpr (BILINEAR) {
                _mm_store_ps(out->fu + i, u);
                _mm_store_ps(out->fv + i, tv);
            } else {
                _mm_store_si128(reinterpret_cast<__m128i*>(out->u + i),
                                _mm_and_si128(_mm_cvttps_epi32(u), m255));
                _mm_store_si128(reinterpret_cast<__m128i*>(out->v + i),
                                _mm_and_si128(_mm_cvttps_epi32(tv), m255));
            }
        }
    }
#endif
    for (; i < n; ++i) {
        float u, tv;
        span_tex_coord1<SHADED, PERSPECTIVE>(row, tr, x0 + i, &u, &tv, out, i);
        if (BILINEAR) {
            out->fu[i] = u, out->fv[i] = tv;
        } else {
            out->u[i] = static_cast<int>(u) & 255, out->v[i] = static_cast<int>(tv) & 255;
        }
    }
}

// Colours of n fetched texels: transparent (0) texels are skipped; raw
// texels keep their colour, others are modulated per channel by the
// primitive's colour (SHADED: the per-pixel one) as (c * m) >> 4, at most 31.
// A texel with bit 15 blends when blending is on (semi_bit 0x8000). Pixels
// before start are left to the caller.
template <bool SHADED>
inline void span_tex_colours(const SpanTexCoords& tc, int n, bool raw, int mr, int mg, int mb,
                             uint16_t semi_bit, SpanPixels* out, int start = 0) {
    int i = start;
#if defined(__SSE2__)
    {
        using namespace span_detail;
        const __m128i zero = _mm_setzero_si128(), m31 = _mm_set1_epi16(31);
        const __m128i semi = splat16(semi_bit);
        const __m128i low15 = _mm_set1_epi16(0x7FFF);
        const __m128i cr = splat16(mr), cg = splat16(mg), cb = splat16(mb);
        for (; i + 8 <= n; i += 8) {
            const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(tc.texel + i));
            __m128i c;
            if (raw) {
                c = _mm_and_si128(t, low15);
            } else {
                __m128i m[3] = {cr, cg, cb};
                if constexpr (SHADED)
                    for (int ch = 0; ch < 3; ++ch)
                        m[ch] = _mm_load_si128(reinterpret_cast<const __m128i*>(tc.shade[ch] + i));
                const __m128i r = _mm_min_epi16(
                    _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, m31), m[0]), 4), m31);
                const __m128i g = _mm_min_epi16(
                    _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), m31), m[1]),
                                   4),
                    m31);
                const __m128i b = _mm_min_epi16(
                    _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 10), m31), m[2]),
                                   4),
                    m31);
                c = _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
            }
            c = _mm_or_si128(c, _mm_and_si128(t, semi));
            _mm_store_si128(reinterpret_cast<__m128i*>(out->colour + i), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(out->skip + i), _mm_cmpeq_epi16(t, zero));
        }
    }
#endif
    for (; i < n; ++i) {
        const uint16_t t = tc.texel[i];
        uint16_t c;
        if (raw)
            c = static_cast<uint16_t>(t & 0x7FFF);
        else if (SHADED)
            c = raster_modulate(t, tc.shade[0][i], tc.shade[1][i], tc.shade[2][i]);
        else
            c = raster_modulate(t, mr, mg, mb);
        out->colour[i] = static_cast<uint16_t>(c | (t & semi_bit));
        out->skip[i] = t == 0 ? 0xFFFF : 0;
    }
}

// Stores n texels, in order, from next() into tc->texel. Where SSE2 is
// there, eight at a time go into a register and out in one store: eight
// narrow stores read back as one vector would wait for every store.
template <class Next>
inline void span_store_texels(SpanTexCoords* tc, int n, Next&& next) {
    int j = 0;
#if defined(__SSE2__)
    for (; j + 8 <= n; j += 8) {
        // One texel per statement keeps the order of the calls.
        __m128i t = _mm_cvtsi32_si128(next());
        t = _mm_insert_epi16(t, next(), 1);
        t = _mm_insert_epi16(t, next(), 2);
        t = _mm_insert_epi16(t, next(), 3);
        t = _mm_insert_epi16(t, next(), 4);
        t = _mm_insert_epi16(t, next(), 5);
        t = _mm_insert_epi16(t, next(), 6);
        t = _mm_insert_epi16(t, next(), 7);
        _mm_store_si128(reinterpret_cast<__m128i*>(tc->texel + j), t);
    }
#endif
    for (; j < n; ++j) tc->texel[j] = static_cast<uint16_t>(next());
}

#if defined(__SSE2__)
namespace span_detail {

// Texel addressing of four pixels as texel_at_depth does it: the window,
// the page, and below 15 bits the shift of the index within its VRAM word.
template <int DEPTH>
struct TexAddress {
    __m128i and_u, or_u, and_v, or_v, base_x, base_y;
    explicit TexAddress(const TexSampler& s)
        : and_u(_mm_set1_epi32(s.and_u)),
          or_u(_mm_set1_epi32(s.or_u)),
          and_v(_mm_set1_epi32(s.and_v)),
          or_v(_mm_set1_epi32(s.or_v)),
          base_x(_mm_set1_epi32(s.base_x)),
          base_y(_mm_set1_epi32(s.base_y)) {}
    void at(__m128i u, __m128i v, int32_t* off, int32_t* shift) const {
        u = _mm_or_si128(_mm_and_si128(u, and_u), or_u);
        v = _mm_or_si128(_mm_and_si128(v, and_v), or_v);
        const __m128i row =
            _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(v, base_y), _mm_set1_epi32(511)), 10);
        const __m128i m1023 = _mm_set1_epi32(1023);
        __m128i col;
        if constexpr (DEPTH == 2) {
            col = _mm_and_si128(_mm_add_epi32(base_x, u), m1023);
        } else {
            const __m128i uu = _mm_and_si128(u, _mm_set1_epi32(255));
            constexpr int kShift = DEPTH == 1 ? 1 : 2;
            col = _mm_and_si128(_mm_add_epi32(base_x, _mm_srli_epi32(uu, kShift)), m1023);
            _mm_store_si128(reinterpret_cast<__m128i*>(shift),
                            _mm_slli_epi32(_mm_and_si128(uu, _mm_set1_epi32(DEPTH == 1 ? 1 : 3)),
                                           DEPTH == 1 ? 3 : 2));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(off), _mm_add_epi32(row, col));
    }
};

// The texels of n pixels addressed by TexAddress into tc->texel. shift is
// not const: at 15 bits it is neither written nor read, and the compiler
// would take a const one for an input.
template <int DEPTH>
inline void load_texels(const TexSampler& s, const int32_t* off, int32_t* shift, SpanTexCoords* tc,
                        int n) {
    const uint16_t* clut = s.vram + (s.clut_y << 10);
    constexpr int kMask = DEPTH == 1 ? 255 : 15;
    const bool clut_wraps = s.clut_x + kMask >= SW_VRAM_WIDTH;
    auto texel = [&](int j) -> int {
        if constexpr (DEPTH == 2) {
            return s.vram[off[j]];
        } else {
            const int index = (s.vram[off[j]] >> shift[j]) & kMask;
            return clut_wraps ? clut[(s.clut_x + index) & 1023] : clut[s.clut_x + index];
        }
    };
    int j = 0;
    span_store_texels(tc, n, [&] { return texel(j++); });
}

}  // namespace span_detail
#endif

// Point-sampled texels of n pixels whose texel coordinates are in tc.u and
// tc.v, addressed four at a time.
template <int DEPTH>
inline void span_fetch_texels(const TexSampler& s, SpanTexCoords* tc, int n) {
    int i = 0;
#if defined(__SSE2__)
    using namespace span_detail;
    alignas(16) int32_t off[kSpanChunk], shift[kSpanChunk];
    const TexAddress<DEPTH> addr(s);
    for (; i + 4 <= n; i += 4)
        addr.at(_mm_load_si128(reinterpret_cast<const __m128i*>(tc->u + i)),
                _mm_load_si128(reinterpret_cast<const __m128i*>(tc->v + i)), off + i, shift + i);
    load_texels<DEPTH>(s, off, shift, tc, i);
#endif
    for (; i < n; ++i) tc->texel[i] = texel_at_depth<DEPTH>(s, tc->u[i], tc->v[i]);
}

// Point-sampled texels of n pixels from x0 (and their shading) straight
// from the row: coordinates and texel addresses four at a time in one pass,
// the coordinates not kept.
// Kept out of line: inlined, it pushes the colour and write stages of the
// triangle's row out of line, which costs more on short rows.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
[[gnu::noinline]] void span_tex_point(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s,
                                      int x0, int n, SpanTexCoords* tc) {
    int i = 0;
#if defined(__SSE2__)
    if (span_offsets_fit(row, x0, n)) {
        using namespace span_detail;
        alignas(16) int32_t off[kSpanChunk], shift[kSpanChunk];
        const TexLanes<SHADED, PERSPECTIVE> lanes(row, tr);
        const TexAddress<DEPTH> addr(s);
        const int32_t k0 = static_cast<int32_t>(x0 - row.x_left);
        const __m128i m255 = _mm_set1_epi32(255);
        for (; i + 4 <= n; i += 4) {
            __m128 u, tv;
            lanes.at(k0 + i, &u, &tv, tc, i);
            addr.at(_mm_and_si128(_mm_cvttps_epi32(u), m255),
                    _mm_and_si128(_mm_cvttps_epi32(tv), m255), off + i, shift + i);
        }
        load_texels<DEPTH>(s, off, shift, tc, i);
    }
#endif
    for (; i < n; ++i) {
        float u, tv;
        span_tex_coord1<SHADED, PERSPECTIVE>(row, tr, x0 + i, &u, &tv, tc, i);
        tc->texel[i] =
            texel_at_depth<DEPTH>(s, static_cast<int>(u) & 255, static_cast<int>(tv) & 255);
    }
}

// Cells a row whose texel columns are mixed down once (each cell's
// column at both of its texel rows, weighed down) can hold.
constexpr int kMixedCells = 512;

// The cells c0..c1 that samples from f0 to f1 (after the offset, either
// way round) and their neighbours can take, with one to spare each way
// for an end sample a rounding apart: the sample grows or falls steadily
// along a row, so every cell between lies between. False where a sample
// is too far out for the quick cell (below) or the cells are too many.
// NEAR where the samples are known to lie within that reach (the rows of
// a triangle whose vertices do, see one_v_near).
constexpr float kCellReach = 4194304.0f;  // 2^22: cells and fractions exact

template <bool NEAR = false>
inline bool sampled_cells(float f0, float f1, int* c0, int* c1) {
    if constexpr (NEAR) {
        *c0 = static_cast<int>(std::floor(f0 < f1 ? f0 : f1)) - 2;
        *c1 = static_cast<int>(std::floor(f0 < f1 ? f1 : f0)) + 2;
    } else {
        if (!(f0 > -kCellReach && f0 < kCellReach && f1 > -kCellReach && f1 < kCellReach))
            return false;
        *c0 = texel_floor(f0 < f1 ? f0 : f1) - 2, *c1 = texel_floor(f0 < f1 ? f1 : f0) + 2;
    }
    return *c1 - *c0 < kMixedCells;
}

// sampled_cells for a row of n pixels that would mix its columns down:
// false too where the cells are many more than the pixels (a texture drawn
// small), which keeps the per-pixel road.
template <bool NEAR = false>
inline bool mixed_down_cells(float f0, float f1, int n, int* c0, int* c1) {
    return sampled_cells<NEAR>(f0, f1, c0, c1) && *c1 - *c0 <= 2 * n + 8;
}

// Whether every sample of a triangle's rows lies well within the cells'
// reach, its vertices' coordinates given: a row's ends are worked out
// between the vertices' and its pixels between its ends, so the samples
// stay inside the vertices' range, give or take a rounding and the
// filter's half-texel offset. NaN is not near.
inline bool one_v_near(const float* u, const float* v, int count) {
    constexpr float kNear = kCellReach / 4;
    bool near = true;
    for (int i = 0; i < count; ++i)
        near = near && u[i] > -kNear && u[i] < kNear && v[i] > -kNear && v[i] < kNear;
    return near;
}

// Whether f - floor(f) is exact for every sample of a row from f0 to f1
// (after the offset; the samples grow or fall steadily): it is but for f
// between -1/2 and 0. Where it is, a sample's cell and fraction are
// floor(256 f) whole.
inline bool fractions_exact(float f0, float f1) {
    return (f0 < f1 ? f0 : f1) >= 0.0f || (f0 < f1 ? f1 : f0) <= -0.5f;
}

// The cells c0 + e of a row of one v (lo <= e < hi) whose columns lie side
// by side in the page, unwrapped and inside the clamp, where the page's
// columns can be read as runs (plain): none unless there are at least
// `run` of them; lo and hi multiples of `align`.
struct PlainCells {
    int lo, hi;
};

inline PlainCells plain_cells(bool plain, bool clamp, int c0, int cells, int run, int align) {
    if (!plain) return {0, 0};
    const int u_lo = clamp && g_uv_lim[0] > 0 ? g_uv_lim[0] : 0;
    const int u_hi = clamp && g_uv_lim[2] < 255 ? g_uv_lim[2] : 255;
    int lo = u_lo - c0 > 0 ? u_lo - c0 : 0, hi = u_hi - c0 + 1 < cells ? u_hi - c0 + 1 : cells;
    lo = (lo + align - 1) / align * align, hi -= hi % align;
    return hi - lo >= run ? PlainCells{lo, hi} : PlainCells{0, 0};
}

#if defined(__SSE2__)
namespace span_detail {

// texel_bilinear_mix of four pixels whose texels are all present and whose
// distances are 0-128, the texels in pairs: c00 in the low half of top's
// lane and c10 in the high half, c01 and c11 in bottom's. Each channel's sum
// of weight times value, split as
// (256 - dy) * ((256 - dx) * c00 + dx * c10) + dy * ((256 - dx) * c01 + dx * c11),
// which is the same integer, taken as two rounds of 16-bit pair products:
// wx holds 256 - dx in the low half of each lane and dx in the high half, wy
// likewise. The results in the low halves of their lanes, the high halves
// clear.
inline __m128i bilinear_mix_pairs4(__m128i top, __m128i bottom, __m128i wx, __m128i wy) {
    const __m128i m31 = _mm_set1_epi16(31);
    auto sum = [&](__m128i t, __m128i b) {
        const __m128i rows =
            _mm_or_si128(_mm_madd_epi16(t, wx), _mm_slli_epi32(_mm_madd_epi16(b, wx), 16));
        return _mm_madd_epi16(rows, wy);
    };
    __m128i out = _mm_setzero_si128();
    for (int shift = 0; shift < 15; shift += 5) {
        const __m128i t = _mm_and_si128(_mm_srli_epi16(top, shift), m31);
        const __m128i b = _mm_and_si128(_mm_srli_epi16(bottom, shift), m31);
        out = _mm_or_si128(out, _mm_slli_epi32(_mm_srli_epi32(sum(t, b), 16), shift));
    }
    // Many textures have no texel with bit 15: their weights need no sum.
    if ((_mm_movemask_epi8(_mm_or_si128(top, bottom)) & 0xAAAA) == 0) return out;
    const __m128i mask = sum(_mm_srli_epi16(top, 15), _mm_srli_epi16(bottom, 15));
    return _mm_or_si128(
        out, _mm_and_si128(_mm_cmpgt_epi32(mask, _mm_set1_epi32(32767)), _mm_set1_epi32(0x8000)));
}

// The first count (1-4) of four texels, each in the low half of its lane,
// stored at out.
inline void store_texels4(uint16_t* out, int count, __m128i texels) {
    // Sign-extended, the 16-bit results pack without saturating.
    texels = _mm_srai_epi32(_mm_slli_epi32(texels, 16), 16);
    texels = _mm_packs_epi32(texels, texels);
    if (count == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), texels);
    } else {
        alignas(16) uint16_t last[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(last), texels);
        for (int k = 0; k < count; ++k) out[k] = last[k];
    }
}

// Both axes of four bilinear samples as texel_bilinear_depth works them
// out (the texel a sample lies in, its neighbour on the sample's side, both
// clamped where the clamp is on, and the distance from the first one's
// centre), the integer steps on sixteen-bit lanes: the four u values in lanes 0-3, the
// four v values in lanes 4-7. Every value that leaves the steps is below 16
// bits (texels 0-255, distances 0-128; a texel address keeps only its low
// ten bits), so the narrow lanes give what the wide ones do.
template <int DEPTH>
struct BilinearAxes4 {
    bool clamp;
    __m128i lo, hi;       // clamp limits, u then v
    __m128i and_w, or_w;  // the window, u then v
    __m128i base, wrap;   // page base and its wrap, u then v
    __m128i u_lanes;      // all ones in lanes 0-3
    __m128 o4;
    explicit BilinearAxes4(const TexSampler& s, float o)
        : clamp(g_tw_mask_x == 0 && g_tw_mask_y == 0),
          lo(pair(g_uv_lim[0], g_uv_lim[1])),
          hi(pair(g_uv_lim[2], g_uv_lim[3])),
          and_w(pair(s.and_u, s.and_v)),
          or_w(pair(s.or_u, s.or_v)),
          base(pair(s.base_x, s.base_y)),
          wrap(pair(1023, 511)),
          u_lanes(pair(-1, 0)),
          o4(_mm_set1_ps(o)) {}
    static __m128i pair(int u, int v) {
        return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(u)),
                                  _mm_set1_epi16(static_cast<int16_t>(v)));
    }
    // The cell (its low eight bits) and the fraction of four samples.
    static void cell_frac(__m128 f, __m128i* cell, __m128i* frac) {
        __m128i c = _mm_cvttps_epi32(f);
        c = _mm_add_epi32(c, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(c), f)));
        *frac =
            _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f, _mm_cvtepi32_ps(c)), _mm_set1_ps(256.0f)));
        *cell = _mm_and_si128(c, _mm_set1_epi32(255));
    }
    __m128i clamp8(__m128i c) const {
        const __m128i under = _mm_cmplt_epi16(c, lo);
        c = _mm_min_epi16(c, hi);
        return _mm_or_si128(_mm_and_si128(under, lo), _mm_andnot_si128(under, c));
    }
    // The page column and row of texels c (u then v), and below 15 bits the
    // index shifts of the columns.
    __m128i address(__m128i c, __m128i* shift) const {
        c = _mm_or_si128(_mm_and_si128(c, and_w), or_w);
        if constexpr (DEPTH != 2) {
            const __m128i uu = _mm_and_si128(c, _mm_set1_epi16(255));
            constexpr int kShift = DEPTH == 1 ? 1 : 2;
            *shift = _mm_slli_epi16(_mm_and_si128(uu, _mm_set1_epi16(DEPTH == 1 ? 1 : 3)),
                                    DEPTH == 1 ? 3 : 2);
            c = _mm_or_si128(_mm_and_si128(u_lanes, _mm_srli_epi16(uu, kShift)),
                             _mm_andnot_si128(u_lanes, c));
        } else {
            (void)shift;
        }
        return _mm_and_si128(_mm_add_epi16(c, base), wrap);
    }
    // For samples fu and fv (before the offset): the VRAM offsets of the four
    // corners (c00, c10, c01, c11), the index shifts of the first texel's
    // column and its neighbour's (in sixteen-bit lanes 0-3), and the weights
    // across and down as bilinear_mix_pairs4 takes them.
    void operator()(__m128 fu, __m128 fv, __m128i off[4], __m128i* shift_a, __m128i* shift_b,
                    __m128i* wx, __m128i* wy) const {
        __m128i cu, fru, cv, frv;
        cell_frac(_mm_add_ps(fu, o4), &cu, &fru);
        cell_frac(_mm_add_ps(fv, o4), &cv, &frv);
        const __m128i cell = _mm_packs_epi32(cu, cv);
        // Saturated, a fraction out of range clamps as the wide one does.
        __m128i frac = _mm_packs_epi32(fru, frv);
        frac = _mm_min_epi16(_mm_max_epi16(frac, _mm_setzero_si128()), _mm_set1_epi16(255));
        const __m128i below = _mm_cmplt_epi16(frac, _mm_set1_epi16(128));
        const __m128i m255 = _mm_set1_epi16(255);
        __m128i a = cell;
        __m128i b =
            _mm_and_si128(_mm_add_epi16(cell, _mm_or_si128(below, _mm_set1_epi16(1))), m255);
        if (clamp) a = clamp8(a), b = clamp8(b);
        const __m128i diff = _mm_sub_epi16(frac, _mm_set1_epi16(128));
        const __m128i dist = _mm_sub_epi16(_mm_xor_si128(diff, below), below);
        const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(256), dist);
        *wx = _mm_unpacklo_epi16(rest, dist), *wy = _mm_unpackhi_epi16(rest, dist);
        a = address(a, shift_a), b = address(b, shift_b);
        // Column and row side by side, then row * 1024 + column.
        const __m128i ra = _mm_unpackhi_epi64(a, a), rb = _mm_unpackhi_epi64(b, b);
        const __m128i k = _mm_set1_epi32(1 | 1024 << 16);
        off[0] = _mm_madd_epi16(_mm_unpacklo_epi16(a, ra), k);
        off[1] = _mm_madd_epi16(_mm_unpacklo_epi16(b, ra), k);
        off[2] = _mm_madd_epi16(_mm_unpacklo_epi16(a, rb), k);
        off[3] = _mm_madd_epi16(_mm_unpacklo_epi16(b, rb), k);
    }
};

}  // namespace span_detail
#endif

// Bilinear texels of n pixels whose texel-space coordinates are in tc.fu
// and tc.fv, each moved by o, as texel_bilinear_depth gives them: four
// pixels at a time, the texels fetched one by one straight into pairs for
// the mix, and mixed one by one where some are missing.
template <int DEPTH>
inline void span_tex_bilinear(const TexSampler& s, SpanTexCoords* tc, int n, float o) {
    int i = 0;
#if defined(__SSE2__)
    using namespace span_detail;
    const BilinearAxes4<DEPTH> axes(s, o);
    const uint16_t* vram = s.vram;
    const uint16_t* clut = vram + (s.clut_y << 10);
    constexpr int kMask = DEPTH == 1 ? 255 : 15;
    const int clut_x = s.clut_x;
    const bool clut_wraps = clut_x + kMask >= SW_VRAM_WIDTH;
    auto texel = [&](int32_t off, int shift) -> uint32_t {
        if constexpr (DEPTH == 2) {
            (void)shift;
            return vram[off];
        } else {
            const int index = (vram[off] >> shift) & kMask;
            return clut_wraps ? clut[(clut_x + index) & 1023] : clut[clut_x + index];
        }
    };
    const __m128i zero = _mm_setzero_si128();
    for (; i < n; i += 4) {
        // The last group takes its last sample again in the lanes past n:
        // they are mixed but not stored.
        alignas(16) float fu[4], fv[4];
        const float* pu = tc->fu + i;
        const float* pv = tc->fv + i;
        const int count = n - i < 4 ? n - i : 4;
        if (count < 4) {
            for (int k = 0; k < 4; ++k) {
                fu[k] = tc->fu[i + (k < count ? k : count - 1)];
                fv[k] = tc->fv[i + (k < count ? k : count - 1)];
            }
            pu = fu, pv = fv;
        }
        __m128i offs[4], sa, sb, wx, wy;
        axes(_mm_loadu_ps(pu), _mm_loadu_ps(pv), offs, &sa, &sb, &wx, &wy);
        alignas(16) int32_t off[4][4];
        alignas(16) uint16_t shift[2][8];
        for (int c = 0; c < 4; ++c) _mm_store_si128(reinterpret_cast<__m128i*>(off[c]), offs[c]);
        if constexpr (DEPTH != 2) {
            _mm_store_si128(reinterpret_cast<__m128i*>(shift[0]), sa);
            _mm_store_si128(reinterpret_cast<__m128i*>(shift[1]), sb);
        }
        auto corner = [&](int c, int k) {
            if constexpr (DEPTH == 2)
                return texel(off[c][k], 0);
            else
                return texel(off[c][k], shift[c & 1][k]);
        };
        uint32_t top[4], bottom[4];
        for (int k = 0; k < 4; ++k) {
            top[k] = corner(0, k) | corner(1, k) << 16;
            bottom[k] = corner(2, k) | corner(3, k) << 16;
        }
        // Put together in registers: loaded from the words just stored, the
        // vectors would wait for the stores.
        const auto lanes = [](const uint32_t* w) {
            return _mm_unpacklo_epi64(
                _mm_cvtsi64_si128(static_cast<int64_t>(w[0] | uint64_t{w[1]} << 32)),
                _mm_cvtsi64_si128(static_cast<int64_t>(w[2] | uint64_t{w[3]} << 32)));
        };
        const __m128i t = lanes(top), b = lanes(bottom);
        __m128i mixed = bilinear_mix_pairs4(t, b, wx, wy);
        // A missing texel takes the one-pixel mix, which divides.
        const int slow =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(t, zero), _mm_cmpeq_epi16(b, zero))) &
            ((1 << (4 * count)) - 1);
        if (slow != 0) {
            alignas(16) int32_t out[4];
            alignas(16) uint16_t dx[8], dy[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(dx), wx);
            _mm_store_si128(reinterpret_cast<__m128i*>(dy), wy);
            _mm_store_si128(reinterpret_cast<__m128i*>(out), mixed);
            for (int k = 0; k < 4; ++k)
                if (slow & (0xF << (4 * k)))
                    out[k] = texel_bilinear_mix(
                        static_cast<uint16_t>(top[k]), static_cast<uint16_t>(top[k] >> 16),
                        static_cast<uint16_t>(bottom[k]), static_cast<uint16_t>(bottom[k] >> 16),
                        dx[2 * k + 1], dy[2 * k + 1]);
            mixed = _mm_load_si128(reinterpret_cast<const __m128i*>(out));
        }
        store_texels4(tc->texel + i, count, mixed);
    }
#endif
    for (; i < n; ++i) tc->texel[i] = texel_bilinear_depth<DEPTH>(s, tc->fu[i] + o, tc->fv[i] + o);
}

#if defined(__SSE2__)
// The eight texels u .. u + 7 of VRAM row `row`, where their columns lie
// side by side, unwrapped, and their CLUT entries too.
template <int DEPTH>
inline __m128i plain_texels8(const TexSampler& s, const uint16_t* row, int u) {
    const uint16_t* page = row + s.base_x;
    if constexpr (DEPTH == 2) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(page + u));
    } else {
        const uint16_t* clut = s.vram + (s.clut_y << 10) + s.clut_x;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(page);
        uint64_t q;
        memcpy(&q, bytes + (DEPTH == 1 ? u : u / 2), 8);
        if constexpr (DEPTH == 0) q >>= (u & 1) * 4;
        constexpr int kBits = DEPTH == 1 ? 8 : 4;
        const auto entry = [&](int k) { return clut[(q >> (kBits * k)) & ((1u << kBits) - 1)]; };
        __m128i out = _mm_cvtsi32_si128(entry(0));
        out = _mm_insert_epi16(out, entry(1), 1);
        out = _mm_insert_epi16(out, entry(2), 2);
        out = _mm_insert_epi16(out, entry(3), 3);
        out = _mm_insert_epi16(out, entry(4), 4);
        out = _mm_insert_epi16(out, entry(5), 5);
        out = _mm_insert_epi16(out, entry(6), 6);
        return _mm_insert_epi16(out, entry(7), 7);
    }
}

// A 4-bit CLUT's entries for each byte of indices, the first texel's in
// the low half: kept for the last CLUT read, so that a triangle's rows
// make it once.
struct ClutPairs {
    alignas(16) uint16_t key[16];
    uint32_t pairs[256];
};

// The pairs of the 16 entries at clut (side by side in VRAM).
inline const uint32_t* clut_pairs(const uint16_t* clut) {
    static thread_local ClutPairs kept{};
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(clut));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(clut + 8));
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi16(a, _mm_load_si128(reinterpret_cast<__m128i*>(kept.key))),
                      _mm_cmpeq_epi16(b, _mm_load_si128(reinterpret_cast<__m128i*>(kept.key + 8))));
    if (_mm_movemask_epi8(same) != 0xFFFF) {
        _mm_store_si128(reinterpret_cast<__m128i*>(kept.key), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(kept.key + 8), b);
        for (int i = 0; i < 256; ++i)
            kept.pairs[i] = clut[i & 15] | static_cast<uint32_t>(clut[i >> 4]) << 16;
    }
    return kept.pairs;
}

// plain_texels8 of 4-bit texels, their entries two at a time from pairs.
inline __m128i plain_texels8_4bit(const TexSampler& s, const uint32_t* pairs, const uint16_t* row,
                                  int u) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row + s.base_x);
    uint64_t q;
    memcpy(&q, bytes + u / 2, 8);
    q >>= (u & 1) * 4;
    const uint64_t lo = pairs[q & 255] | static_cast<uint64_t>(pairs[(q >> 8) & 255]) << 32;
    const uint64_t hi = pairs[(q >> 16) & 255] | static_cast<uint64_t>(pairs[(q >> 24) & 255])
                                                     << 32;
    return _mm_set_epi64x(static_cast<int64_t>(hi), static_cast<int64_t>(lo));
}

// Rows of the channels' words of a row of one v's cells, r, g, b and bit
// 15 kMixedRow words apart.
constexpr int kMixedRow = kMixedCells + 16;

// Each of eight cells' channels weighed down, (256 - dy) * top + dy * bottom
// in a word, into the channels' rows from words: the channels FIRST .. LAST
// (bit 15 the fourth).
template <int FIRST = 0, int LAST = 3>
inline void mix_down8(uint16_t* words, __m128i t, __m128i b, __m128i up, __m128i down) {
    const __m128i m31 = _mm_set1_epi16(31);
    for (int k = FIRST; k <= LAST; ++k) {
        __m128i ct = _mm_srli_epi16(t, 5 * k), cb = _mm_srli_epi16(b, 5 * k);
        if (k < 3) ct = _mm_and_si128(ct, m31), cb = _mm_and_si128(cb, m31);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + k * kMixedRow),
                         _mm_add_epi16(_mm_mullo_epi16(ct, up), _mm_mullo_epi16(cb, down)));
    }
}
#endif

// The texel rows and the distance down of a row of one v (fv after the
// offset), as texel_bilinear_depth takes that axis: the sample's row, its
// neighbour on the sample's side, both clamped where the clamp is on.
struct OneVRows {
    const uint16_t* top;
    const uint16_t* bottom;
    int dy;
};

template <bool NEAR = false>
inline OneVRows one_v_rows(const TexSampler& s, float fv) {
    // Near, fv and its fraction are well inside int's range.
    const int iv = NEAR ? static_cast<int>(std::floor(fv)) : texel_floor(fv);
    const float frac = (fv - static_cast<float>(iv)) * 256.0f;
    const int frac_v = texel_clamp(NEAR ? static_cast<int>(frac) : texel_trunc(frac), 0, 255);
    int va = iv & 255, vb = int((unsigned(iv) + (frac_v < 128 ? ~0u : 1u)) & 255u);
    if (g_tw_mask_x == 0 && g_tw_mask_y == 0)
        va = texel_clamp(va, g_uv_lim[1], g_uv_lim[3]),
        vb = texel_clamp(vb, g_uv_lim[1], g_uv_lim[3]);
    return {texel_row(s, va), texel_row(s, vb), frac_v < 128 ? 128 - frac_v : frac_v - 128};
}

// The texels of cells c0 + from .. c0 + to - 1 of both rows one by one,
// wrapped and clamped as a sample's are, into top and bottom from `from`,
// their bits ORed into *high where it is given: nonzero where one is
// missing.
template <int DEPTH>
inline unsigned one_v_cells(const TexSampler& s, const OneVRows& rows, int c0, bool clamp, int from,
                            int to, uint16_t* top, uint16_t* bottom, unsigned* high) {
    unsigned missing = 0, bits = 0;
    for (int k = from; k < to; ++k) {
        int uk = (c0 + k) & 255;
        if (clamp) uk = texel_clamp(uk, g_uv_lim[0], g_uv_lim[2]);
        const uint16_t t = texel_in_row<DEPTH>(s, rows.top, uk);
        const uint16_t b = texel_in_row<DEPTH>(s, rows.bottom, uk);
        top[k] = t, bottom[k] = b;
        missing |= t == 0 || b == 0;
        bits |= t | b;
    }
    if (high != nullptr) *high |= bits;
    return missing;
}

// span_tex_bilinear for n pixels (16 or more) of one v, every tc.fv alike:
// the row's texel columns mixed down once per cell, as the AVX-512 rows
// do, each into four 16-bit words (each channel's and bit 15's
// (256 - dy) * top + dy * bottom), so that a pixel mixes only across, its
// two cells' words of a channel read as one and weighed by one madd. False,
// nothing stored, where a texel is transparent, a sample is out of reach
// or the cells are many more than the pixels.
template <int DEPTH>
inline bool span_tex_bilinear_down(const TexSampler& s, SpanTexCoords* tc, int n, float o) {
#if defined(__SSE2__)
    using namespace span_detail;
    int c0, c1;
    if (!mixed_down_cells(tc->fu[0] + o, tc->fu[n - 1] + o, n, &c0, &c1)) return false;
    const OneVRows rows = one_v_rows(s, tc->fv[0] + o);
    const bool clamp = g_tw_mask_x == 0 && g_tw_mask_y == 0;
    // Each cell's texels, eight at a time where their columns lie side by
    // side in VRAM, unwrapped, through no window, their CLUT entries
    // unwrapped too (the last run ending at the last of them), weighed down
    // and laid out r, g, b, bit 15 per cell; the others one by one, then
    // weighed down eight at a time from rows of texels. Given up on as soon
    // as a texel of the row is found transparent (the few one by one first).
    const int cells = c1 - c0 + 1;
    alignas(16) uint16_t top[kMixedCells + 16], bottom[kMixedCells + 16];
    alignas(16) uint16_t words[4 * kMixedRow];
    constexpr int kWords = DEPTH == 2 ? 256 : DEPTH == 1 ? 128 : 68;
    const bool plain = s.and_u == -1 && s.or_u == 0 && s.base_x + kWords <= SW_VRAM_WIDTH &&
                       (DEPTH == 2 || s.clut_x + (DEPTH == 1 ? 255 : 15) < SW_VRAM_WIDTH);
    const PlainCells run = plain_cells(plain, clamp, c0, cells, 8, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_set1_epi16(static_cast<int16_t>(256 - rows.dy));
    const __m128i down = _mm_set1_epi16(static_cast<int16_t>(rows.dy));
    if (one_v_cells<DEPTH>(s, rows, c0, clamp, 0, run.lo, top, bottom, nullptr) != 0 ||
        one_v_cells<DEPTH>(s, rows, c0, clamp, run.hi, cells, top, bottom, nullptr) != 0)
        return false;
    __m128i high = zero;
    // 4-bit entries a byte of indices at a time.
    const uint32_t* pairs = nullptr;
    if (DEPTH == 0 && run.lo < run.hi) pairs = clut_pairs(s.vram + (s.clut_y << 10) + s.clut_x);
    for (int e = run.lo; e < run.hi; e += 8) {
        const int at = e + 8 <= run.hi ? e : run.hi - 8;
        const __m128i t = DEPTH == 0 ? plain_texels8_4bit(s, pairs, rows.top, c0 + at)
                                     : plain_texels8<DEPTH>(s, rows.top, c0 + at);
        const __m128i b = DEPTH == 0 ? plain_texels8_4bit(s, pairs, rows.bottom, c0 + at)
                                     : plain_texels8<DEPTH>(s, rows.bottom, c0 + at);
        const __m128i gone = _mm_or_si128(_mm_cmpeq_epi16(t, zero), _mm_cmpeq_epi16(b, zero));
        if (_mm_movemask_epi8(gone) != 0) return false;
        high = _mm_or_si128(high, _mm_or_si128(t, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + at), t);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + at), b);
        mix_down8<0, 2>(words + at, t, b, up, down);
    }
    // The texels past the last cell, which the last step mixes down but no
    // pick reads, zero.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top + cells), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + cells), zero);
    const auto mix_rows = [&](auto channels, int from, int to) {
        for (int e = from; e < to; e += 8) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + e));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + e));
            high = _mm_or_si128(high, _mm_or_si128(t, b));
            channels(words + e, t, b);
        }
    };
    const auto colours = [&](uint16_t* w, __m128i t, __m128i b) {
        mix_down8<0, 2>(w, t, b, up, down);
    };
    mix_rows(colours, 0, run.lo);
    mix_rows(colours, run.hi, cells);
    // Bit 15's words only where some texel has it, once all are read.
    const bool bit15 = (_mm_movemask_epi8(high) & 0xAAAA) != 0;
    if (bit15)
        mix_rows([&](uint16_t* w, __m128i t, __m128i b) { mix_down8<3, 3>(w, t, b, up, down); }, 0,
                 cells);
    // Four pixels at a time, as BilinearAxes4 takes the cell and fraction
    // (within reach, the fraction is at most 256 and needs no lower clamp),
    // counted as floor(256 (f - 1/2)): the lower of the two cells across
    // and the weight of the upper one.
    const __m128 o4 = _mm_set1_ps(o), k256 = _mm_set1_ps(256.0f);
    const float f0 = tc->fu[0] + o, f1 = tc->fu[n - 1] + o;
    const bool exact = fractions_exact(f0, f1);
    const bool positive = (f0 < f1 ? f0 : f1) >= 0.0f;
    const __m128i from_c0 = _mm_set1_epi32(128 + 256 * c0);
    for (int i = 0; i < n; i += 4) {
        // The last group takes its last sample again in the lanes past n.
        alignas(16) float fu[4];
        const float* pu = tc->fu + i;
        const int count = n - i < 4 ? n - i : 4;
        if (count < 4) {
            for (int k = 0; k < 4; ++k) fu[k] = tc->fu[i + (k < count ? k : count - 1)];
            pu = fu;
        }
        const __m128 f = _mm_add_ps(_mm_loadu_ps(pu), o4);
        __m128i g;
        if (exact) {
            // Truncation is the floor where no sample is negative.
            const __m128 x = _mm_mul_ps(f, k256);
            g = _mm_cvttps_epi32(x);
            if (!positive)
                g = _mm_add_epi32(g, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(g), x)));
        } else {
            __m128i c = _mm_cvttps_epi32(f);
            c = _mm_add_epi32(c, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(c), f)));
            __m128i frac = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f, _mm_cvtepi32_ps(c)), k256));
            frac = _mm_add_epi32(frac, _mm_cmpgt_epi32(frac, _mm_set1_epi32(255)));
            g = _mm_add_epi32(_mm_slli_epi32(c, 8), frac);
        }
        g = _mm_sub_epi32(g, from_c0);
        const __m128i across = _mm_and_si128(g, _mm_set1_epi32(255));
        const __m128i w =
            _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), across), _mm_slli_epi32(across, 16));
        alignas(16) int32_t lower[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lower), _mm_srai_epi32(g, 8));
        // Each pixel's cell's word and its neighbour's, one load a channel.
        const auto sums = [&](const uint16_t* row) {
            const auto pair = [&](int k) {
                int32_t x;
                memcpy(&x, row + lower[k], 4);
                return _mm_cvtsi32_si128(x);
            };
            return _mm_madd_epi16(_mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(0), pair(1)),
                                                     _mm_unpacklo_epi32(pair(2), pair(3))),
                                  w);
        };
        __m128i out = _mm_srli_epi32(sums(words), 16);
        out = _mm_or_si128(out, _mm_slli_epi32(_mm_srli_epi32(sums(words + kMixedRow), 16), 5));
        out =
            _mm_or_si128(out, _mm_slli_epi32(_mm_srli_epi32(sums(words + 2 * kMixedRow), 16), 10));
        if (bit15)
            out = _mm_or_si128(out, _mm_and_si128(_mm_cmpgt_epi32(sums(words + 3 * kMixedRow),
                                                                  _mm_set1_epi32(32767)),
                                                  _mm_set1_epi32(0x8000)));
        store_texels4(tc->texel + i, count, out);
    }
    return true;
#else
    (void)s, (void)tc, (void)n, (void)o;
    return false;
#endif
}
