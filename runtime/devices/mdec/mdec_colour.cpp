// Colour macroblocks: the conversion of one pixel (the rule), the whole
// macroblock converted pixel by pixel with it, and a vector form that must
// give the same bytes (the start-up self-check holds it to that).
#include <cstring>

#include "runtime/devices/mdec/mdec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mdec_detail {

namespace {

inline int wrap9_clamp(int v) {
    v = int32_t(uint32_t(v) << 23) >> 23;
    return v < -128 ? -128 : v > 127 ? 127 : v;
}

}  // namespace

void color_pixel(int y, int cr, int cb, uint8_t rgb[3]) {
    int r = y + ((cr * 359 + 128) >> 8);
    int g = y + ((int((cb * -88) & ~0x1F) + int((cr * -183) & ~0x7) + 128) >> 8);
    int b = y + ((cb * 454 + 128) >> 8);
    rgb[0] = uint8_t(wrap9_clamp(r) + 128);
    rgb[1] = uint8_t(wrap9_clamp(g) + 128);
    rgb[2] = uint8_t(wrap9_clamp(b) + 128);
}

void colour_macroblock_reference(const int8_t (*blk)[64], ColourFormat f, uint8_t* out) {
    for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
            const int y = blk[2 + (py >> 3) * 2 + (px >> 3)][(py & 7) * 8 + (px & 7)];
            const int c = (py >> 1) * 8 + (px >> 1);
            uint8_t rgb[3];
            color_pixel(y, blk[0][c], blk[1][c], rgb);
            const int i = py * 16 + px;
            if (f.depth24) {
                for (int k = 0; k < 3; ++k) out[3 * i + k] = rgb[k] ^ (f.is_signed ? 0x80 : 0);
                continue;
            }
            // 15-bit: each unsigned component rounded to 5 bits.
            uint16_t p = 0;
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = (uint32_t(rgb[k]) + 4) >> 3;
                p |= uint16_t((v > 31 ? 31 : v) << (5 * k));
            }
            if (f.is_signed) p ^= 0x4210;  // signed 5-bit parts
            if (f.bit15) p |= 0x8000;
            out[2 * i] = uint8_t(p);
            out[2 * i + 1] = uint8_t(p >> 8);
        }
}

#if defined(__SSE2__)

namespace {

// The chroma terms of eight chroma samples (one chroma row) in 16-bit
// lanes: what each adds to Y for R, G and B.
struct ChromaTerms {
    __m128i r, g, b;
};

inline ChromaTerms chroma_terms(const int8_t* cr, const int8_t* cb) {
    const __m128i one = _mm_set1_epi16(1);
    auto widen = [](const int8_t* p) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
    };
    const __m128i r16 = widen(cr), b16 = widen(cb);
    // (s, 1) pairs: a madd lane with (k, c) gives s x k + c exactly in 32 bits.
    const __m128i crl = _mm_unpacklo_epi16(r16, one), crh = _mm_unpackhi_epi16(r16, one);
    const __m128i cbl = _mm_unpacklo_epi16(b16, one), cbh = _mm_unpackhi_epi16(b16, one);
    const __m128i kr = _mm_set1_epi32((128 << 16) | 359);
    const __m128i kb = _mm_set1_epi32((128 << 16) | 454);
    const __m128i kgb = _mm_set1_epi32(0xFFFF & -88), kgr = _mm_set1_epi32(0xFFFF & -183);
    const __m128i mgb = _mm_set1_epi32(~0x1F), mgr = _mm_set1_epi32(~0x7);
    const __m128i half = _mm_set1_epi32(128);
    auto green = [&](__m128i cb2, __m128i cr2) {
        __m128i gb = _mm_and_si128(_mm_madd_epi16(cb2, kgb), mgb);
        __m128i gr = _mm_and_si128(_mm_madd_epi16(cr2, kgr), mgr);
        return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(gb, gr), half), 8);
    };
    ChromaTerms t;
    t.r = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(crl, kr), 8),
                          _mm_srai_epi32(_mm_madd_epi16(crh, kr), 8));
    t.b = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(cbl, kb), 8),
                          _mm_srai_epi32(_mm_madd_epi16(cbh, kb), 8));
    t.g = _mm_packs_epi32(green(cbl, crl), green(cbh, crh));
    return t;
}

// Y plus a chroma term, wrapped to 9 bits and clamped to -128..127.
inline __m128i component(__m128i y, __m128i term) {
    __m128i v = _mm_add_epi16(y, term);
    v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
    return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
}

// Four pixels of R, G, B, 0 bytes in 32-bit lanes to 12 packed bytes (the
// top four bytes of the result are left over).
inline __m128i pack_rgb4(__m128i p) {
    const __m128i low24 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    __m128i q = _mm_or_si128(_mm_and_si128(p, low24), _mm_slli_epi64(_mm_srli_epi64(p, 32), 24));
    const __m128i low6 = _mm_set_epi32(0, 0, 0xFFFF, int(0xFFFFFFFF));
    const __m128i high8 = _mm_set_epi32(-1, -1, 0, 0);
    return _mm_or_si128(_mm_and_si128(q, low6), _mm_srli_si128(_mm_and_si128(q, high8), 2));
}

// Sixteen pixels, 48 bytes. Each 16-byte store's spare bytes are
// overwritten by the next; the last group is stored as 8 + 4 bytes.
inline void store_row24(__m128i r, __m128i g, __m128i b, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgl = _mm_unpacklo_epi8(r, g), rgh = _mm_unpackhi_epi8(r, g);
    const __m128i b0l = _mm_unpacklo_epi8(b, zero), b0h = _mm_unpackhi_epi8(b, zero);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, pack_rgb4(_mm_unpacklo_epi16(rgl, b0l)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), pack_rgb4(_mm_unpackhi_epi16(rgl, b0l)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), pack_rgb4(_mm_unpacklo_epi16(rgh, b0h)));
    const __m128i last = pack_rgb4(_mm_unpackhi_epi16(rgh, b0h));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), last);
    const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(last, 8));
    std::memcpy(out + 44, &tail, 4);
}

// Unsigned 5-bit part of clamped components: (c + 128 + 4) >> 3, at most 31.
inline __m128i five_bits(__m128i c) {
    return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(c, _mm_set1_epi16(132)), 3),
                         _mm_set1_epi16(31));
}

}  // namespace

void colour_macroblock_fast(const int8_t (*blk)[64], ColourFormat f, uint8_t* out) {
    const __m128i flip24 = _mm_set1_epi8(f.is_signed ? 0 : char(0x80));
    const __m128i flip15 = _mm_set1_epi16(f.is_signed ? 0x4210 : 0);
    const __m128i top15 = _mm_set1_epi16(short(f.bit15 ? 0x8000 : 0));
    for (int cy = 0; cy < 8; ++cy) {
        const ChromaTerms t = chroma_terms(blk[0] + 8 * cy, blk[1] + 8 * cy);
        // Each chroma sample serves two neighbouring pixels.
        const __m128i rl = _mm_unpacklo_epi16(t.r, t.r), rh = _mm_unpackhi_epi16(t.r, t.r);
        const __m128i gl = _mm_unpacklo_epi16(t.g, t.g), gh = _mm_unpackhi_epi16(t.g, t.g);
        const __m128i bl = _mm_unpacklo_epi16(t.b, t.b), bh = _mm_unpackhi_epi16(t.b, t.b);
        for (int k = 0; k < 2; ++k) {
            const int py = 2 * cy + k;
            const int8_t* left = blk[2 + (py >> 3) * 2] + (py & 7) * 8;
            const int8_t* right = blk[3 + (py >> 3) * 2] + (py & 7) * 8;
            const __m128i y8 =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(left)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(right)));
            const __m128i yl = _mm_srai_epi16(_mm_unpacklo_epi8(y8, y8), 8);
            const __m128i yh = _mm_srai_epi16(_mm_unpackhi_epi8(y8, y8), 8);
            const __m128i r0 = component(yl, rl), r1 = component(yh, rh);
            const __m128i g0 = component(yl, gl), g1 = component(yh, gh);
            const __m128i b0 = component(yl, bl), b1 = component(yh, bh);
            if (f.depth24) {
                // Signed output is the clamped value itself, unsigned adds 128.
                store_row24(_mm_xor_si128(_mm_packs_epi16(r0, r1), flip24),
                            _mm_xor_si128(_mm_packs_epi16(g0, g1), flip24),
                            _mm_xor_si128(_mm_packs_epi16(b0, b1), flip24), out + py * 48);
                continue;
            }
            auto pixels = [&](__m128i r, __m128i g, __m128i b) {
                __m128i p = _mm_or_si128(five_bits(r), _mm_slli_epi16(five_bits(g), 5));
                p = _mm_or_si128(p, _mm_slli_epi16(five_bits(b), 10));
                return _mm_or_si128(_mm_xor_si128(p, flip15), top15);
            };
            __m128i* o = reinterpret_cast<__m128i*>(out + py * 32);
            _mm_storeu_si128(o, pixels(r0, g0, b0));
            _mm_storeu_si128(o + 1, pixels(r1, g1, b1));
        }
    }
}

#else

void colour_macroblock_fast(const int8_t (*blk)[64], ColourFormat f, uint8_t* out) {
    colour_macroblock_reference(blk, f, out);
}

#endif

}  // namespace mdec_detail
