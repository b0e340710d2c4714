// AVX-512 parts that the span stages' files share: a textured row's
// coordinates sixteen lanes at a time, VRAM values by load and permute, and
// the colours and write of thirty-two pixels. Every function is compiled for
// AVX-512 alone; callers must check raster_avx512() first. Not for use
// outside runtime/gpu/sw. Each file gets its own copies (internal linkage,
// as when they shared one file): the compiler then knows which registers
// the out-of-line cold parts leave alone.
#pragma once

#include "runtime/gpu/sw/sw_span_avx2.h"

// GCC 12's AVX-512 headers warn on their own undefined-register idiom
// wherever an intrinsic is inlined (clang has no such warning to turn off).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#define SW_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
#define SW_AVX512_INLINE SW_AVX512 __attribute__((always_inline)) inline

namespace {

// A textured row's values broadcast once, and the coordinates of sixteen of
// its pixels (the AVX2 file's tex_coords8_in on sixteen lanes).
template <bool SHADED, bool PERSPECTIVE>
struct RowLanes16 {
    __m512 w, ul, du, vl, dv, ql, dq, uql, duq, vql, dvq, cl[3], dc[3];
    SW_AVX512 RowLanes16(const SpanRow& row, const SpanTexRow& tr)
        : w(_mm512_set1_ps(row.width)),
          ul(_mm512_set1_ps(tr.ul)),
          du(_mm512_set1_ps(tr.du)),
          vl(_mm512_set1_ps(tr.vl)),
          dv(_mm512_set1_ps(tr.dv)) {
        if constexpr (PERSPECTIVE) {
            ql = _mm512_set1_ps(tr.ql), dq = _mm512_set1_ps(tr.dq);
            uql = _mm512_set1_ps(tr.uql), duq = _mm512_set1_ps(tr.duq);
            vql = _mm512_set1_ps(tr.vql), dvq = _mm512_set1_ps(tr.dvq);
        }
        if constexpr (SHADED)
            for (int ch = 0; ch < 3; ++ch)
                cl[ch] = _mm512_set1_ps(tr.cl[ch]), dc[ch] = _mm512_set1_ps(tr.dc[ch]);
    }
    // The coordinates of the lanes at pixel offsets k from the row's left
    // end; their shades stored at shade[ch] + i for the lanes in `in`.
    SW_AVX512 __attribute__((always_inline)) void at(__m512i k, __mmask16 in,
                                                     uint16_t (*shade)[kSpanChunk], int i,
                                                     __m512& u, __m512& v) const {
        __m512i c[3];
        at(k, u, v, c);
        if constexpr (SHADED)
            for (int ch = 0; ch < 3; ++ch)
                _mm512_mask_cvtepi32_storeu_epi16(shade[ch] + i, in, c[ch]);
    }
    // The same with the shades (0-31, one per 32-bit lane) kept in shade.
    SW_AVX512 __attribute__((always_inline)) void at(__m512i k, __m512& u, __m512& v,
                                                     __m512i shade[3]) const {
        const __m512 f = _mm512_div_ps(_mm512_cvtepi32_ps(k), w);
        u = _mm512_add_ps(ul, _mm512_mul_ps(du, f));
        v = _mm512_add_ps(vl, _mm512_mul_ps(dv, f));
        if constexpr (PERSPECTIVE) {
            const __m512 qq = _mm512_add_ps(ql, _mm512_mul_ps(dq, f));
            const __m512 pu = _mm512_div_ps(_mm512_add_ps(uql, _mm512_mul_ps(duq, f)), qq);
            const __m512 pv = _mm512_div_ps(_mm512_add_ps(vql, _mm512_mul_ps(dvq, f)), qq);
            const __mmask16 ok = _mm512_cmp_ps_mask(qq, _mm512_set1_ps(1e-12f), _CMP_GT_OQ);
            u = _mm512_mask_blend_ps(ok, u, pu), v = _mm512_mask_blend_ps(ok, v, pv);
        }
        if constexpr (SHADED)
            for (int ch = 0; ch < 3; ++ch) {
                const __m512i c =
                    _mm512_cvttps_epi32(_mm512_add_ps(cl[ch], _mm512_mul_ps(dc[ch], f)));
                shade[ch] = _mm512_min_epi32(_mm512_max_epi32(c, _mm512_setzero_si512()),
                                             _mm512_set1_epi32(31));
            }
    }
};

// gather_words on sixteen offsets, without the shifts: sixteen neighbouring
// words are loaded and permuted, others gathered.
SW_AVX512_INLINE __m512i gather_words16(const uint16_t* vram, __m512i offs) {
    const __m512i words = _mm512_srli_epi32(offs, 1);
    const __m512i first = _mm512_min_epu32(_mm512_permutexvar_epi32(_mm512_setzero_si512(), words),
                                           _mm512_permutexvar_epi32(_mm512_set1_epi32(15), words));
    const __m512i index = _mm512_sub_epi32(words, first);
    const uint32_t at = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(first)));
    constexpr uint32_t kLast = SW_VRAM_WIDTH * SW_VRAM_HEIGHT / 2 - 16;
    if (_mm512_test_epi32_mask(index, _mm512_set1_epi32(~15)) == 0 && at <= kLast)
        return _mm512_permutexvar_epi32(index, _mm512_loadu_si512(vram + 2 * at));
    return _mm512_i32gather_epi32(words, vram, 4);
}

// The 16-bit VRAM values at offs, in the low halves of their lanes (the
// high halves hold what the stores below drop).
SW_AVX512_INLINE __m512i vram_values16(const uint16_t* vram, __m512i offs) {
    return _mm512_srlv_epi32(gather_words16(vram, offs),
                             _mm512_slli_epi32(_mm512_and_si512(offs, _mm512_set1_epi32(1)), 4));
}

// halves16, over16, add_sat16 and blend16 on thirty-two pixels.
SW_AVX512_INLINE __m512i halves32(__m512i x, __m512i y) {
    return _mm512_add_epi16(
        _mm512_and_si512(x, y),
        _mm512_srli_epi16(_mm512_and_si512(_mm512_xor_si512(x, y), _mm512_set1_epi16(0x7BDE)), 1));
}

SW_AVX512_INLINE __m512i over32(__m512i x, __m512i y) {
    const __m512i c = _mm512_and_si512(halves32(x, y), _mm512_set1_epi16(0x4210));
    return _mm512_sub_epi16(_mm512_slli_epi16(c, 1), _mm512_srli_epi16(c, 4));
}

SW_AVX512_INLINE __m512i add_sat32(__m512i x, __m512i y) {
    const __m512i m = over32(x, y);
    return _mm512_or_si512(_mm512_sub_epi16(_mm512_add_epi16(x, y), m), m);
}

template <int MODE>
SW_AVX512_INLINE __m512i blend32(__m512i b, __m512i f) {
    if constexpr (MODE == 0) return halves32(b, f);
    const __m512i low15 = _mm512_set1_epi16(0x7FFF);
    b = _mm512_and_si512(b, low15);
    if constexpr (MODE == 1) {
        return add_sat32(b, f);
    } else if constexpr (MODE == 2) {
        const __m512i m = over32(_mm512_xor_si512(b, low15), f);
        return _mm512_sub_epi16(_mm512_or_si512(b, m), _mm512_or_si512(f, m));
    } else {
        return add_sat32(b, _mm512_and_si512(_mm512_srli_epi16(f, 2), _mm512_set1_epi16(0x1CE7)));
    }
}

// One channel (at bit SHIFT) of t times m, over 16, at most 31, in place.
template <int SHIFT>
SW_AVX512_INLINE __m512i modulate32(__m512i t, __m512i m) {
    const __m512i m31 = _mm512_set1_epi16(31);
    __m512i c = _mm512_and_si512(SHIFT ? _mm512_srli_epi16(t, SHIFT) : t, m31);
    c = _mm512_min_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(c, m), 4), m31);
    return SHIFT ? _mm512_slli_epi16(c, SHIFT) : c;
}

// Thirty-two 16-bit values: the low halves of a's lanes, then b's.
SW_AVX512_INLINE __m512i pack32(__m512i a, __m512i b) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(a)),
                              _mm512_cvtepi32_epi16(b), 1);
}

// A paint's values as put32 takes them, broadcast once per primitive or
// row: the write rule's bits, the bit that marks a blending texel and the
// modulation's channels.
struct Paint32 {
    __m512i check, set, semi;
    __m512i m[3];
    SW_AVX512 explicit Paint32(const SpanPaint& p)
        : check(_mm512_set1_epi16(static_cast<int16_t>(p.rule.check))),
          set(_mm512_set1_epi16(static_cast<int16_t>(p.rule.set))),
          semi(_mm512_set1_epi16(static_cast<int16_t>(p.semi_bit))),
          m{_mm512_set1_epi16(static_cast<int16_t>(p.mr)),
            _mm512_set1_epi16(static_cast<int16_t>(p.mg)),
            _mm512_set1_epi16(static_cast<int16_t>(p.mb))} {}
};

// The colours of thirty-two texels t (raw, or modulated by m: the paint's
// channels, or a shaded row's) stored at dst under the write rule, for the
// lanes in `in`; where MODE is a blending mode, the texels with the paint's
// semi bit blend. Returns the lanes stored.
template <bool RAW, int MODE = -1>
SW_AVX512_INLINE __mmask32 put32(__m512i t, const __m512i m[3], const Paint32& p, __mmask32 in,
                                 uint16_t* dst) {
    __m512i c;
    if constexpr (RAW)
        c = _mm512_and_si512(t, _mm512_set1_epi16(0x7FFF));
    else
        c = _mm512_or_si512(_mm512_or_si512(modulate32<0>(t, m[0]), modulate32<5>(t, m[1])),
                            modulate32<10>(t, m[2]));
    // Transparent texels and kept destination pixels are left alone.
    __mmask32 put = _mm512_mask_test_epi16_mask(in, t, t);
    const __m512i d = _mm512_maskz_loadu_epi16(put, dst);
    put = _mm512_mask_testn_epi16_mask(put, d, p.check);
    if constexpr (MODE >= 0)
        c = _mm512_mask_mov_epi16(c, _mm512_test_epi16_mask(t, p.semi), blend32<MODE>(d, c));
    _mm512_mask_storeu_epi16(dst, put, _mm512_or_si512(c, p.set));
    return put;
}

}  // namespace

// The bilinear fetch (span_tex_bilinear_avx2, or its _clut form where
// LOOKUP) sixteen pixels at a time, beside the filtered rows that share it.
template <int DEPTH, bool LOOKUP>
SW_AVX512 void span_tex_bilinear_avx512(const TexSampler& s, const ClutSampler* clut,
                                        SpanTexCoords* tc, int n, float o);
