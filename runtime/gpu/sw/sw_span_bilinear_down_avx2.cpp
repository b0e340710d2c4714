// The filtered row of one v with AVX2: the row's cells read once, sixteen
// at a time, each cell's texel column mixed down into a word per channel;
// then eight pixels at a time, each pixel's two cells' words picked by
// permutes and weighed across.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "runtime/gpu/sw/sw_span_avx2.h"

#define SW_AVX2_INLINE SW_AVX2 __attribute__((always_inline)) inline
#define SW_AVX2_INLINE_LAMBDA SW_AVX2 __attribute__((always_inline))

namespace {

// Room for the cells and for a group's picks, which read seventeen words
// from its first cell.
constexpr int kCellRoom = kMixedCells + 32;

// The texels of cells u .. u + 15 of VRAM row `row`, where their columns
// lie side by side in the page, unwrapped (u even below 15 bits), the CLUT
// entries through clut.
template <int DEPTH>
SW_AVX2_INLINE __m256i plain_texels16(const TexSampler& s, const ClutSampler* clut,
                                      const uint16_t* row, int u) {
    const uint16_t* page = row + s.base_x;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(page);
    if constexpr (DEPTH == 2) {
        (void)clut, (void)bytes;
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(page + u));
    } else if constexpr (DEPTH == 0) {
        // Sixteen indices, one a byte, then each entry's two bytes by a shuffle.
        const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + u / 2));
        const __m128i m15 = _mm_set1_epi8(15);
        const __m128i index =
            _mm_unpacklo_epi8(_mm_and_si128(q, m15), _mm_and_si128(_mm_srli_epi16(q, 4), m15));
        const __m128i lo =
            _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(clut->lo)), index);
        const __m128i hi =
            _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(clut->hi)), index);
        return _mm256_set_m128i(_mm_unpackhi_epi8(lo, hi), _mm_unpacklo_epi8(lo, hi));
    } else {
        // Entry by entry: gathers measured slower.
        const uint16_t* entries = clut->entries;
        const auto eight = [&](const uint8_t* at) {
            __m128i out = _mm_cvtsi32_si128(entries[at[0]]);
            out = _mm_insert_epi16(out, entries[at[1]], 1);
            out = _mm_insert_epi16(out, entries[at[2]], 2);
            out = _mm_insert_epi16(out, entries[at[3]], 3);
            out = _mm_insert_epi16(out, entries[at[4]], 4);
            out = _mm_insert_epi16(out, entries[at[5]], 5);
            out = _mm_insert_epi16(out, entries[at[6]], 6);
            return _mm_insert_epi16(out, entries[at[7]], 7);
        };
        return _mm256_set_m128i(eight(bytes + u + 8), eight(bytes + u));
    }
}

// one_v_cells where the page's columns are plain (unwrapped, the CLUT from
// clut): each texel read straight from its row, the CLUT's entries from
// clut. u_lo and u_hi are the clamp's limits, 0 and 255 without it.
template <int DEPTH>
SW_AVX2_INLINE unsigned plain_edge_cells(const TexSampler& s, const ClutSampler* clut,
                                         const OneVRows& rows, int c0, int u_lo, int u_hi, int from,
                                         int to, uint16_t* top, uint16_t* bottom, unsigned* high) {
    const uint16_t* t_row = rows.top + s.base_x;
    const uint16_t* b_row = rows.bottom + s.base_x;
    const auto texel = [&](const uint16_t* row, int u) SW_AVX2_INLINE_LAMBDA -> uint16_t {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
        if constexpr (DEPTH == 2) {
            (void)bytes;
            return row[u];
        } else if constexpr (DEPTH == 1) {
            return clut->entries[bytes[u]];
        } else {
            const int index = (bytes[u >> 1] >> ((u & 1) * 4)) & 15;
            return static_cast<uint16_t>(clut->lo[index] | clut->hi[index] << 8);
        }
    };
    unsigned missing = 0, bits = 0;
    for (int k = from; k < to; ++k) {
        const int uk = texel_clamp((c0 + k) & 255, u_lo, u_hi);
        const uint16_t t = texel(t_row, uk), b = texel(b_row, uk);
        top[k] = t, bottom[k] = b;
        missing |= t == 0 || b == 0;
        bits |= t | b;
    }
    *high |= bits;
    return missing;
}

// The words (c, c + 1) of cells for eight pixels whose first cells c are
// d words from `from` (0-15): the even ones from the row read at `from`,
// the odd ones from the row read a word later.
SW_AVX2_INLINE __m256i cell_pairs8(const uint16_t* from, __m256i half, __m256 odd) {
    const __m256i even_row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i odd_row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even_row, half)),
                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd_row, half)), odd));
}

// Each of sixteen cells' channels weighed down, (256 - dy) * top +
// dy * bottom in a word, into the rows of w (r, g, b, bit 15, kCellRoom
// words apart) from cell `at`: the channels FIRST .. LAST.
template <int FIRST, int LAST>
SW_AVX2_INLINE void mix_down16(uint16_t* w, int at, __m256i t, __m256i b, __m256i up,
                               __m256i down) {
    const __m256i m31 = _mm256_set1_epi16(31);
    for (int k = FIRST; k <= LAST; ++k) {
        __m256i ct = _mm256_srli_epi16(t, 5 * k), cb = _mm256_srli_epi16(b, 5 * k);
        if (k < 3) ct = _mm256_and_si256(ct, m31), cb = _mm256_and_si256(cb, m31);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(w + k * kCellRoom + at),
            _mm256_add_epi16(_mm256_mullo_epi16(ct, up), _mm256_mullo_epi16(cb, down)));
    }
}

// mix_down16 of cells from .. to - 1 (and up to fifteen past them) from
// their texels in top and bottom.
template <int FIRST, int LAST>
SW_AVX2_INLINE void mix_down_rows(uint16_t* w, const uint16_t* top, const uint16_t* bottom,
                                  int from, int to, __m256i up, __m256i down) {
    for (int e = from; e < to; e += 16)
        mix_down16<FIRST, LAST>(w, e, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + e)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + e)),
                                up, down);
}

// The cache's row for VRAM row `key`, its cells from..to - 1 (in the page,
// side by side) decoded up to the first block that holds a transparent
// texel, where the row will give up: taken over from the row not `keep`
// where neither holds it. Returns the end of the cells decoded.
template <int DEPTH>
SW_AVX2_INLINE int cached_row(OneVRowCache* cache, const TexSampler& s, const ClutSampler* clut,
                              const uint16_t* key, const uint16_t* keep, int from, int to,
                              const uint16_t** texels) {
    OneVRowCache::Row* r = &cache->rows[0];
    if (r->key != key) {
        r = &cache->rows[1];
        if (r->key != key) {
            if (r->key == keep) r = &cache->rows[0];
            r->key = key, r->blocks = 0, r->zeros = 0;
        }
    }
    const int b0 = from >> 4, b1 = (to - 1) >> 4;
    uint32_t need = ((2u << b1) - 1) & ~((1u << b0) - 1);
    // Up to the first block known to hold a 0.
    if (const uint32_t gone = r->zeros & need; gone != 0) need &= ((gone & -gone) << 1) - 1;
    for (uint32_t missing = need & ~r->blocks; missing != 0; missing &= missing - 1) {
        const int b = __builtin_ctz(missing);
        const __m256i t = plain_texels16<DEPTH>(s, clut, key, 16 * b);
        _mm256_store_si256(reinterpret_cast<__m256i*>(r->texels + 16 * b), t);
        const __m256i zero = _mm256_cmpeq_epi16(t, _mm256_setzero_si256());
        if (!_mm256_testz_si256(zero, zero)) {
            r->zeros |= 1u << b;
            need &= (2u << b) - 1;
            break;
        }
    }
    r->blocks |= need;
    *texels = r->texels;
    return 16 * (32 - __builtin_clz(need));
}

// The u of a row's samples, a group of eight at a time: read from the
// coordinate stage's.
struct ReadSamples {
    const float* at;
    SW_AVX2_INLINE __m256 operator()() {
        const __m256 fu = _mm256_loadu_ps(at);
        at += 8;
        return fu;
    }
};

// Worked out as the coordinate stage does, ul + du * k / width for pixel
// k of the row (k: the group's eight, counted from the row's left end),
// k kept as a float: exact, as its conversion is, below 2^24.
constexpr int64_t kExactOffsets = int64_t{1} << 24;
struct WorkedSamples {
    __m256 k, w, ul, du;
    SW_AVX2_INLINE __m256 operator()() {
        const __m256 f = _mm256_div_ps(k, w);
        k = _mm256_add_ps(k, _mm256_set1_ps(8.0f));
        return _mm256_add_ps(ul, _mm256_mul_ps(du, f));
    }
};

// Each pixel's texel from the row's mixed-down cells (from cell c0), eight
// pixels at a time; EXACT where fractions_exact holds, BIT15 where some
// texel has bit 15. False where a group's cells spread past sixteen. One
// copy serves every depth: inlined, it measured no quicker.
template <bool EXACT, bool BIT15, class Samples>
SW_AVX2 __attribute__((noinline)) bool pick_texels(const uint16_t* mixed, int c0, SpanTexCoords* tc,
                                                   int n, float o, const Samples& samples,
                                                   float fu_first, float fu_last) {
    Samples next_fu = samples;
    const __m256i zero = _mm256_setzero_si256();
    const __m256 o8 = _mm256_set1_ps(o), k256 = _mm256_set1_ps(256.0f);
    // A sample at f sits between cells floor(f - 1/2) and the next, the
    // second weighed by the fraction of f - 1/2, in 1/256 texel: the cell
    // and distance texel_bilinear_depth takes, counted from the lower cell.
    const __m256i from_c0 = _mm256_set1_epi32(128 + 256 * c0);
    const __m256i m255 = _mm256_set1_epi32(255), w256 = _mm256_set1_epi32(256);
    const __m256i low_lane = _mm256_set1_epi32(fu_last < fu_first ? 7 : 0);
    // Each group's cells from its lowest: past 15 (or below 0, where the
    // samples do not grow or fall steadily) the picks miss.
    __m256i spread = zero;
    const auto group = [&](int i, __m256 fu) SW_AVX2_INLINE_LAMBDA {
        const __m256 f = _mm256_add_ps(fu, o8);
        __m256i g;
        if constexpr (EXACT) {
            g = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(f, k256)));
        } else {
            // The fraction as f - floor(f) rounds it (to 1 just below a
            // whole texel), at most 255.
            const __m256 whole = _mm256_floor_ps(f);
            const __m256i frac = _mm256_min_epi32(
                _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(f, whole), k256)), m255);
            g = _mm256_add_epi32(_mm256_slli_epi32(_mm256_cvttps_epi32(whole), 8), frac);
        }
        g = _mm256_sub_epi32(g, from_c0);
        const __m256i cell = _mm256_srai_epi32(g, 8);
        const __m256i across = _mm256_and_si256(g, m255);
        const __m256i wx =
            _mm256_or_si256(_mm256_sub_epi32(w256, across), _mm256_slli_epi32(across, 16));
        // The cells grow or fall steadily along the row: a group's first
        // (or last, where they fall) is its lowest.
        const __m256i low = _mm256_permutevar8x32_epi32(cell, low_lane);
        const __m256i d = _mm256_sub_epi32(cell, low);
        spread = _mm256_or_si256(spread, d);
        const int from = _mm256_cvtsi256_si32(low);
        const __m256i half = _mm256_srli_epi32(d, 1);
        const __m256 odd = _mm256_castsi256_ps(_mm256_slli_epi32(d, 31));
        const uint16_t* w = mixed + from;
        __m256i out = zero;
        for (int k = 0; k < 3; ++k) {
            const __m256i sums = _mm256_madd_epi16(cell_pairs8(w + k * kCellRoom, half, odd), wx);
            out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_srli_epi32(sums, 16), 5 * k));
        }
        if constexpr (BIT15) {
            const __m256i sums = _mm256_madd_epi16(cell_pairs8(w + 3 * kCellRoom, half, odd), wx);
            out = _mm256_or_si256(
                out, _mm256_and_si256(_mm256_cmpgt_epi32(sums, _mm256_set1_epi32(32767)),
                                      _mm256_set1_epi32(0x8000)));
        }
        // Lanes past n land in the chunk's room and are cleared by the caller.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(out, out), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tc->texel + i), _mm256_castsi256_si128(packed));
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) group(i, next_fu());
    if (i < n) {
        // The last group takes its last sample again in the lanes past n
        // (the chunk's room holds eight).
        const __m256i in =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        group(i, _mm256_blendv_ps(_mm256_set1_ps(fu_last), next_fu(), _mm256_castsi256_ps(in)));
    }
    return _mm256_testz_si256(spread, _mm256_set1_epi32(~15));
}

// The row of one v from its samples: u of each group of eight in turn from
// next_fu, the first and last pixel's u, and v.
template <int DEPTH, bool NEAR, class Samples>
SW_AVX2_INLINE bool down_row(const TexSampler& s, const ClutSampler* clut, const OneVTriangle& tri,
                             SpanTexCoords* tc, int n, float o, OneVRowCache* cache,
                             const Samples& samples, float fu_first, float fu_last, float fv) {
    int c0, c1;
    if (!mixed_down_cells<NEAR>(fu_first + o, fu_last + o, n, &c0, &c1)) return false;
    // Samples this far apart spread a group of eight over more than sixteen
    // cells, which the picks below cannot reach: known before a texel is read.
    if (7.0f * std::fabs(fu_last - fu_first) > 16.25f * static_cast<float>(n - 1)) return false;
    // 4-bit cells from an even one: each group's indices start a byte.
    if constexpr (DEPTH == 0) c0 &= ~1;
    const OneVRows rows = one_v_rows<NEAR>(s, fv + o);
    const int cells = c1 - c0 + 1;
    alignas(32) uint16_t top[kCellRoom], bottom[kCellRoom], mixed[4 * kCellRoom];
    const bool clamp = tri.clamp, plain = tri.plain;
    // Cells whose columns lie side by side in the page, unwrapped and inside
    // the clamp, are read sixteen at a time (the last run ending at the last
    // of them); the few at the ends one by one.
    const PlainCells run = plain_cells(plain, clamp, c0, cells, 16, DEPTH == 0 ? 2 : 1);
    const int plain_lo = run.lo, plain_hi = run.hi;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i up = _mm256_set1_epi16(static_cast<int16_t>(256 - rows.dy));
    const __m256i down = _mm256_set1_epi16(static_cast<int16_t>(rows.dy));
    // The few one by one first; given up on as soon as a texel of the row
    // is found transparent.
    unsigned high_bits = 0;
    if (plain) {
        const int u_lo = tri.u_lo, u_hi = tri.u_hi;
        if (plain_edge_cells<DEPTH>(s, clut, rows, c0, u_lo, u_hi, 0, plain_lo, top, bottom,
                                    &high_bits) != 0 ||
            plain_edge_cells<DEPTH>(s, clut, rows, c0, u_lo, u_hi, plain_hi, cells, top, bottom,
                                    &high_bits) != 0)
            return false;
    } else if (one_v_cells<DEPTH>(s, rows, c0, clamp, 0, plain_lo, top, bottom, &high_bits) != 0 ||
               one_v_cells<DEPTH>(s, rows, c0, clamp, plain_hi, cells, top, bottom, &high_bits) !=
                   0) {
        return false;
    }
    // Bit 15's words only where some texel has it, once all are read.
    __m256i high = zero;
    // 8-bit texels from the cache where there is one: their entries are
    // looked up one by one. The others measured as quick to read again.
    // Past the cells the cache decoded the row gives up.
    const uint16_t* kept_top = nullptr;
    const uint16_t* kept_bottom = nullptr;
    int kept_end = 0;
    if constexpr (DEPTH == 1) {
        if (cache != nullptr && plain_lo < plain_hi) {
            const int from = c0 + plain_lo, to = c0 + plain_hi;
            const int top_end =
                cached_row<DEPTH>(cache, s, clut, rows.top, rows.bottom, from, to, &kept_top);
            const int bottom_end =
                cached_row<DEPTH>(cache, s, clut, rows.bottom, rows.top, from, to, &kept_bottom);
            kept_end = std::min(top_end, bottom_end);
        }
    } else {
        (void)cache;
    }
    // Sixteen cells from at; false where the row gives up.
    const auto block = [&](int at) SW_AVX2_INLINE_LAMBDA -> bool {
        if (kept_top != nullptr && c0 + at + 16 > kept_end) return false;
        const __m256i t =
            kept_top != nullptr
                ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept_top + c0 + at))
                : plain_texels16<DEPTH>(s, clut, rows.top, c0 + at);
        const __m256i b =
            kept_bottom != nullptr
                ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept_bottom + c0 + at))
                : plain_texels16<DEPTH>(s, clut, rows.bottom, c0 + at);
        const __m256i gone = _mm256_cmpeq_epi16(_mm256_min_epu16(t, b), zero);
        if (!_mm256_testz_si256(gone, gone)) return false;
        high = _mm256_or_si256(high, _mm256_or_si256(t, b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(top + at), t);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + at), b);
        mix_down16<0, 2>(mixed, at, t, b, up, down);
        return true;
    };
    // The whole blocks, then the last run's end block (over cells already
    // read, which it reads alike).
    int e = plain_lo;
    for (; e + 16 <= plain_hi; e += 16)
        if (!block(e)) return false;
    if (e < plain_hi && !block(plain_hi - 16)) return false;
    // Those mixed down sixteen at a time too, with the plain ones beside them
    // again, the texels past the last cell zero. The last groups' picks load
    // words past the last cell too, up to fifteen, but never pick them.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(top + cells), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + cells), zero);
    mix_down_rows<0, 2>(mixed, top, bottom, 0, plain_lo, up, down);
    mix_down_rows<0, 2>(mixed, top, bottom, plain_hi, cells, up, down);
    const bool bit15 = (_mm256_movemask_epi8(high) & 0xAAAAAAAAu) != 0 || (high_bits & 0x8000) != 0;
    if (bit15) mix_down_rows<3, 3>(mixed, top, bottom, 0, cells, up, down);

    const bool exact = fractions_exact(fu_first + o, fu_last + o);
    const Samples& next_fu = samples;
    if (exact)
        return bit15 ? pick_texels<true, true>(mixed, c0, tc, n, o, next_fu, fu_first, fu_last)
                     : pick_texels<true, false>(mixed, c0, tc, n, o, next_fu, fu_first, fu_last);
    return bit15 ? pick_texels<false, true>(mixed, c0, tc, n, o, next_fu, fu_first, fu_last)
                 : pick_texels<false, false>(mixed, c0, tc, n, o, next_fu, fu_first, fu_last);
}

}  // namespace

template <int DEPTH>
SW_AVX2 bool span_tex_bilinear_down_avx2(const TexSampler& s, const ClutSampler* clut,
                                         SpanTexCoords* tc, int n, float o, OneVRowCache* cache) {
    const ReadSamples next_fu{tc->fu};
    return down_row<DEPTH, false>(s, clut, one_v_triangle<DEPTH>(s, clut, false), tc, n, o, cache,
                                  next_fu, tc->fu[0], tc->fu[n - 1], tc->fv[0]);
}

template <int DEPTH>
SW_AVX2 int span_tex_bilinear_row_avx2(const TexSampler& s, const ClutSampler* clut,
                                       const OneVTriangle& tri, const SpanRow& row,
                                       const SpanTexRow& tr, int x0, int n, float o,
                                       OneVRowCache* cache, SpanTexCoords* tc) {
    // The last group's lanes reach seven past the row.
    const int64_t k_first = static_cast<int64_t>(x0) - row.x_left;
    if (k_first < 0 || k_first + n + 7 >= kExactOffsets) return -1;
    // Each group's u as the coordinate stage works it out, in the picks'
    // own loop; the ends likewise, one pixel at a time.
    const int32_t k0 = static_cast<int32_t>(k_first);
    const WorkedSamples next_fu{
        _mm256_cvtepi32_ps(
            _mm256_add_epi32(_mm256_set1_epi32(k0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
        _mm256_set1_ps(row.width), _mm256_set1_ps(tr.ul), _mm256_set1_ps(tr.du)};
    const float f_first = static_cast<float>(k0) / row.width;
    const float f_last = static_cast<float>(k0 + n - 1) / row.width;
    const float fu_first = tr.ul + tr.du * f_first, fu_last = tr.ul + tr.du * f_last;
    const float fv = tr.vl + tr.dv * f_first;
    if (tri.near)
        return down_row<DEPTH, true>(s, clut, tri, tc, n, o, cache, next_fu, fu_first, fu_last, fv)
                   ? 1
                   : 0;
    return down_row<DEPTH, false>(s, clut, tri, tc, n, o, cache, next_fu, fu_first, fu_last, fv)
               ? 1
               : 0;
}

template SW_AVX2 bool span_tex_bilinear_down_avx2<0>(const TexSampler&, const ClutSampler*,
                                                     SpanTexCoords*, int, float, OneVRowCache*);
template SW_AVX2 bool span_tex_bilinear_down_avx2<1>(const TexSampler&, const ClutSampler*,
                                                     SpanTexCoords*, int, float, OneVRowCache*);
template SW_AVX2 bool span_tex_bilinear_down_avx2<2>(const TexSampler&, const ClutSampler*,
                                                     SpanTexCoords*, int, float, OneVRowCache*);
template SW_AVX2 int span_tex_bilinear_row_avx2<0>(const TexSampler&, const ClutSampler*,
                                                   const OneVTriangle&, const SpanRow&,
                                                   const SpanTexRow&, int, int, float,
                                                   OneVRowCache*, SpanTexCoords*);
template SW_AVX2 int span_tex_bilinear_row_avx2<1>(const TexSampler&, const ClutSampler*,
                                                   const OneVTriangle&, const SpanRow&,
                                                   const SpanTexRow&, int, int, float,
                                                   OneVRowCache*, SpanTexCoords*);
template SW_AVX2 int span_tex_bilinear_row_avx2<2>(const TexSampler&, const ClutSampler*,
                                                   const OneVTriangle&, const SpanRow&,
                                                   const SpanTexRow&, int, int, float,
                                                   OneVRowCache*, SpanTexCoords*);
