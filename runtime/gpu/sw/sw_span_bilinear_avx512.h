// The bilinear fetch of sixteen pixels with AVX-512 that the filtered
// rows and sprites share: both sample axes, the four texels' addresses,
// their loads in pairs (CLUT entries by permutes where the CLUT is taken
// in) and the mix, with internal linkage as sw_span_avx512.h has its
// parts. Not for use outside runtime/gpu/sw.
#pragma once

#include "runtime/gpu/sw/sw_span_avx512.h"

namespace {

// bilinear_axis8 on sixteen samples.
SW_AVX512_INLINE void bilinear_axis16(__m512 f, bool clamp, __m512i lo, __m512i hi, __m512i* a,
                                      __m512i* b, __m512i* dist) {
    const __m512i m255 = _mm512_set1_epi32(255), k128 = _mm512_set1_epi32(128);
    const __m512i one = _mm512_set1_epi32(1);
    __m512i cell = _mm512_cvttps_epi32(f);
    cell = _mm512_mask_sub_epi32(cell, _mm512_cmp_ps_mask(_mm512_cvtepi32_ps(cell), f, _CMP_GT_OQ),
                                 cell, one);
    __m512i frac = _mm512_cvttps_epi32(
        _mm512_mul_ps(_mm512_sub_ps(f, _mm512_cvtepi32_ps(cell)), _mm512_set1_ps(256.0f)));
    frac = _mm512_min_epi32(_mm512_max_epi32(frac, _mm512_setzero_si512()), m255);
    const __m512i step =
        _mm512_mask_mov_epi32(one, _mm512_cmpgt_epi32_mask(k128, frac), _mm512_set1_epi32(-1));
    __m512i ea = _mm512_and_si512(cell, m255);
    __m512i eb = _mm512_and_si512(_mm512_add_epi32(cell, step), m255);
    if (clamp) {
        ea = _mm512_mask_mov_epi32(_mm512_min_epi32(ea, hi), _mm512_cmpgt_epi32_mask(lo, ea), lo);
        eb = _mm512_mask_mov_epi32(_mm512_min_epi32(eb, hi), _mm512_cmpgt_epi32_mask(lo, eb), lo);
    }
    *a = ea, *b = eb;
    *dist = _mm512_abs_epi32(_mm512_sub_epi32(frac, k128));
}

// Window8 for sixteen lanes.
struct Window16 {
    __m512i and_u, or_u, and_v, or_v, base_x, base_y;
};

SW_AVX512_INLINE Window16 window16(const TexSampler& s) {
    return Window16{_mm512_set1_epi32(s.and_u),  _mm512_set1_epi32(s.or_u),
                    _mm512_set1_epi32(s.and_v),  _mm512_set1_epi32(s.or_v),
                    _mm512_set1_epi32(s.base_x), _mm512_set1_epi32(s.base_y)};
}

// tex_row8 and tex_col8 on sixteen lanes.
SW_AVX512_INLINE __m512i tex_row16(const Window16& w, __m512i v) {
    v = _mm512_or_si512(_mm512_and_si512(v, w.and_v), w.or_v);
    return _mm512_slli_epi32(
        _mm512_and_si512(_mm512_add_epi32(v, w.base_y), _mm512_set1_epi32(511)), 10);
}

template <int DEPTH>
SW_AVX512_INLINE __m512i tex_col16(const Window16& w, __m512i u, __m512i* shift) {
    u = _mm512_or_si512(_mm512_and_si512(u, w.and_u), w.or_u);
    const __m512i m1023 = _mm512_set1_epi32(1023);
    if constexpr (DEPTH == 2) {
        *shift = _mm512_setzero_si512();
        return _mm512_and_si512(_mm512_add_epi32(w.base_x, u), m1023);
    } else {
        const __m512i uu = _mm512_and_si512(u, _mm512_set1_epi32(255));
        *shift = _mm512_slli_epi32(_mm512_and_si512(uu, _mm512_set1_epi32(DEPTH == 1 ? 1 : 3)),
                                   DEPTH == 1 ? 3 : 2);
        return _mm512_and_si512(
            _mm512_add_epi32(w.base_x, _mm512_srli_epi32(uu, DEPTH == 1 ? 1 : 2)), m1023);
    }
}

// What the sixteen-lane fetch looks a CLUT up through: the taken-in 4-bit
// entries in a register, the taken-in 8-bit ones through their pointer, or
// VRAM.
template <int DEPTH, bool LOOKUP>
struct Clut16 {
    __m512i table;
    const uint16_t* entries;
    __m512i row, x;
    // The taken-in entries in 16-bit lanes: the sixteen of a 4-bit CLUT in
    // words[0], the 256 of an 8-bit one in all eight.
    __m512i words[DEPTH == 1 && LOOKUP ? 8 : 1];
    SW_AVX512 Clut16(const TexSampler& s, const ClutSampler* clut)
        : table(_mm512_setzero_si512()),
          entries(nullptr),
          row(_mm512_set1_epi32(s.clut_y << 10)),
          x(_mm512_set1_epi32(s.clut_x)) {
        words[0] = _mm512_setzero_si512();
        if constexpr (LOOKUP && DEPTH == 0) {
            const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(clut->lo));
            const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(clut->hi));
            table = _mm512_or_si512(_mm512_cvtepu8_epi32(lo),
                                    _mm512_slli_epi32(_mm512_cvtepu8_epi32(hi), 8));
            words[0] = _mm512_zextsi256_si512(_mm256_or_si256(
                _mm256_cvtepu8_epi16(lo), _mm256_slli_epi16(_mm256_cvtepu8_epi16(hi), 8)));
        } else if constexpr (LOOKUP) {
            entries = clut->entries;
            for (int k = 0; k < 8; ++k) words[k] = _mm512_loadu_si512(entries + 32 * k);
        }
    }
};

// Sixteen texels at VRAM offsets off (index shifts shift below 15 bits),
// each in the low half of its lane, the high half clear.
template <int DEPTH, bool LOOKUP>
SW_AVX512_INLINE __m512i texels16(const uint16_t* vram, const Clut16<DEPTH, LOOKUP>& clut,
                                  __m512i off, __m512i shift) {
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    if constexpr (DEPTH == 2) {
        (void)clut, (void)shift;
        return _mm512_and_si512(vram_values16(vram, off), low16);
    } else {
        const __m512i half = _mm512_slli_epi32(_mm512_and_si512(off, _mm512_set1_epi32(1)), 4);
        const __m512i index = _mm512_and_si512(
            _mm512_srlv_epi32(gather_words16(vram, off), _mm512_add_epi32(half, shift)),
            _mm512_set1_epi32(DEPTH == 1 ? 255 : 15));
        if constexpr (LOOKUP && DEPTH == 0) {
            return _mm512_permutexvar_epi32(index, clut.table);
        } else if constexpr (LOOKUP) {
            return _mm512_and_si512(_mm512_i32gather_epi32(index, clut.entries, 2), low16);
        } else {
            // CLUT entries wrap past the last column, as texel_at_depth has them.
            const __m512i entry = _mm512_add_epi32(
                clut.row,
                _mm512_and_si512(_mm512_add_epi32(clut.x, index), _mm512_set1_epi32(1023)));
            return _mm512_and_si512(vram_values16(vram, entry), low16);
        }
    }
}

// bilinear_sum8 and bilinear_mix8 on sixteen pixels.
template <int SHIFT, int BITS>
SW_AVX512_INLINE __m512i bilinear_sum16(__m512i top, __m512i bottom, __m512i wx, __m512i wy) {
    const __m512i m = _mm512_set1_epi16((1 << BITS) - 1);
    const __m512i t = _mm512_and_si512(_mm512_srli_epi16(top, SHIFT), m);
    const __m512i b = _mm512_and_si512(_mm512_srli_epi16(bottom, SHIFT), m);
    const __m512i rows =
        _mm512_or_si512(_mm512_madd_epi16(t, wx), _mm512_slli_epi32(_mm512_madd_epi16(b, wx), 16));
    return _mm512_madd_epi16(rows, wy);
}

// The weights across (or down) of sixteen pixels at distances d as the
// madds take them: 256 - d in the low half of each lane, d in the high.
SW_AVX512_INLINE __m512i pair_weights16(__m512i d) {
    return _mm512_or_si512(_mm512_sub_epi32(_mm512_set1_epi32(256), d), _mm512_slli_epi32(d, 16));
}

// The mixed colour of sixteen pixels from their channels' sums (each below
// 32 << 16, the channel in the high half): each shifted into place and
// masked free of the bits below is or-ed in by one ternary op (a | (b & c)).
SW_AVX512_INLINE __m512i channels16(__m512i r, __m512i g, __m512i b) {
    __m512i out = _mm512_srli_epi32(r, 16);
    out =
        _mm512_ternarylogic_epi32(out, _mm512_srli_epi32(g, 11), _mm512_set1_epi32(31 << 5), 0xF8);
    return _mm512_ternarylogic_epi32(out, _mm512_srli_epi32(b, 6), _mm512_set1_epi32(31 << 10),
                                     0xF8);
}

// A bit-15 sum as bit 15 of the mixed colour: half the weight or more.
SW_AVX512_INLINE __m512i with_bit15(__m512i out, __m512i mask) {
    return _mm512_mask_or_epi32(out, _mm512_cmpgt_epi32_mask(mask, _mm512_set1_epi32(32767)), out,
                                _mm512_set1_epi32(0x8000));
}

// channels16 with bit 15 where the weights of the texels with it (in top
// and bottom) make half or more.
SW_AVX512_INLINE __m512i mixed16(__m512i r, __m512i g, __m512i b, __m512i top, __m512i bottom,
                                 __m512i wx, __m512i wy) {
    const __m512i out = channels16(r, g, b);
    // Many textures have no texel with bit 15: their weights need no sum.
    const __m512i bit15 = _mm512_set1_epi32(static_cast<int>(0x80008000u));
    if (_mm512_test_epi32_mask(_mm512_or_si512(top, bottom), bit15) == 0) return out;
    return with_bit15(out, bilinear_sum16<15, 1>(top, bottom, wx, wy));
}

// bilinear_mix8 on sixteen pixels whose texels come in pairs: c00 in the
// low half of top's lane and c10 in the high half, c01 and c11 in bottom's.
SW_AVX512_INLINE __m512i bilinear_mix16(__m512i top, __m512i bottom, __m512i dx, __m512i dy) {
    const __m512i wx = pair_weights16(dx), wy = pair_weights16(dy);
    return mixed16(bilinear_sum16<0, 5>(top, bottom, wx, wy),
                   bilinear_sum16<5, 5>(top, bottom, wx, wy),
                   bilinear_sum16<10, 5>(top, bottom, wx, wy), top, bottom, wx, wy);
}

// bilinear_mix16 where dy is the same in every lane (rows made from one v):
// each texel column mixed down first, all thirty-two at once in 16-bit
// lanes with the two weights down alike for every lane, then across by one
// madd. The sums are the same: (256 - dx) * V0 + dx * V1 with V the column's
// (256 - dy) * top + dy * bottom adds up the same four products.
SW_AVX512_INLINE __m512i bilinear_mix16_down(__m512i top, __m512i bottom, __m512i dx, __m512i dy) {
    const __m512i wx = pair_weights16(dx), wy = pair_weights16(dy);
    // The weights down in every 16-bit lane; times 64 for the blue channel,
    // whose 5 bits stay in place: the high half of (b << 10) * (w << 6) is b * w.
    const __m512i down = _mm512_or_si512(dy, _mm512_slli_epi32(dy, 16));
    const __m512i up = _mm512_sub_epi16(_mm512_set1_epi16(256), down);
    const __m512i m31 = _mm512_set1_epi16(31), blue = _mm512_set1_epi16(31 << 10);
    const __m512i vr = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(top, m31), up),
                                        _mm512_mullo_epi16(_mm512_and_si512(bottom, m31), down));
    const __m512i vg = _mm512_add_epi16(
        _mm512_mullo_epi16(_mm512_and_si512(_mm512_srli_epi16(top, 5), m31), up),
        _mm512_mullo_epi16(_mm512_and_si512(_mm512_srli_epi16(bottom, 5), m31), down));
    const __m512i vb = _mm512_add_epi16(
        _mm512_mulhi_epu16(_mm512_and_si512(top, blue), _mm512_slli_epi16(up, 6)),
        _mm512_mulhi_epu16(_mm512_and_si512(bottom, blue), _mm512_slli_epi16(down, 6)));
    return mixed16(_mm512_madd_epi16(vr, wx), _mm512_madd_epi16(vg, wx), _mm512_madd_epi16(vb, wx),
                   top, bottom, wx, wy);
}

// The 15-bit texels at VRAM offsets a and b of sixteen pixels as pairs, a's
// in the low half of each lane and b's in the high half. Where they lie
// among thirty-two neighbouring values (the texels of a row close together,
// the usual case), one load and a word permute fetch them; the few that lie
// elsewhere (the neighbour across the page at a row's end) are read one by
// one, and where many do, all are gathered.
// The pairs of the lanes far in texel_pairs16, one by one into near; kept
// out of line so that the usual road keeps its values in registers.
[[gnu::noinline, gnu::cold]] SW_AVX512 __m512i far_pairs16(const uint16_t* vram, __m512i near,
                                                           __mmask16 far, __m512i a, __m512i b) {
    alignas(64) uint32_t oa[16], ob[16];
    _mm512_store_si512(oa, a), _mm512_store_si512(ob, b);
    for (unsigned k = far; k != 0; k &= k - 1) {
        const int lane = __builtin_ctz(k);
        near = _mm512_mask_set1_epi32(
            near, __mmask16(1u << lane),
            static_cast<int>(vram[oa[lane]] | static_cast<uint32_t>(vram[ob[lane]]) << 16));
    }
    return near;
}

// Where the texels at offsets a and b lie against the 32 texels from the
// lowest of them: the pair indices into that window, its start, and the
// lanes that fall outside it.
struct PairWindow {
    __m512i index;
    uint32_t at;
    __mmask16 far;
};

SW_AVX512_INLINE PairWindow pair_window(__m512i a, __m512i b) {
    const __m512i low = _mm512_min_epu32(a, b);
    // The lowest offset is at one end when the row runs either way.
    const __m512i first = _mm512_min_epu32(_mm512_permutexvar_epi32(_mm512_setzero_si512(), low),
                                           _mm512_permutexvar_epi32(_mm512_set1_epi32(15), low));
    const __m512i ia = _mm512_sub_epi32(a, first), ib = _mm512_sub_epi32(b, first);
    return {_mm512_or_si512(ia, _mm512_slli_epi32(ib, 16)),
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(first))),
            _mm512_test_epi32_mask(_mm512_or_si512(ia, ib), _mm512_set1_epi32(~31))};
}

// A window that one load covers, all but two lanes at most.
constexpr uint32_t kLastWindow = SW_VRAM_WIDTH * SW_VRAM_HEIGHT - 32;
SW_AVX512_INLINE bool window_serves(const PairWindow& w, uint32_t at) {
    return at <= kLastWindow && __builtin_popcount(w.far) <= 2;
}

// The pairs of a window loaded from `at`; a and b give the far lanes.
SW_AVX512_INLINE __m512i window_pairs16(const uint16_t* vram, const PairWindow& w, uint32_t at,
                                        __m512i a, __m512i b) {
    const __m512i near = _mm512_permutexvar_epi16(w.index, _mm512_loadu_si512(vram + at));
    return w.far == 0 ? near : far_pairs16(vram, near, w.far, a, b);
}

SW_AVX512_INLINE __m512i texel_pairs16(const uint16_t* vram, __m512i a, __m512i b) {
    const PairWindow w = pair_window(a, b);
    if (window_serves(w, w.at)) return window_pairs16(vram, w, w.at, a, b);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    return _mm512_or_si512(_mm512_and_si512(vram_values16(vram, a), low16),
                           _mm512_slli_epi32(vram_values16(vram, b), 16));
}

// texel_pairs16 for the texels at offsets a and b (top) and those delta
// further on (bottom), as the two rows of a sample whose texel rows are the
// same in every lane: one window serves both loads.
SW_AVX512_INLINE void texel_row_pairs16(const uint16_t* vram, __m512i a, __m512i b, int32_t delta,
                                        __m512i* top, __m512i* bottom) {
    const PairWindow w = pair_window(a, b);
    const uint32_t below = w.at + static_cast<uint32_t>(delta);
    const __m512i d = _mm512_set1_epi32(delta);
    const __m512i a2 = _mm512_add_epi32(a, d), b2 = _mm512_add_epi32(b, d);
    if (window_serves(w, w.at) && window_serves(w, below)) {
        *top = window_pairs16(vram, w, w.at, a, b);
        *bottom = window_pairs16(vram, w, below, a2, b2);
        return;
    }
    *top = texel_pairs16(vram, a, b);
    *bottom = texel_pairs16(vram, a2, b2);
}

// The taken-in CLUT entries of thirty-two indices in 16-bit lanes.
template <int DEPTH>
SW_AVX512_INLINE __m512i clut_words32(const Clut16<DEPTH, true>& clut, __m512i index) {
    if constexpr (DEPTH == 0) {
        return _mm512_permutexvar_epi16(index, clut.words[0]);
    } else {
        // As clut_lookup_avx512 picks them: 64 entries per permute.
        const __m512i* t = clut.words;
        const __mmask32 hi6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
        const __m512i a = _mm512_mask_blend_epi16(hi6, _mm512_permutex2var_epi16(t[0], index, t[1]),
                                                  _mm512_permutex2var_epi16(t[2], index, t[3]));
        const __m512i b = _mm512_mask_blend_epi16(hi6, _mm512_permutex2var_epi16(t[4], index, t[5]),
                                                  _mm512_permutex2var_epi16(t[6], index, t[7]));
        return _mm512_mask_blend_epi16(_mm512_test_epi16_mask(index, _mm512_set1_epi16(128)), a, b);
    }
}

// The CLUT texels of VRAM values paired as texel_pairs16 pairs them (index
// shifts sa and sb): each one's index shifted out in its own half, then
// both entries in one lookup; and the same from the offsets a and b.
template <int DEPTH>
SW_AVX512_INLINE __m512i clut_of_pairs16(const Clut16<DEPTH, true>& clut, __m512i values,
                                         __m512i sa, __m512i sb) {
    const __m512i index =
        _mm512_and_si512(_mm512_srlv_epi16(values, _mm512_or_si512(sa, _mm512_slli_epi32(sb, 16))),
                         _mm512_set1_epi16(DEPTH == 1 ? 255 : 15));
    return clut_words32<DEPTH>(clut, index);
}

template <int DEPTH>
SW_AVX512_INLINE __m512i clut_pairs16(const uint16_t* vram, const Clut16<DEPTH, true>& clut,
                                      __m512i a, __m512i b, __m512i sa, __m512i sb) {
    return clut_of_pairs16<DEPTH>(clut, texel_pairs16(vram, a, b), sa, sb);
}

// The slow lanes of a bilinear_mix16 result mixed one pixel at a time.
[[gnu::noinline, gnu::cold]] SW_AVX512 __m512i slow_mix16(__m512i mixed, __m512i top,
                                                          __m512i bottom, __m512i dx, __m512i dy,
                                                          uint32_t slow) {
    alignas(64) uint32_t t[16], b[16], out[16];
    alignas(64) int32_t x[16], y[16];
    _mm512_store_si512(t, top), _mm512_store_si512(b, bottom);
    _mm512_store_si512(x, dx), _mm512_store_si512(y, dy), _mm512_store_si512(out, mixed);
    for (int k = 0; k < 16; ++k)
        if (slow & (3u << (2 * k)))
            out[k] = texel_bilinear_mix(
                static_cast<uint16_t>(t[k]), static_cast<uint16_t>(t[k] >> 16),
                static_cast<uint16_t>(b[k]), static_cast<uint16_t>(b[k] >> 16), x[k], y[k]);
    return _mm512_load_si512(out);
}

// A row made from one v, its texel columns mixed down once: for each cell
// c0 + e its pixels can sample (its column wrapped to the page, then
// clamped or through the window, as the fetch takes it), each channel's
// and bit 15's (256 - dy) * top + dy * bottom in a 16-bit word, so that a
// pixel mixes only across, from two words of each. The four products of a
// pixel's sum are the same, only added up in another order. Laid out by
// cell, a pixel's two columns stay neighbours where they wrap or clamp.
// The words past the last cell are room for a window's load.
struct DownMixed16 {
    alignas(64) uint16_t sum[4][kMixedCells + 32];
    int32_t c0;
    bool bit15;  // some column has a texel with bit 15
};

// The mixed-down words of sixteen pixels' cells a and b (from t.c0) as
// pairs, a's in the low half of each lane, through w as pair_window has it.
SW_AVX512_INLINE __m512i cell_pairs16(const uint16_t* sums, const PairWindow& w, __m512i a,
                                      __m512i b) {
    const __m512i near = _mm512_permutexvar_epi16(w.index, _mm512_loadu_si512(sums + w.at));
    if (w.far == 0) return near;
    if (__builtin_popcount(w.far) <= 2) return far_pairs16(sums, near, w.far, a, b);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    return _mm512_or_si512(_mm512_and_si512(_mm512_i32gather_epi32(a, sums, 2), low16),
                           _mm512_slli_epi32(_mm512_i32gather_epi32(b, sums, 2), 16));
}

// The filtered texels of sixteen pixels at cells a and b (from t.c0) of
// t, the distances across dx; none of t's texels is transparent.
SW_AVX512_INLINE __m512i mixed_across16(const DownMixed16& t, __m512i a, __m512i b, __m512i dx) {
    const PairWindow w = pair_window(a, b);
    const __m512i wx = pair_weights16(dx);
    const __m512i out = channels16(_mm512_madd_epi16(cell_pairs16(t.sum[0], w, a, b), wx),
                                   _mm512_madd_epi16(cell_pairs16(t.sum[1], w, a, b), wx),
                                   _mm512_madd_epi16(cell_pairs16(t.sum[2], w, a, b), wx));
    if (!t.bit15) return out;
    return with_bit15(out, _mm512_madd_epi16(cell_pairs16(t.sum[3], w, a, b), wx));
}

// tex_bilinear8 sixteen pixels at a time: what a primitive's rows share,
// broadcast once, and the texels of sixteen lanes.
template <int DEPTH, bool LOOKUP>
struct Bilinear16 {
    Clut16<DEPTH, LOOKUP> entries;
    Window16 win;
    const uint16_t* vram;
    int32_t base_x;
    bool clamp;
    int lim_lo, lim_hi;  // the clamp's columns
    __m512i lo_u, lo_v, hi_u, hi_v;
    __m512 o16;
    SW_AVX512 Bilinear16(const TexSampler& s, const ClutSampler* clut, float o)
        : entries(s, clut),
          win(window16(s)),
          vram(s.vram),
          base_x(s.base_x),
          clamp(g_tw_mask_x == 0 && g_tw_mask_y == 0),
          lim_lo(g_uv_lim[0]),
          lim_hi(g_uv_lim[2]),
          lo_u(_mm512_set1_epi32(g_uv_lim[0])),
          lo_v(_mm512_set1_epi32(g_uv_lim[1])),
          hi_u(_mm512_set1_epi32(g_uv_lim[2])),
          hi_v(_mm512_set1_epi32(g_uv_lim[3])),
          o16(_mm512_set1_ps(o)) {}
    // One axis of sixteen samples: the texel columns at fu (before the
    // offset), with their index shifts below 15 bits, and the distances
    // across; or the texel rows at fv and the distances down. A sprite's
    // columns and a row's texel rows serve more than one call.
    struct Columns {
        __m512i a, b, shift_a, shift_b, dx;
    };
    struct Rows {
        __m512i a, b, dy;
    };
    SW_AVX512 __attribute__((always_inline)) Columns columns(__m512 fu) const {
        Columns c;
        __m512i ua, ub;
        bilinear_axis16(_mm512_add_ps(fu, o16), clamp, lo_u, hi_u, &ua, &ub, &c.dx);
        c.a = tex_col16<DEPTH>(win, ua, &c.shift_a);
        c.b = tex_col16<DEPTH>(win, ub, &c.shift_b);
        return c;
    }
    SW_AVX512 __attribute__((always_inline)) Rows rows(__m512 fv) const {
        Rows r;
        __m512i va, vb;
        bilinear_axis16(_mm512_add_ps(fv, o16), clamp, lo_v, hi_v, &va, &vb, &r.dy);
        r.a = tex_row16(win, va), r.b = tex_row16(win, vb);
        return r;
    }
    // Whether a page row's texels lie side by side in VRAM, unwrapped,
    // through no window and with thirty-one columns' room after (a run
    // from the last column reads past it), their CLUT taken in: thirty-two
    // of them are then one load away.
    SW_AVX512 bool plain_columns() const {
        constexpr int kWords = DEPTH == 2 ? 288 : DEPTH == 1 ? 144 : 80;
        return (DEPTH == 2 || LOOKUP) && g_tw_mask_x == 0 && base_x + kWords <= SW_VRAM_WIDTH;
    }
    // The thirty-two texels u .. u + 31 of a page row (VRAM offset of its
    // first column at; those past the page's end are another page's) in
    // 16-bit lanes, where plain_columns().
    SW_AVX512 __attribute__((always_inline)) __m512i texels32(int32_t at, int u) const {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(vram + at);
        if constexpr (DEPTH == 2) {
            return _mm512_loadu_si512(vram + at + u);
        } else if constexpr (LOOKUP && DEPTH == 1) {
            return clut_words32<1>(entries, _mm512_cvtepu8_epi16(_mm256_loadu_si256(
                                                reinterpret_cast<const __m256i*>(bytes + u))));
        } else if constexpr (LOOKUP) {
            // Texel u is nibble u & 1 of byte u / 2.
            const __m512i words = _mm512_cvtepu8_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + u / 2)));
            const __m512i lane =
                _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
            const __m512i nibble =
                _mm512_add_epi16(lane, _mm512_set1_epi16(static_cast<int16_t>(u & 1)));
            const __m512i index = _mm512_and_si512(
                _mm512_srlv_epi16(
                    _mm512_permutexvar_epi16(_mm512_srli_epi16(nibble, 1), words),
                    _mm512_slli_epi16(_mm512_and_si512(nibble, _mm512_set1_epi16(1)), 2)),
                _mm512_set1_epi16(15));
            return clut_words32<0>(entries, index);
        } else {
            (void)bytes, (void)u;
            return _mm512_setzero_si512();
        }
    }
    // The column of cell c as the fetch takes it (the window left to
    // tex_col16, where a column through it stays as it is).
    int column(int c) const {
        c &= 255;
        return clamp ? texel_clamp(c, lim_lo, lim_hi) : c;
    }
    // The texel pairs (top in the low half) of sixteen cells c, any way
    // they lie.
    SW_AVX512 __attribute__((always_inline)) __m512i cell_texels16(const Rows& r, __m512i c) const {
        __m512i u = _mm512_and_si512(c, _mm512_set1_epi32(255));
        if (clamp)
            u = _mm512_mask_mov_epi32(_mm512_min_epi32(u, hi_u), _mm512_cmpgt_epi32_mask(lo_u, u),
                                      lo_u);
        __m512i shift;
        const __m512i col = tex_col16<DEPTH>(win, u, &shift);
        return _mm512_or_si512(
            texels16(vram, entries, _mm512_add_epi32(r.a, col), shift),
            _mm512_slli_epi32(texels16(vram, entries, _mm512_add_epi32(r.b, col), shift), 16));
    }
    // Mixes the cells c0..c1 of texel rows r down into t, thirty-two at a
    // time: where their columns run side by side, both rows' texels in
    // pairs, each channel's sums of sixteen pairs packed back into cell
    // order; else sixteen pairs at a time. False where a texel there is
    // transparent, which takes the one-pixel mix.
    SW_AVX512 bool mix_down(const Rows& r, int c0, int c1, DownMixed16& t) const {
        const __m512i wy = pair_weights16(r.dy);
        const __m512i m = _mm512_set1_epi32(0x001F001F);
        const bool plain = plain_columns();
        const int32_t top_at = _mm_cvtsi128_si32(_mm512_castsi512_si128(r.a)) + base_x;
        const int32_t bottom_at = _mm_cvtsi128_si32(_mm512_castsi512_si128(r.b)) + base_x;
        const int count = c1 - c0 + 1;
        __m512i any = _mm512_setzero_si512();
        t.c0 = c0;
        for (int e = 0; e < count;) {
            const int c = c0 + e, u = c & 255;
            int len = count - e < 32 ? count - e : 32;
            // A run of columns side by side ends where they wrap or meet
            // the clamp, and so does a run of clamped cells.
            const bool clamped = clamp && (u < lim_lo || u > lim_hi);
            const int edge = clamped ? (u < lim_lo ? lim_lo - u : 256 - u)
                                     : (clamp && lim_hi < 255 ? lim_hi - u + 1 : 256 - u);
            if (plain && edge < len) len = edge;
            if (plain) {
                const __mmask32 in = len >= 32 ? ~__mmask32{0} : (__mmask32{1} << len) - 1;
                __m512i top, bottom;
                if (clamped) {
                    // Every cell of the run takes the clamp's column.
                    const int col = u < lim_lo ? lim_lo : lim_hi;
                    const __m512i first = _mm512_setzero_si512();
                    top = _mm512_permutexvar_epi16(first, texels32(top_at, col));
                    bottom = _mm512_permutexvar_epi16(first, texels32(bottom_at, col));
                } else {
                    top = texels32(top_at, u), bottom = texels32(bottom_at, u);
                }
                if ((_mm512_mask_testn_epi16_mask(in, top, top) |
                     _mm512_mask_testn_epi16_mask(in, bottom, bottom)) != 0)
                    return false;
                any =
                    _mm512_or_si512(any, _mm512_maskz_mov_epi16(in, _mm512_or_si512(top, bottom)));
                const __m512i pl = _mm512_unpacklo_epi16(top, bottom);
                const __m512i ph = _mm512_unpackhi_epi16(top, bottom);
                for (int k = 0; k < 4; ++k) {
                    __m512i cl = _mm512_srli_epi16(pl, 5 * k), ch = _mm512_srli_epi16(ph, 5 * k);
                    if (k < 3) cl = _mm512_and_si512(cl, m), ch = _mm512_and_si512(ch, m);
                    _mm512_mask_storeu_epi16(
                        t.sum[k] + e, in,
                        _mm512_packus_epi32(_mm512_madd_epi16(cl, wy), _mm512_madd_epi16(ch, wy)));
                }
                e += len;
                continue;
            }
            if (len > 16) len = 16;
            const __mmask16 lanes = static_cast<__mmask16>((1u << len) - 1);
            const __m512i cells = _mm512_add_epi32(
                _mm512_set1_epi32(c),
                _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
            const __m512i pair = cell_texels16(r, cells);
            if ((_mm512_mask_testn_epi32_mask(lanes, pair, _mm512_set1_epi32(0xFFFF)) |
                 _mm512_mask_testn_epi32_mask(lanes, pair, _mm512_set1_epi32(~0xFFFF))) != 0)
                return false;
            any = _mm512_mask_or_epi32(any, lanes, any, pair);
            const __m512i ch[4] = {
                _mm512_and_si512(pair, m), _mm512_and_si512(_mm512_srli_epi16(pair, 5), m),
                _mm512_and_si512(_mm512_srli_epi16(pair, 10), m), _mm512_srli_epi16(pair, 15)};
            for (int k = 0; k < 4; ++k)
                _mm512_mask_cvtepi32_storeu_epi16(t.sum[k] + e, lanes,
                                                  _mm512_madd_epi16(ch[k], wy));
            e += len;
        }
        t.bit15 = _mm512_test_epi16_mask(any, _mm512_set1_epi16(static_cast<int16_t>(0x8000))) != 0;
        return true;
    }
    // The filtered texels at fu (before the offset) along a row whose
    // cells are mixed down in t, each in the low half of its lane. Within
    // the reach sampled_cells checks, the cell is the rounding down and
    // the fraction needs no lower clamp.
    SW_AVX512 __attribute__((always_inline)) __m512i across(const DownMixed16& t, __m512 fu) const {
        const __m512 f = _mm512_add_ps(fu, o16);
        const __m512i cell = _mm512_cvt_roundps_epi32(f, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512i frac = _mm512_min_epi32(
            _mm512_cvttps_epi32(
                _mm512_mul_ps(_mm512_sub_ps(f, _mm512_cvtepi32_ps(cell)), _mm512_set1_ps(256.0f))),
            _mm512_set1_epi32(255));
        const __m512i one = _mm512_set1_epi32(1), k128 = _mm512_set1_epi32(128);
        const __m512i a = _mm512_sub_epi32(cell, _mm512_set1_epi32(t.c0));
        const __m512i b = _mm512_mask_sub_epi32(_mm512_add_epi32(a, one),
                                                _mm512_cmpgt_epi32_mask(k128, frac), a, one);
        return mixed_across16(t, a, b, _mm512_abs_epi32(_mm512_sub_epi32(frac, k128)));
    }
    // The filtered texels at fu and fv (before the offset), each in the low
    // half of its lane; the first count lanes (all from 16) exactly, the
    // rest (never stored) without the one-pixel mix.
    SW_AVX512 __attribute__((always_inline)) __m512i operator()(__m512 fu, __m512 fv,
                                                                int count) const {
        return (*this)(columns(fu), rows(fv), count);
    }
    // The same for rows made from one v, the same in every lane.
    SW_AVX512 __attribute__((always_inline)) __m512i along_row(const Columns& c, const Rows& r,
                                                               int count) const {
        return this->template operator()<true>(c, r, count);
    }
    // The same from the columns and rows; UNIFORM where the rows are the
    // same in every lane (made from one v), which lets the two rows' texels
    // share their indices.
    template <bool UNIFORM = false>
    SW_AVX512 __attribute__((always_inline)) __m512i operator()(const Columns& c, const Rows& r,
                                                                int count) const {
        const __m512i shift_a = c.shift_a, shift_b = c.shift_b, dx = c.dx, dy = r.dy;
        const __m512i off00 = _mm512_add_epi32(r.a, c.a), off10 = _mm512_add_epi32(r.a, c.b);
        const __m512i off01 = _mm512_add_epi32(r.b, c.a), off11 = _mm512_add_epi32(r.b, c.b);
        __m512i top, bottom;
        if constexpr (UNIFORM && (DEPTH == 2 || LOOKUP)) {
            const int32_t delta = _mm_cvtsi128_si32(_mm512_castsi512_si128(r.b)) -
                                  _mm_cvtsi128_si32(_mm512_castsi512_si128(r.a));
            texel_row_pairs16(vram, off00, off10, delta, &top, &bottom);
            if constexpr (DEPTH != 2) {
                top = clut_of_pairs16<DEPTH>(entries, top, shift_a, shift_b);
                bottom = clut_of_pairs16<DEPTH>(entries, bottom, shift_a, shift_b);
            }
        } else if constexpr (DEPTH == 2) {
            (void)shift_a, (void)shift_b;
            top = texel_pairs16(vram, off00, off10), bottom = texel_pairs16(vram, off01, off11);
        } else if constexpr (LOOKUP) {
            top = clut_pairs16<DEPTH>(vram, entries, off00, off10, shift_a, shift_b);
            bottom = clut_pairs16<DEPTH>(vram, entries, off01, off11, shift_a, shift_b);
        } else {
            top = _mm512_or_si512(texels16(vram, entries, off00, shift_a),
                                  _mm512_slli_epi32(texels16(vram, entries, off10, shift_b), 16));
            bottom =
                _mm512_or_si512(texels16(vram, entries, off01, shift_a),
                                _mm512_slli_epi32(texels16(vram, entries, off11, shift_b), 16));
        }
        const __m512i mixed = UNIFORM ? bilinear_mix16_down(top, bottom, dx, dy)
                                      : bilinear_mix16(top, bottom, dx, dy);
        // A missing texel takes the one-pixel mix, which divides: two bits
        // per pixel, one per texel of the pair.
        const __m512i least = _mm512_min_epu16(top, bottom);
        const uint32_t slow =
            _mm512_testn_epi16_mask(least, least) & (count >= 16 ? ~0u : (1u << (2 * count)) - 1);
        return slow == 0 ? mixed : slow_mix16(mixed, top, bottom, dx, dy, slow);
    }
};

}  // namespace
