// Filtered sprites with AVX-512: every row of the clipped rectangle from
// its texel coordinates to the write in one call.
#include "runtime/gpu/sw/sw_span_bilinear_avx512.h"

namespace {

// A filtered sprite's texel columns u + j / sc at offsets j, as floats
// (the division left out at scale 1).
struct FilteredColumns16 {
    __m512 u, sc;
    bool one;
    SW_AVX512 __attribute__((always_inline)) __m512 operator()(__m512i j) const {
        const __m512 f = _mm512_cvtepi32_ps(j);
        return _mm512_add_ps(u, one ? f : _mm512_div_ps(f, sc));
    }
};

// The groups of sixteen columns a filtered sprite keeps for all its rows.
constexpr int kKeptGroups = 16;

// span_filtered_sprite_rows_avx512 with the CLUT entries through clut
// where LOOKUP, raw texels where RAW: each row's texels sixteen at a time
// and their colours and write thirty-two at a time, in registers. Out of
// line as filtered_rows32 is, each kind small enough to compile quickly.
template <int DEPTH, bool LOOKUP, bool RAW, int MODE>
[[gnu::noinline]] SW_AVX512 void filtered_sprite_rows32(const SpanSprite& sp, const TexSampler& s,
                                                        const ClutSampler* clut, const SpanPaint& p,
                                                        float o) {
    const Bilinear16<DEPTH, LOOKUP> texels(s, clut, o);
    const Paint32 paint(p);
    const __m512 u = _mm512_set1_ps(static_cast<float>(sp.u));
    const __m512 sc = _mm512_set1_ps(static_cast<float>(sp.sc));
    const __m512i j0 =
        _mm512_add_epi32(_mm512_set1_epi32(sp.j0),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    // The lanes past the row go on from it, so they lie next to the others.
    const FilteredColumns16 columns{u, sc, sp.sc == 1};
    const int n = sp.n;
    uint16_t* dst = sp.pixels + static_cast<int64_t>(sp.y0) * sp.width + sp.x0;
    const float v = static_cast<float>(sp.v), scale = static_cast<float>(sp.sc);
    if (n <= 32) {
        // Every row samples the same columns: those of the usual sprite,
        // thirty-two at most, are worked out once.
        const auto left = texels.columns(columns(j0));
        const auto right = texels.columns(columns(_mm512_add_epi32(j0, _mm512_set1_epi32(16))));
        const __mmask32 in = n >= 32 ? ~__mmask32{0} : (__mmask32{1} << n) - 1;
        for (int r = 0; r < sp.rows; ++r, dst += sp.width) {
            const auto texel_rows =
                texels.rows(_mm512_set1_ps(v + static_cast<float>(sp.i0 + r) / scale));
            const __m512i ta = texels.along_row(left, texel_rows, n);
            const __m512i tb =
                n > 16 ? texels.along_row(right, texel_rows, n - 16) : _mm512_setzero_si512();
            if (put32<RAW, MODE>(pack32(ta, tb), paint.m, paint, in, dst) != 0)
                raster_mark_row(p.rule, sp.y0 + r);
        }
        return;
    }
    if (n <= 16 * kKeptGroups) {
        // Wider ones, as the mirror makes of the usual sprite, keep theirs
        // in memory.
        typename Bilinear16<DEPTH, LOOKUP>::Columns kept[kKeptGroups];
        for (int g = 0; 16 * g < n; ++g)
            kept[g] = texels.columns(columns(_mm512_add_epi32(j0, _mm512_set1_epi32(16 * g))));
        for (int r = 0; r < sp.rows; ++r, dst += sp.width) {
            const auto texel_rows =
                texels.rows(_mm512_set1_ps(v + static_cast<float>(sp.i0 + r) / scale));
            __mmask32 any = 0;
            for (int i = 0; i < n; i += 32) {
                const __mmask32 in = n - i >= 32 ? ~__mmask32{0} : (__mmask32{1} << (n - i)) - 1;
                const __m512i ta = texels.along_row(kept[i / 16], texel_rows, n - i);
                const __m512i tb = i + 16 < n
                                       ? texels.along_row(kept[i / 16 + 1], texel_rows, n - i - 16)
                                       : _mm512_setzero_si512();
                any |= put32<RAW, MODE>(pack32(ta, tb), paint.m, paint, in, dst + i);
            }
            if (any != 0) raster_mark_row(p.rule, sp.y0 + r);
        }
        return;
    }
    for (int r = 0; r < sp.rows; ++r, dst += sp.width) {
        const auto texel_rows =
            texels.rows(_mm512_set1_ps(v + static_cast<float>(sp.i0 + r) / scale));
        __mmask32 any = 0;
        for (int i = 0; i < n; i += 32) {
            const __mmask32 in = n - i >= 32 ? ~__mmask32{0} : (__mmask32{1} << (n - i)) - 1;
            const __m512i j = _mm512_add_epi32(j0, _mm512_set1_epi32(i));
            const __m512i ta = texels.along_row(texels.columns(columns(j)), texel_rows, n - i);
            const __m512i tb =
                i + 16 < n
                    ? texels.along_row(
                          texels.columns(columns(_mm512_add_epi32(j, _mm512_set1_epi32(16)))),
                          texel_rows, n - i - 16)
                    : _mm512_setzero_si512();
            any |= put32<RAW, MODE>(pack32(ta, tb), paint.m, paint, in, dst + i);
        }
        if (any != 0) raster_mark_row(p.rule, sp.y0 + r);
    }
}

template <int DEPTH, bool LOOKUP, int MODE>
SW_AVX512_INLINE void filtered_sprite_rows32_by_raw(const SpanSprite& sp, const TexSampler& s,
                                                    const ClutSampler* clut, const SpanPaint& p,
                                                    float o) {
    if (p.raw)
        filtered_sprite_rows32<DEPTH, LOOKUP, true, MODE>(sp, s, clut, p, o);
    else
        filtered_sprite_rows32<DEPTH, LOOKUP, false, MODE>(sp, s, clut, p, o);
}

template <int DEPTH, bool LOOKUP>
SW_AVX512_INLINE void filtered_sprite_rows32_by_mode(const SpanSprite& sp, const TexSampler& s,
                                                     const ClutSampler* clut, const SpanPaint& p,
                                                     float o) {
    if (!p.rule.semi) return filtered_sprite_rows32_by_raw<DEPTH, LOOKUP, -1>(sp, s, clut, p, o);
    switch (p.rule.mode) {
        case 0:
            return filtered_sprite_rows32_by_raw<DEPTH, LOOKUP, 0>(sp, s, clut, p, o);
        case 1:
            return filtered_sprite_rows32_by_raw<DEPTH, LOOKUP, 1>(sp, s, clut, p, o);
        case 2:
            return filtered_sprite_rows32_by_raw<DEPTH, LOOKUP, 2>(sp, s, clut, p, o);
        default:
            return filtered_sprite_rows32_by_raw<DEPTH, LOOKUP, 3>(sp, s, clut, p, o);
    }
}

}  // namespace

template <int DEPTH>
SW_AVX512 void span_filtered_sprite_rows_avx512(const SpanSprite& sp, const TexSampler& s,
                                                const ClutSampler* clut, const SpanPaint& paint,
                                                float o) {
    if constexpr (DEPTH == 0) {
        filtered_sprite_rows32_by_mode<0, true>(sp, s, clut, paint, o);
    } else {
        if constexpr (DEPTH == 1) {
            if (clut) return filtered_sprite_rows32_by_mode<1, true>(sp, s, clut, paint, o);
        }
        filtered_sprite_rows32_by_mode<DEPTH, false>(sp, s, nullptr, paint, o);
    }
}

template SW_AVX512 void span_filtered_sprite_rows_avx512<0>(const SpanSprite&, const TexSampler&,
                                                            const ClutSampler*, const SpanPaint&,
                                                            float);
template SW_AVX512 void span_filtered_sprite_rows_avx512<1>(const SpanSprite&, const TexSampler&,
                                                            const ClutSampler*, const SpanPaint&,
                                                            float);
template SW_AVX512 void span_filtered_sprite_rows_avx512<2>(const SpanSprite&, const TexSampler&,
                                                            const ClutSampler*, const SpanPaint&,
                                                            float);
