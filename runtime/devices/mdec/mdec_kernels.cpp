// The MDEC's inverse DCT, in a plainly written form and a vector form that
// must agree with it bit for bit (the start-up self-check holds them to that).
#include <cstring>

#include "runtime/devices/mdec/mdec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mdec_detail {

namespace {

// The JPEG zig-zag scan as row-major positions (8 x row + column).
constexpr uint8_t kZigzagRowMajor[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct ColumnMajorZigzag {
    uint8_t v[64];
    constexpr ColumnMajorZigzag() : v() {
        for (int k = 0; k < 64; ++k) {
            int row = kZigzagRowMajor[k] / 8, col = kZigzagRowMajor[k] % 8;
            v[k] = uint8_t(8 * col + row);
        }
    }
};
constexpr ColumnMajorZigzag kColumnMajor;

// The second pass keeps bits 15-23 of the rounded sum as a signed 9-bit
// value, then clamps it to a signed byte.
inline int8_t clamp_sample(uint32_t sum) {
    int32_t v = int32_t((sum + 0x4000u) << 8) >> 23;
    return int8_t(v < -128 ? -128 : v > 127 ? 127 : v);
}

}  // namespace

const uint8_t zigzag_to_linear[64] = {
#define Z(i) kColumnMajor.v[i]
    Z(0),  Z(1),  Z(2),  Z(3),  Z(4),  Z(5),  Z(6),  Z(7),  Z(8),  Z(9),  Z(10), Z(11), Z(12),
    Z(13), Z(14), Z(15), Z(16), Z(17), Z(18), Z(19), Z(20), Z(21), Z(22), Z(23), Z(24), Z(25),
    Z(26), Z(27), Z(28), Z(29), Z(30), Z(31), Z(32), Z(33), Z(34), Z(35), Z(36), Z(37), Z(38),
    Z(39), Z(40), Z(41), Z(42), Z(43), Z(44), Z(45), Z(46), Z(47), Z(48), Z(49), Z(50), Z(51),
    Z(52), Z(53), Z(54), Z(55), Z(56), Z(57), Z(58), Z(59), Z(60), Z(61), Z(62), Z(63)
#undef Z
};

// coef[8u + v] = C[v][u]; table[8y + v] = M[v][y]. Sums wrap in 32 bits.
void idct_reference(const int16_t* coef, const int16_t* table, int8_t* out) {
    int16_t t[8][8];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            uint32_t sum = 0;
            for (int v = 0; v < 8; ++v)
                sum += uint32_t(int32_t(table[8 * y + v]) * coef[8 * u + v]);
            t[y][u] = int16_t(int32_t(sum + 0x4000u) >> 15);
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t sum = 0;
            for (int u = 0; u < 8; ++u) sum += uint32_t(int32_t(t[y][u]) * table[8 * x + u]);
            out[8 * y + x] = clamp_sample(sum);
        }
}

#if defined(__SSE2__)

namespace {

// Dot products of one row a with eight rows b[0..7]: lanes 0-3 and 4-7.
inline void dot8(__m128i a, const __m128i* b, __m128i& lo, __m128i& hi) {
    auto reduce4 = [](__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
        __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(p0, p1), _mm_unpackhi_epi32(p0, p1));
        __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(p2, p3), _mm_unpackhi_epi32(p2, p3));
        return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
    };
    lo = reduce4(_mm_madd_epi16(a, b[0]), _mm_madd_epi16(a, b[1]), _mm_madd_epi16(a, b[2]),
                 _mm_madd_epi16(a, b[3]));
    hi = reduce4(_mm_madd_epi16(a, b[4]), _mm_madd_epi16(a, b[5]), _mm_madd_epi16(a, b[6]),
                 _mm_madd_epi16(a, b[7]));
}

inline void transpose8x8(__m128i* r) {
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// (sum + 0x4000) >> 15, truncated to 16 bits, for eight sums.
inline __m128i round_to_i16(__m128i lo, __m128i hi) {
    const __m128i half = _mm_set1_epi32(0x4000);
    lo = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(lo, half), 15), 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(hi, half), 15), 16), 16);
    return _mm_packs_epi32(lo, hi);
}

}  // namespace

// First pass over the coefficient columns that hold anything; second pass
// one output column at a time over the column pairs the first pass filled,
// so a sparse block costs little in both.
void idct_fast(const int16_t* coef, const int16_t* table, int8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i m[8], t[8];
    for (int i = 0; i < 8; ++i)
        m[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 8 * i));
    // t[u][y] = T[y][u]; a zero column gives (0 + 0x4000) >> 15 = 0.
    unsigned pairs = 0;
    for (int u = 0; u < 8; ++u) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * u));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(c, zero)) == 0xFFFF) {
            t[u] = zero;
            continue;
        }
        __m128i lo, hi;
        dot8(c, m, lo, hi);
        t[u] = round_to_i16(lo, hi);
        pairs |= 1u << (u >> 1);
    }
    // (T[y][2k], T[y][2k+1]) pairs for y 0-3 and 4-7.
    __m128i tl[4], th[4];
    for (int k = 0; k < 4; ++k) {
        tl[k] = _mm_unpacklo_epi16(t[2 * k], t[2 * k + 1]);
        th[k] = _mm_unpackhi_epi16(t[2 * k], t[2 * k + 1]);
    }
    // s[x][y]: each madd multiplies a pair by the matching pair of table
    // row x (table[8x + u], u = 2k, 2k + 1), broadcast to every lane.
    const __m128i half = _mm_set1_epi32(0x4000);
    __m128i s[8];
    for (int x = 0; x < 8; ++x) {
        __m128i lo = zero, hi = zero;
        auto add_pair = [&](int k, __m128i b) {
            lo = _mm_add_epi32(lo, _mm_madd_epi16(tl[k], b));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(th[k], b));
        };
        if (pairs & 1) add_pair(0, _mm_shuffle_epi32(m[x], 0x00));
        if (pairs & 2) add_pair(1, _mm_shuffle_epi32(m[x], 0x55));
        if (pairs & 4) add_pair(2, _mm_shuffle_epi32(m[x], 0xAA));
        if (pairs & 8) add_pair(3, _mm_shuffle_epi32(m[x], 0xFF));
        // Bits 15-23 of (sum + 0x4000) as signed 9-bit values.
        lo = _mm_srai_epi32(_mm_slli_epi32(_mm_add_epi32(lo, half), 8), 23);
        hi = _mm_srai_epi32(_mm_slli_epi32(_mm_add_epi32(hi, half), 8), 23);
        s[x] = _mm_packs_epi32(lo, hi);
    }
    transpose8x8(s);  // s[y][x]
    // Saturating packs are the clamp to -128..127.
    for (int y = 0; y < 8; y += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * y), _mm_packs_epi16(s[y], s[y + 1]));
}

#else

namespace {

inline bool dc_only(const int16_t* coef) {
    for (int i = 1; i < 64; ++i)
        if (coef[i]) return false;
    return true;
}

void idct_dc_only(int16_t dc, const int16_t* table, int8_t* out) {
    int16_t t[8];
    for (int y = 0; y < 8; ++y)
        t[y] = int16_t(int32_t(uint32_t(int32_t(table[8 * y]) * dc) + 0x4000u) >> 15);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[8 * y + x] = clamp_sample(uint32_t(int32_t(t[y]) * table[8 * x]));
}

}  // namespace

void idct_fast(const int16_t* coef, const int16_t* table, int8_t* out) {
    if (dc_only(coef)) {
        idct_dc_only(coef[0], table, out);
        return;
    }
    idct_reference(coef, table, out);
}

#endif

}  // namespace mdec_detail
