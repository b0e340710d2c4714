// Filtered rows with AVX-512: the sixteen-lane bilinear fetch into the
// stage arrays, and a triangle's filtered row from its coordinates to the
// write in one pass.
#include "runtime/gpu/sw/sw_span_bilinear_avx512.h"

template <int DEPTH, bool LOOKUP>
[[gnu::noinline]] SW_AVX512 void span_tex_bilinear_avx512(const TexSampler& s,
                                                          const ClutSampler* clut,
                                                          SpanTexCoords* tc, int n, float o) {
    const Bilinear16<DEPTH, LOOKUP> texels(s, clut, o);
    for (int j = 0; j < n; j += 16) {
        const __mmask16 in = n - j >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - j)) - 1);
        // Lanes past n take the last sample again: they are not stored, and
        // kept next to the others (the row running either way) they do not
        // turn loads into gathers.
        const int last = n - j >= 16 ? j + 15 : n - 1;
        const __m512 fu = _mm512_mask_loadu_ps(_mm512_set1_ps(tc->fu[last]), in, tc->fu + j);
        const __m512 fv = _mm512_mask_loadu_ps(_mm512_set1_ps(tc->fv[last]), in, tc->fv + j);
        _mm512_mask_cvtepi32_storeu_epi16(tc->texel + j, in, texels(fu, fv, n - j));
    }
}

template SW_AVX512 void span_tex_bilinear_avx512<0, false>(const TexSampler&, const ClutSampler*,
                                                           SpanTexCoords*, int, float);
template SW_AVX512 void span_tex_bilinear_avx512<1, false>(const TexSampler&, const ClutSampler*,
                                                           SpanTexCoords*, int, float);
template SW_AVX512 void span_tex_bilinear_avx512<2, false>(const TexSampler&, const ClutSampler*,
                                                           SpanTexCoords*, int, float);
template SW_AVX512 void span_tex_bilinear_avx512<0, true>(const TexSampler&, const ClutSampler*,
                                                          SpanTexCoords*, int, float);
template SW_AVX512 void span_tex_bilinear_avx512<1, true>(const TexSampler&, const ClutSampler*,
                                                          SpanTexCoords*, int, float);

namespace {

// The filtered texels of the sixteen pixels at offsets k from a row's left
// end, their shades to shade; lanes from count on (never stored) take the
// last pixel's coordinates, as span_tex_bilinear_avx512 has them. With
// FLAT_V every pixel of the row samples texel space at one v, whose texel
// rows are in flat.
template <bool FLAT_V, int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP>
SW_AVX512_INLINE __m512i filtered16(const RowLanes16<SHADED, PERSPECTIVE>& l,
                                    const Bilinear16<DEPTH, LOOKUP>& texels,
                                    const typename Bilinear16<DEPTH, LOOKUP>::Rows& flat, __m512i k,
                                    int count, __m512i shade[3]) {
    __m512 u, v;
    l.at(k, u, v, shade);
    if (count < 16) {
        const __mmask16 in = __mmask16((1u << count) - 1);
        const __m512i last = _mm512_set1_epi32(count - 1);
        u = _mm512_mask_blend_ps(in, _mm512_permutexvar_ps(last, u), u);
        if constexpr (!FLAT_V) v = _mm512_mask_blend_ps(in, _mm512_permutexvar_ps(last, v), v);
    }
    if constexpr (FLAT_V) return texels.along_row(texels.columns(u), flat, count);
    return texels(u, v, count);
}

// The pixels of a filtered row thirty-two at a time, the texels of each
// sixteen from fetch(k, count, shade) (offsets k from the row's left end,
// count of them in the row, their shades to shade): whether it stored one.
template <bool SHADED, bool RAW, int MODE, class Fetch>
SW_AVX512_INLINE bool filtered_pixels32(const SpanTexRowJob& j, const Paint32& paint,
                                        const Fetch& fetch) {
    const int n = j.n;
    __m512i m[3] = {paint.m[0], paint.m[1], paint.m[2]};
    __m512i k =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(j.x0 - j.row.x_left)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    __mmask32 any = 0;
    for (int i = 0; i < n; i += 32, k = _mm512_add_epi32(k, _mm512_set1_epi32(32))) {
        const __mmask32 in = n - i >= 32 ? ~__mmask32{0} : (__mmask32{1} << (n - i)) - 1;
        const __m512i zero = _mm512_setzero_si512();
        __m512i sa[3], sb[3] = {zero, zero, zero};
        const __m512i ta = fetch(k, n - i, sa);
        __m512i tb = zero;
        if (i + 16 < n) tb = fetch(_mm512_add_epi32(k, _mm512_set1_epi32(16)), n - i - 16, sb);
        if constexpr (SHADED && !RAW)
            for (int ch = 0; ch < 3; ++ch) m[ch] = pack32(sa[ch], sb[ch]);
        any |= put32<RAW, MODE>(pack32(ta, tb), m, paint, in, j.dst + i);
    }
    return any != 0;
}

// filtered16 as filtered_pixels32 takes it.
template <bool FLAT_V, int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP>
struct Filtered16 {
    const RowLanes16<SHADED, PERSPECTIVE>& l;
    const Bilinear16<DEPTH, LOOKUP>& texels;
    typename Bilinear16<DEPTH, LOOKUP>::Rows flat;
    SW_AVX512 __attribute__((always_inline)) __m512i operator()(__m512i k, int count,
                                                                __m512i shade[3]) const {
        return filtered16<FLAT_V>(l, texels, flat, k, count, shade);
    }
};

// One row of filtered_rows32: whether it stored a pixel.
template <bool FLAT_V, int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP, bool RAW, int MODE>
SW_AVX512_INLINE bool filtered_row32(const SpanTexRowJob& j,
                                     const Bilinear16<DEPTH, LOOKUP>& texels, const Paint32& paint,
                                     const typename Bilinear16<DEPTH, LOOKUP>::Rows& flat) {
    const RowLanes16<SHADED, PERSPECTIVE> l(j.row, j.tr);
    return filtered_pixels32<SHADED, RAW, MODE>(
        j, paint, Filtered16<FLAT_V, DEPTH, SHADED, PERSPECTIVE, LOOKUP>{l, texels, flat});
}

// filtered16 for a row whose texel columns are mixed down in t.
template <int DEPTH, bool SHADED, bool LOOKUP>
struct Across16 {
    const RowLanes16<SHADED, false>& l;
    const Bilinear16<DEPTH, LOOKUP>& texels;
    const DownMixed16& t;
    SW_AVX512 __attribute__((always_inline)) __m512i operator()(__m512i k, int count,
                                                                __m512i shade[3]) const {
        __m512 u, v;
        l.at(k, u, v, shade);
        if (count < 16)
            u = _mm512_mask_blend_ps(__mmask16((1u << count) - 1),
                                     _mm512_permutexvar_ps(_mm512_set1_epi32(count - 1), u), u);
        return texels.across(t, u);
    }
};

// filtered_row32 for a row along which v does not change (its texel rows
// flat), its texel columns mixed down once into t where none of them is
// transparent: whether it stored a pixel, or -1 where it took no pixel.
template <int DEPTH, bool SHADED, bool LOOKUP, bool RAW, int MODE>
SW_AVX512_INLINE int mixed_down_row32(const SpanTexRowJob& j,
                                      const Bilinear16<DEPTH, LOOKUP>& texels, const Paint32& paint,
                                      const typename Bilinear16<DEPTH, LOOKUP>::Rows& flat,
                                      DownMixed16& t) {
    const RowLanes16<SHADED, false> l(j.row, j.tr);
    const int n = j.n;
    const int32_t k0 = static_cast<int32_t>(j.x0 - j.row.x_left);
    // The samples of the row's two ends, worked out as its lanes are.
    __m512 u, v;
    __m512i shade[3];
    l.at(_mm512_mask_mov_epi32(_mm512_set1_epi32(k0), 2, _mm512_set1_epi32(k0 + n - 1)), u, v,
         shade);
    alignas(64) float ends[16];
    _mm512_store_ps(ends, _mm512_add_ps(u, texels.o16));
    int c0, c1;
    if (!mixed_down_cells(ends[0], ends[1], n, &c0, &c1)) return -1;
    if (!texels.mix_down(flat, c0, c1, t)) return -1;
    return filtered_pixels32<SHADED, RAW, MODE>(j, paint,
                                                Across16<DEPTH, SHADED, LOOKUP>{l, texels, t});
}

// Rows at least this long mix their texel columns down first.
constexpr int kMixedDownRow = 32;

// span_filtered_rows_avx512 with the CLUT entries through clut where
// LOOKUP, raw texels where RAW, blending in MODE (-1: none). Each kind a
// function of its own: inlined into one per depth and kind of row, twenty
// of them made a body that the sanitizer build took minutes to compile.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP, bool RAW, int MODE>
[[gnu::noinline]] SW_AVX512 void filtered_rows32(const SpanTexRowJob* jobs, int count,
                                                 const TexSampler& s, const ClutSampler* clut,
                                                 const SpanPaint& p, float o) {
    const Bilinear16<DEPTH, LOOKUP> texels(s, clut, o);
    const Paint32 paint(p);
    DownMixed16 table;
    for (int r = 0; r < count; ++r) {
        const SpanTexRowJob& j = jobs[r];
        // A row along which v does not change (a quad square to the
        // texture, the usual sprite or background) takes its texel rows
        // once, and its two rows' texels share their indices: v = vl + 0 * f
        // is vl for any finite f, and the fraction f is finite where the row
        // has a width. Rows of one group of sixteen measured no faster so.
        // Longer ones mix their texel columns down first, where none is
        // transparent.
        bool wrote;
        const bool flat_v = !PERSPECTIVE && j.n > 16 && j.tr.dv == 0.0f && j.row.width != 0.0f;
        // The flat row's texel rows, made once for whichever road takes it.
        typename Bilinear16<DEPTH, LOOKUP>::Rows flat{};
        if (flat_v) flat = texels.rows(_mm512_set1_ps(j.tr.vl));
        const int mixed =
            flat_v && j.n >= kMixedDownRow
                ? mixed_down_row32<DEPTH, SHADED, LOOKUP, RAW, MODE>(j, texels, paint, flat, table)
                : -1;
        if (mixed >= 0)
            wrote = mixed != 0;
        else if (flat_v)
            wrote = filtered_row32<true, DEPTH, SHADED, PERSPECTIVE, LOOKUP, RAW, MODE>(
                j, texels, paint, flat);
        else
            wrote = filtered_row32<false, DEPTH, SHADED, PERSPECTIVE, LOOKUP, RAW, MODE>(
                j, texels, paint, flat);
        if (wrote) raster_mark_row(p.rule, j.y);
    }
}

template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP, int MODE>
SW_AVX512_INLINE void filtered_rows32_by_raw(const SpanTexRowJob* jobs, int count,
                                             const TexSampler& s, const ClutSampler* clut,
                                             const SpanPaint& p, float o) {
    // Raw texels take no shading: a shaded row's raw kind is the unshaded one.
    if (p.raw)
        filtered_rows32<DEPTH, false, PERSPECTIVE, LOOKUP, true, MODE>(jobs, count, s, clut, p, o);
    else
        filtered_rows32<DEPTH, SHADED, PERSPECTIVE, LOOKUP, false, MODE>(jobs, count, s, clut, p,
                                                                         o);
}

template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP>
SW_AVX512_INLINE void filtered_rows32_by_mode(const SpanTexRowJob* jobs, int count,
                                              const TexSampler& s, const ClutSampler* clut,
                                              const SpanPaint& p, float o) {
    if (!p.rule.semi)
        return filtered_rows32_by_raw<DEPTH, SHADED, PERSPECTIVE, LOOKUP, -1>(jobs, count, s, clut,
                                                                              p, o);
    switch (p.rule.mode) {
        case 0:
            return filtered_rows32_by_raw<DEPTH, SHADED, PERSPECTIVE, LOOKUP, 0>(jobs, count, s,
                                                                                 clut, p, o);
        case 1:
            return filtered_rows32_by_raw<DEPTH, SHADED, PERSPECTIVE, LOOKUP, 1>(jobs, count, s,
                                                                                 clut, p, o);
        case 2:
            return filtered_rows32_by_raw<DEPTH, SHADED, PERSPECTIVE, LOOKUP, 2>(jobs, count, s,
                                                                                 clut, p, o);
        default:
            return filtered_rows32_by_raw<DEPTH, SHADED, PERSPECTIVE, LOOKUP, 3>(jobs, count, s,
                                                                                 clut, p, o);
    }
}

}  // namespace

template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX512 void span_filtered_rows_avx512(const SpanTexRowJob* jobs, int count, const TexSampler& s,
                                         const ClutSampler* clut, const SpanPaint& paint, float o) {
    if constexpr (DEPTH == 0) {
        filtered_rows32_by_mode<0, SHADED, PERSPECTIVE, true>(jobs, count, s, clut, paint, o);
    } else {
        if constexpr (DEPTH == 1) {
            if (clut)
                return filtered_rows32_by_mode<1, SHADED, PERSPECTIVE, true>(jobs, count, s, clut,
                                                                             paint, o);
        }
        filtered_rows32_by_mode<DEPTH, SHADED, PERSPECTIVE, false>(jobs, count, s, nullptr, paint,
                                                                   o);
    }
}

#define SW_FILTERED_ROW(D, SH, PE)                                                          \
    template SW_AVX512 void span_filtered_rows_avx512<D, SH, PE>(                           \
        const SpanTexRowJob*, int, const TexSampler&, const ClutSampler*, const SpanPaint&, \
        float);
SW_FILTERED_ROW(0, false, false)
SW_FILTERED_ROW(0, false, true)
SW_FILTERED_ROW(0, true, false)
SW_FILTERED_ROW(0, true, true)
SW_FILTERED_ROW(1, false, false)
SW_FILTERED_ROW(1, false, true)
SW_FILTERED_ROW(1, true, false)
SW_FILTERED_ROW(1, true, true)
SW_FILTERED_ROW(2, false, false)
SW_FILTERED_ROW(2, false, true)
SW_FILTERED_ROW(2, true, false)
SW_FILTERED_ROW(2, true, true)
#undef SW_FILTERED_ROW
