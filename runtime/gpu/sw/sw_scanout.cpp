// Scan-out: VRAM rectangles to 0xFFRRGGBB words for presentation.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/gpu/sw/sw_raster.h"

namespace {

constexpr int kW = SW_VRAM_WIDTH, kH = SW_VRAM_HEIGHT;

// 5-bit to 8-bit: the top bits repeat in the low bits, so 31 becomes 255.
inline uint32_t argb_of(uint16_t p) {
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) |
           ((b << 3) | (b >> 2));
}

}  // namespace

// Converts n contiguous pixels, eight per step where SSE2 is there.
void raster_convert_run(const uint16_t* src, uint32_t* dst, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i m5 = _mm_set1_epi32(31);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i halves[2] = {_mm_unpacklo_epi16(px, zero), _mm_unpackhi_epi16(px, zero)};
        for (int h = 0; h < 2; ++h) {
            const __m128i p = halves[h];
            const __m128i r = _mm_and_si128(p, m5);
            const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 5), m5);
            const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 10), m5);
            const __m128i r8 = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
            const __m128i g8 = _mm_or_si128(_mm_slli_epi32(g, 3), _mm_srli_epi32(g, 2));
            const __m128i b8 = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
            const __m128i out = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(r8, 16)),
                                             _mm_or_si128(_mm_slli_epi32(g8, 8), b8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4 * h), out);
        }
    }
#endif
    for (; i < n; ++i) dst[i] = argb_of(src[i]);
}

namespace {

inline uint32_t* out_row(uint32_t* dst, int pitch, int i) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) +
                                       static_cast<int64_t>(i) * pitch);
}

}  // namespace

extern "C" int sw_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    if (!dst || !g_vram) return 0;
    const int bx = x & (kW - 1);
    for (int i = 0; i < h; ++i) {
        const uint16_t* row = g_vram + (((y + i) & (kH - 1)) << 10);
        uint32_t* out = out_row(dst, pitch, i);
        // Runs up to the right edge, then from column 0 again.
        int done = 0, col = bx;
        while (done < w) {
            const int run = (w - done) < (kW - col) ? (w - done) : (kW - col);
            raster_convert_run(row + col, out + done, run);
            done += run;
            col = 0;
        }
    }
    return w * h;
}

extern "C" int sw_render_display24(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    if (!dst || !g_vram) return 0;
    const int start = 2 * (x & (kW - 1));
    // Whole pixels that fit in the 2,048 bytes of a row from that start.
    const int inside_row = start + 2 > 2047 ? 0 : (2047 - 2 - start) / 3 + 1;
    const int n = w < inside_row ? w : inside_row;
    for (int i = 0; i < h; ++i) {
        const uint8_t* bytes =
            reinterpret_cast<const uint8_t*>(g_vram + (((y + i) & (kH - 1)) << 10));
        uint32_t* out = out_row(dst, pitch, i);
        const uint8_t* b = bytes + start;
        // One unaligned word per pixel: bytes R, G, B and the next pixel's R,
        // byte-swapped and shifted. The last pixel may end the row, so it reads
        // its three bytes alone.
        int k = 0;
        for (; k + 1 < n; ++k, b += 3) {
            uint32_t word;
            std::memcpy(&word, b, sizeof word);
            out[k] = 0xFF000000u | (__builtin_bswap32(word) >> 8);
        }
        for (; k < n; ++k, b += 3)
            out[k] = 0xFF000000u | (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
        for (int k = n; k < w; ++k) out[k] = 0xFF000000u;
    }
    return w * h;
}
