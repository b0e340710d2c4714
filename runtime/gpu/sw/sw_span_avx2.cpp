// AVX2 span stages (see sw_span_avx2.h). Every function that uses AVX2 is
// compiled for it alone, so the rest of the program still runs on SSE2.
#include "runtime/gpu/sw/sw_span_avx2.h"

#include <new>

#include "runtime/gpu/sw/sw_span_avx512.h"

// The stages' parts that every fetch shares, kept inline even where the
// compiler would make calls of them inside a loop.
#define SW_AVX2_INLINE SW_AVX2 __attribute__((always_inline)) inline

namespace {

// The init call fills the data that __builtin_cpu_supports reads, so the query also holds when it
// runs during static initialisation, before the runtime's own set-up. Repeating it changes
// nothing, which lets raster_set_avx2 ask again at each call.
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// The setting is a function-local static handed out by reference: the first call of any kind takes
// its value from the CPU, and raster_set_avx2 then writes through the same reference. A caller
// that only reads therefore sees the detected value without a set-up call.
bool& avx2_setting() {
    static bool on = cpu_has_avx2();
    return on;
}

// Both sets are required: the foundation set gives the 512-bit registers, and the BW set gives the
// permutes, blends and masked loads on 16-bit lanes that clut_entries32 and the thirty-two-pixel
// paths are built from.
bool cpu_has_avx512() {
    __builtin_cpu_init();
    return cpu_has_avx2() && __builtin_cpu_supports("avx512f") != 0 &&
           __builtin_cpu_supports("avx512bw") != 0;
}

bool& avx512_setting() {
    static bool on = cpu_has_avx512();
    return on;
}

// Vector constants of the stages that every row takes, read from memory.
// Built from integer registers (the compiler's choice for constants), a
// short row rebuilt and spilled each of them at every call.
struct alignas(32) Consts8 {
    uint32_t one[8], seven[8], not7[8], m3[8], m15[8], m255[8], m511[8], m1023[8], m65535[8];
    uint32_t clut_lo[8], clut_hi[8], w31[8], w7fff[8];
};

// Each array holds one value eight times over, so a plain 32-byte load of it equals a broadcast.
// As a constexpr function it fills the table at compile time, and nothing has to run before the
// first row.
constexpr Consts8 make_consts8() {
    Consts8 c{};
    for (int i = 0; i < 8; ++i) {
        c.one[i] = 1, c.seven[i] = 7, c.not7[i] = ~7u, c.m3[i] = 3, c.m15[i] = 15;
        c.m255[i] = 255, c.m511[i] = 511, c.m1023[i] = 1023, c.m65535[i] = 0xFFFF;
        // With its low byte as the slot for an index, clut_lo marks bytes 1 to 3 of a lane to come
        // out as 0 from a byte shuffle; clut_hi does so for bytes 0, 2 and 3 and leaves byte 1
        // open. ClutEntries8 ORs them into its shuffle selectors.
        c.clut_lo[i] = 0x80808000u, c.clut_hi[i] = 0x80800080u;
        // These two hold a 16-bit constant twice in each 32-bit element, because tex_colour16 uses
        // them on sixteen 16-bit lanes while the other arrays serve eight 32-bit lanes.
        c.w31[i] = 0x001F001Fu, c.w7fff[i] = 0x7FFF7FFFu;
    }
    return c;
}

constexpr Consts8 kConsts8 = make_consts8();

// The table through a pointer the compiler cannot see through, so that it
// keeps the constants as memory operands.
SW_AVX2 __attribute__((always_inline)) inline const Consts8& consts8() {
    const Consts8* p = &kConsts8;
    asm("" : "+r"(p));
    return *p;
}

// This is an aligned load and faults on an address that is not a multiple of 32. Consts8 is
// aligned to 32 and each of its arrays is exactly 32 bytes long, so each member starts on such a
// boundary; an array of another size added between them would break that.
SW_AVX2 __attribute__((always_inline)) inline __m256i k8(const uint32_t (&v)[8]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}

// The texture window and page of one primitive, broadcast.
// The masks ending in 8 take the keeping of a coordinate to 0-255 in too.
struct Window8 {
    __m256i and_u, or_u, and_v, or_v, base_x, base_y;
    // There is no or_v8 beside these: tex_row8 ORs in the whole of or_v and only then reduces the
    // sum with 511, so a masked copy could give another row. For columns both or_u and or_u8 are
    // needed, since only the depths below 15 bits cut the windowed u to 255.
    __m256i and_u8, or_u8, and_v8;
};

SW_AVX2 inline Window8 window8(const TexSampler& s) {
    // The values are given by position, so their order must stay that of the members of Window8;
    // all are of one type, and the compiler would not notice two of them exchanged.
    return Window8{_mm256_set1_epi32(s.and_u),       _mm256_set1_epi32(s.or_u),
                   _mm256_set1_epi32(s.and_v),       _mm256_set1_epi32(s.or_v),
                   _mm256_set1_epi32(s.base_x),      _mm256_set1_epi32(s.base_y),
                   _mm256_set1_epi32(s.and_u & 255), _mm256_set1_epi32(s.or_u & 255),
                   _mm256_set1_epi32(s.and_v & 255)};
}

// The row part of the VRAM offset of texel row v, as texel_at_depth has it.
SW_AVX2_INLINE __m256i tex_row8(const Window8& w, __m256i v) {
    // The window replaces bits of the coordinate: those cleared by and_v are filled from or_v. The
    // page base is added afterwards and the sum wrapped at 512 rows. For a windowed v of 20 and a
    // base of 500, 520 & 511 gives row 8, and 8 << 10 gives offset 8192, a row being 1024 values
    // long.
    v = _mm256_or_si256(_mm256_and_si256(v, w.and_v), w.or_v);
    return _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(v, w.base_y), k8(consts8().m511)),
                             10);
}

// The column part of texel column u and, below 15 bits, the shift of the
// index within its VRAM word.
template <int DEPTH>
SW_AVX2_INLINE __m256i tex_col8(const Window8& w, __m256i u, __m256i* shift) {
    u = _mm256_or_si256(_mm256_and_si256(u, w.and_u), w.or_u);
    const __m256i m1023 = k8(consts8().m1023);
    // At this depth one texel is one whole VRAM value, so there is no shift within it, and the
    // windowed u is added without being cut to 255. The mask of 1023 wraps the column inside its
    // row; without it a texel past the right edge would come from the row below.
    if constexpr (DEPTH == 2) {
        *shift = _mm256_setzero_si256();
        return _mm256_and_si256(_mm256_add_epi32(w.base_x, u), m1023);
    } else {
        const __m256i uu = _mm256_and_si256(u, _mm256_set1_epi32(255));
        // A VRAM value holds two texels at depth 1 and four at depth 0, hence the division of u by
        // 2 or 4. For u = 7 at depth 0 the column is base_x + 1 and the shift (7 & 3) << 2 = 12,
        // the fourth nibble; at depth 1 the column is base_x + 3 and the shift (7 & 1) << 3 = 8,
        // the upper byte.
        constexpr int kShift = DEPTH == 1 ? 1 : 2;
        *shift = _mm256_slli_epi32(
            _mm256_and_si256(uu, DEPTH == 1 ? k8(consts8().one) : k8(consts8().m3)),
            DEPTH == 1 ? 3 : 2);
        return _mm256_and_si256(_mm256_add_epi32(w.base_x, _mm256_srli_epi32(uu, kShift)), m1023);
    }
}

// The 32-bit words holding the 16-bit VRAM values at offs, and the shift
// that brings each value down. The word starts at the even offset, so it
// never reaches past the end of VRAM. Where the eight words lie among eight
// neighbours (texels of one row close together, the usual case), one load
// and a permute fetch them: a gather costs many times that on some CPUs.
SW_AVX2_INLINE __m256i gather_words(const uint16_t* vram, __m256i offs, __m256i* half) {
    *half = _mm256_slli_epi32(_mm256_and_si256(offs, k8(consts8().one)), 4);
    // Two VRAM values share a word, the odd one in its upper half. Offset 5 lies in word 2 with
    // values 4 and 5, and half becomes 16, so shifting the word right by it brings value 5 down.
    // The bits above the wanted value are left in and each caller masks them off.
    const __m256i words = _mm256_srli_epi32(offs, 1);
    // The lowest word is at one end when the row runs either way; any other
    // order fails the range check below and takes the gather.
    const __m256i first =
        _mm256_min_epu32(_mm256_permutevar8x32_epi32(words, _mm256_setzero_si256()),
                         _mm256_permutevar8x32_epi32(words, k8(consts8().seven)));
    // The subtraction is unsigned in effect: a word below first wraps to a huge index, which the
    // test against not7 rejects just as it rejects one more than 7 above. For words 107 down to
    // 100, first is 100 and the indices are 7 to 0, so a mirrored row keeps the single load.
    const __m256i index = _mm256_sub_epi32(words, first);
    const uint32_t at = static_cast<uint32_t>(_mm256_cvtsi256_si32(first));
    // This is the last word from which eight words can be loaded without leaving VRAM. A row of
    // texels in the final few words fails the comparison and takes the gather, which touches only
    // the words it needs.
    constexpr uint32_t kLast = SW_VRAM_WIDTH * SW_VRAM_HEIGHT / 2 - 8;
    if (_mm256_testz_si256(index, k8(consts8().not7)) && at <= kLast)
        return _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vram + 2 * at)), index);
    // The scale of 4 turns word numbers into byte offsets. Since each word starts at an even value
    // offset, this reads the same words as the permute above and the caller cannot tell which path
    // was taken.
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(vram), words, 4);
}

// Eight texels at VRAM offsets off (index shifts shift below 15 bits), each
// in the low half of its lane.
template <int DEPTH>
SW_AVX2_INLINE __m256i texels8(const TexSampler& s, __m256i off, __m256i shift) {
    const __m256i low16 = k8(consts8().m65535);
    __m256i half;
    const __m256i w = gather_words(s.vram, off, &half);
    if constexpr (DEPTH == 2) {
        (void)shift;
        return _mm256_and_si256(_mm256_srlv_epi32(w, half), low16);
    } else {
        // The two shifts add up to the position of the index in the 32-bit word. An odd offset
        // with the fourth nibble gives 16 + 12 = 28, and the mask then leaves four bits. Each
        // shift stays below 32, where a variable shift would give 0.
        const __m256i index = _mm256_and_si256(_mm256_srlv_epi32(w, _mm256_add_epi32(half, shift)),
                                               DEPTH == 1 ? k8(consts8().m255) : k8(consts8().m15));
        // CLUT entries wrap past the last column, as texel_at_depth has them.
        const __m256i entry =
            _mm256_add_epi32(_mm256_set1_epi32(s.clut_y << 10),
                             _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(s.clut_x), index),
                                              k8(consts8().m1023)));
        // The second fetch reuses half for the entries, so the first value of half must have gone
        // into index before this line. The words w and the shift that belongs to them are not
        // valid together afterwards.
        const __m256i c = gather_words(s.vram, entry, &half);
        return _mm256_and_si256(_mm256_srlv_epi32(c, half), low16);
    }
}

// Eight values in the low halves of 32-bit lanes to 16-bit values at dst.
SW_AVX2 inline void store16(uint16_t* dst, __m256i v) {
    // The pack saturates instead of truncating: a lane above 65535 would be stored as 65535 and a
    // negative one as 0, so callers hand in lanes already masked or clamped to 16 bits. Packing
    // the two 128-bit halves keeps the eight values in order, which a 256-bit pack would not.
    // Eight values are written to dst, whatever the number of pixels wanted.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// A textured row's values broadcast once, before the loops: taken from
// the row in each step, the compiler loads them again after every store.
template <bool SHADED, bool PERSPECTIVE>
struct RowLanes8 {
    // The members for q and for the colours are set only where the template flags ask for them and
    // are otherwise left without a value. Code that reads them has to sit behind the same if
    // constexpr, as it does in tex_coords8_in.
    __m256 w, ul, du, vl, dv, ql, dq, uql, duq, vql, dvq, cl[3], dc[3];
    SW_AVX2 RowLanes8(const SpanRow& row, const SpanTexRow& tr)
        : w(_mm256_set1_ps(row.width)),
          ul(_mm256_set1_ps(tr.ul)),
          du(_mm256_set1_ps(tr.du)),
          vl(_mm256_set1_ps(tr.vl)),
          dv(_mm256_set1_ps(tr.dv)) {
        if constexpr (PERSPECTIVE) {
            ql = _mm256_set1_ps(tr.ql), dq = _mm256_set1_ps(tr.dq);
            uql = _mm256_set1_ps(tr.uql), duq = _mm256_set1_ps(tr.duq);
            vql = _mm256_set1_ps(tr.vql), dvq = _mm256_set1_ps(tr.dvq);
        }
        if constexpr (SHADED)
            for (int ch = 0; ch < 3; ++ch)
                cl[ch] = _mm256_set1_ps(tr.cl[ch]), dc[ch] = _mm256_set1_ps(tr.dc[ch]);
    }
};

// u and v (texel space) of the eight pixels at offsets k from x_left, as
// span_tex_coord1 works them out; shading (0-31, one per 32-bit lane) into
// shade.
template <bool SHADED, bool PERSPECTIVE>
SW_AVX2_INLINE void tex_coords8_in(const RowLanes8<SHADED, PERSPECTIVE>& l, __m256i k,
                                   __m256* u_out, __m256* v_out, __m256i shade[3]) {
    // f is how far along the row a pixel lies, as a fraction of its width. With a width of 64, an
    // offset of 16, ul = 10 and du = 40, f is 0.25 and u is 20. Each lane is worked out from its
    // own offset and not from its neighbour, so rounding does not build up along a long row.
    const __m256 f = _mm256_div_ps(_mm256_cvtepi32_ps(k), l.w);
    __m256 u = _mm256_add_ps(l.ul, _mm256_mul_ps(l.du, f));
    __m256 v = _mm256_add_ps(l.vl, _mm256_mul_ps(l.dv, f));
    if constexpr (PERSPECTIVE) {
        // The interpolated u*q and v*q are divided by the interpolated q for each pixel. The
        // divisions run in all lanes, also where q is zero or tiny, and the results of those lanes
        // are dropped by the blend below.
        const __m256 qq = _mm256_add_ps(l.ql, _mm256_mul_ps(l.dq, f));
        const __m256 pu = _mm256_div_ps(_mm256_add_ps(l.uql, _mm256_mul_ps(l.duq, f)), qq);
        const __m256 pv = _mm256_div_ps(_mm256_add_ps(l.vql, _mm256_mul_ps(l.dvq, f)), qq);
        // Only a q above the threshold takes the perspective result; the others keep the straight
        // interpolation from above. The comparison is an ordered one, so a q that is not a number
        // counts as failing and falls back too.
        const __m256 ok = _mm256_cmp_ps(qq, _mm256_set1_ps(1e-12f), _CMP_GT_OQ);
        u = _mm256_blendv_ps(u, pu, ok), v = _mm256_blendv_ps(v, pv, ok);
    }
    if constexpr (SHADED)
        for (int ch = 0; ch < 3; ++ch) {
            // The conversion cuts towards zero and the clamp then keeps the level to 0-31. A float
            // too large for an integer converts to the lowest negative integer, so it would end as
            // 0 and not as 31.
            const __m256i c =
                _mm256_cvttps_epi32(_mm256_add_ps(l.cl[ch], _mm256_mul_ps(l.dc[ch], f)));
            shade[ch] = _mm256_min_epi32(_mm256_max_epi32(c, _mm256_setzero_si256()),
                                         _mm256_set1_epi32(31));
        }
    *u_out = u, *v_out = v;
}

// tex_coords8_in with the shading stored to out at i.
template <bool SHADED, bool PERSPECTIVE>
SW_AVX2 inline void tex_coords8(const RowLanes8<SHADED, PERSPECTIVE>& l, __m256i k, int i,
                                __m256* u_out, __m256* v_out, SpanTexCoords* out) {
    __m256i shade[3];
    // The shading is worked out in 32-bit lanes and narrowed only here. RowTexels calls
    // tex_coords8_in itself instead, to keep the shading in registers without a trip through
    // SpanTexCoords.
    tex_coords8_in<SHADED, PERSPECTIVE>(l, k, u_out, v_out, shade);
    if constexpr (SHADED)
        for (int ch = 0; ch < 3; ++ch) store16(out->shade[ch] + i, shade[ch]);
}

// The offsets of the first eight pixels from x_left.
SW_AVX2 inline __m256i row_offsets8(const SpanRow& row, int x0) {
    // The distance from x_left is narrowed to 32 bits before it is broadcast. The point and
    // bilinear stages ask span_offsets_fit first for this reason and do such a row pixel by pixel
    // when it says no.
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(x0 - row.x_left)),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// c clamped to lo..hi as texel_clamp does it: below lo gives lo even when
// lo lies above hi.
SW_AVX2 inline __m256i clamp8(__m256i c, __m256i lo, __m256i hi) {
    // The order of the two choices matters when the limits are crossed. With lo = 10 and hi = 5, a
    // c of 7 is below lo and gives 10, while a c of 12 gives 5. Taking a maximum with lo after the
    // minimum with hi would turn that 5 into 10.
    return _mm256_blendv_epi8(_mm256_min_epi32(c, hi), lo, _mm256_cmpgt_epi32(lo, c));
}

// One axis of eight bilinear samples, as texel_bilinear_depth works it out.
SW_AVX2 inline void bilinear_axis8(__m256 f, bool clamp, __m256i lo, __m256i hi, __m256i* a,
                                   __m256i* b, __m256i* dist) {
    const __m256i m255 = _mm256_set1_epi32(255), k128 = _mm256_set1_epi32(128);
    // This is a floor made of a truncation and a correction: where the truncated value lies above
    // f, the comparison yields -1, which is added. For f = -0.25 the truncation gives 0, the
    // correction -1, and the fraction below becomes 0.75 * 256 = 192.
    __m256i cell = _mm256_cvttps_epi32(f);
    cell = _mm256_add_epi32(
        cell, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(cell), f, _CMP_GT_OQ)));
    __m256i frac = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_sub_ps(f, _mm256_cvtepi32_ps(cell)), _mm256_set1_ps(256.0f)));
    frac = _mm256_min_epi32(_mm256_max_epi32(frac, _mm256_setzero_si256()), m255);
    // Texel centres lie at a fraction of 128, so the second texel is the one before the cell for a
    // smaller fraction and the one after it otherwise. The mask is -1 where it is before; ORed
    // with 1 it stays -1, and a 0 becomes 1. For f = 10.25 the fraction is 64, the neighbour is
    // texel 9 and the distance 64, a weight of a quarter for it.
    const __m256i below = _mm256_cmpgt_epi32(k128, frac);
    const __m256i step = _mm256_or_si256(below, _mm256_set1_epi32(1));
    // Both texels wrap within 0-255 before the clamp is applied, so the neighbour after 255 is 0
    // and is then held to the limits like any other coordinate. Clamping first would let the
    // neighbour step outside the limits again.
    __m256i ea = _mm256_and_si256(cell, m255);
    __m256i eb = _mm256_and_si256(_mm256_add_epi32(cell, step), m255);
    if (clamp) ea = clamp8(ea, lo, hi), eb = clamp8(eb, lo, hi);
    *a = ea, *b = eb;
    // frac is 0..255, so the distance is 0..128.
    *dist = _mm256_abs_epi32(_mm256_sub_epi32(frac, k128));
}

// One channel (at bit SHIFT) of bilinear_mix8's sum, in the high half of
// each lane.
template <int SHIFT, int BITS>
SW_AVX2 inline __m256i bilinear_sum8(__m256i top, __m256i bottom, __m256i wx, __m256i wy) {
    // top holds the two texels of the upper row side by side in each 32-bit lane, and wx their
    // weights in the same order, so that one multiply-add does a whole horizontal mix. The mask is
    // 31 for a colour channel and 1 for bit 15.
    const __m256i m = _mm256_set1_epi16((1 << BITS) - 1);
    const __m256i t = _mm256_and_si256(_mm256_srli_epi16(top, SHIFT), m);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi16(bottom, SHIFT), m);
    // A row sum is at most 31 * 256 = 7936, so both rows fit in one lane as 16-bit halves and
    // remain positive to the signed multiply below. That leaves room for the second multiply-add
    // to do the vertical mix.
    const __m256i rows =
        _mm256_or_si256(_mm256_madd_epi16(t, wx), _mm256_slli_epi32(_mm256_madd_epi16(b, wx), 16));
    return _mm256_madd_epi16(rows, wy);
}

// The bilinear mix of eight pixels, each texel in the low half of its lane.
SW_AVX2 inline __m256i bilinear_mix8(__m256i c00, __m256i c10, __m256i c01, __m256i c11, __m256i dx,
                                     __m256i dy) {
    const __m256i k256 = _mm256_set1_epi32(256);
    // The two weights of an axis add up to 256, so the four products add up to 65536 and the
    // result of a channel is the upper half of its sum. With distances of at most 128 both weights
    // fit a signed 16-bit half.
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(k256, dx), _mm256_slli_epi32(dx, 16));
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(k256, dy), _mm256_slli_epi32(dy, 16));
    const __m256i top = _mm256_or_si256(c00, _mm256_slli_epi32(c10, 16));
    const __m256i bottom = _mm256_or_si256(c01, _mm256_slli_epi32(c11, 16));
    // The shift by 16 divides by the total weight and rounds down. Red values of 31 and 0 with dx
    // = 64 and dy = 0 give 31 * 192 * 256 = 1523712, and shifted down that is 23.
    __m256i out = _mm256_srli_epi32(bilinear_sum8<0, 5>(top, bottom, wx, wy), 16);
    out = _mm256_or_si256(
        out, _mm256_slli_epi32(_mm256_srli_epi32(bilinear_sum8<5, 5>(top, bottom, wx, wy), 16), 5));
    out = _mm256_or_si256(
        out,
        _mm256_slli_epi32(_mm256_srli_epi32(bilinear_sum8<10, 5>(top, bottom, wx, wy), 16), 10));
    // Bit 15 is mixed as a channel of one bit, whose sum runs from 0 to 65536. It is set in the
    // result when the texels having it hold at least half of the weight, that is from 32768 on.
    const __m256i mask = bilinear_sum8<15, 1>(top, bottom, wx, wy);
    return _mm256_or_si256(out, _mm256_and_si256(_mm256_cmpgt_epi32(mask, _mm256_set1_epi32(32767)),
                                                 _mm256_set1_epi32(0x8000)));
}

// Per-channel floor((x + y) / 2) of sixteen pixels: each channel's low bit
// is dropped before the halving so that it does not reach the channel below.
SW_AVX2_INLINE __m256i halves16(__m256i x, __m256i y) {
    // The halved sum is the bits both values share plus half of the bits in which they differ,
    // which needs no seventeenth bit. For one channel with 31 and 2, the shared bits are 2, the
    // differing ones 29, reduced to 28 and halved to 14, and the result 16 is 33 / 2 rounded down.
    return _mm256_add_epi16(
        _mm256_and_si256(x, y),
        _mm256_srli_epi16(_mm256_and_si256(_mm256_xor_si256(x, y), _mm256_set1_epi16(0x7BDE)), 1));
}

// 31 in each channel of x + y that passes 31 (or, for x = 31 - a, in each
// channel where y passes a): the top bit of the halved sum.
SW_AVX2_INLINE __m256i over16(__m256i x, __m256i y) {
    // The mask keeps the top bit of each halved channel, which is set from 16 on, so from a sum of
    // 32 on. Each such bit is then widened to its whole channel: a 16 in the lowest channel
    // becomes 32 - 1 = 31. Channels without the bit stay 0.
    const __m256i c = _mm256_and_si256(halves16(x, y), _mm256_set1_epi16(0x4210));
    return _mm256_sub_epi16(_mm256_slli_epi16(c, 1), _mm256_srli_epi16(c, 4));
}

// Per-channel min(x + y, 31) without bit 15 in x or y.
SW_AVX2_INLINE __m256i add_sat16(__m256i x, __m256i y) {
    const __m256i m = over16(x, y);
    // A plain add may carry out of a full channel into the next one. Taking 31 from each
    // overflowing channel undoes that carry, since what is left is 31 or less, and the OR then
    // sets the channel to 31. For 20 + 15 = 35 the steps are 35 - 31 = 4 and 4 | 31 = 31.
    return _mm256_or_si256(_mm256_sub_epi16(_mm256_add_epi16(x, y), m), m);
}

// blend8<MODE> on sixteen pixels, the channels worked on in place.
template <int MODE>
SW_AVX2 inline __m256i blend16(__m256i b, __m256i f) {
    // b keeps its bit 15 in this mode. halves16 passes that bit on only if both inputs have it,
    // and the callers clear it in f beforehand, so the result comes out without it.
    if constexpr (MODE == 0) return halves16(b, f);
    const __m256i low15 = _mm256_set1_epi16(0x7FFF);
    b = _mm256_and_si256(b, low15);
    if constexpr (MODE == 1) {
        return add_sat16(b, f);
    } else if constexpr (MODE == 2) {
        // Channels that borrow become 31 - 31.
        const __m256i m = over16(_mm256_xor_si256(b, low15), f);
        // XOR with 0x7FFF gives 31 - b in each channel, so over16 finds the channels where f is
        // larger than b. For b = 5 and f = 9, 26 + 9 passes 31, both sides become 31 and the
        // difference is 0. The other channels subtract without a borrow, which is why one 16-bit
        // subtraction serves all three.
        return _mm256_sub_epi16(_mm256_or_si256(b, m), _mm256_or_si256(f, m));
    } else {
        // Shifting the whole pixel by two moves the low bits of each channel into the one below.
        // The mask keeps three bits per channel, enough for 31 / 4 = 7, and removes those strays
        // before the saturating add.
        return add_sat16(b, _mm256_and_si256(_mm256_srli_epi16(f, 2), _mm256_set1_epi16(0x1CE7)));
    }
}

// The colours of sixteen texels t as span_tex_colours gives them: raw, or
// each channel modulated by m0, m1, m2 (16-bit lanes); bit 15 from semi.
SW_AVX2_INLINE __m256i tex_colour16(__m256i t, bool raw, __m256i m0, __m256i m1, __m256i m2,
                                    __m256i semi) {
    const __m256i m31 = k8(consts8().w31);
    __m256i c;
    if (raw) {
        c = _mm256_and_si256(t, k8(consts8().w7fff));
    } else {
        // A modulator of 16 leaves a channel as it is, because the product is divided by 16. A
        // texel level of 20 with 31 gives 620 >> 4 = 38, cut to 31. The shift leaves values of at
        // most 4095, so the signed minimum treats them correctly.
        const __m256i r = _mm256_min_epi16(
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(t, m31), m0), 4), m31);
        const __m256i g = _mm256_min_epi16(
            _mm256_srli_epi16(
                _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(t, 5), m31), m1), 4),
            m31);
        const __m256i b = _mm256_min_epi16(
            _mm256_srli_epi16(
                _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(t, 10), m31), m2), 4),
            m31);
        c = _mm256_or_si256(r, _mm256_or_si256(_mm256_slli_epi16(g, 5), _mm256_slli_epi16(b, 10)));
    }
    // Bit 15 is taken from the texel and not from the modulated colour, and it survives only where
    // semi has the bit as well. The write stages read it as the mark of a pixel that blends.
    return _mm256_or_si256(c, _mm256_and_si256(t, semi));
}

// span_write<MODE, SKIP> with the groups of sixteen that lie within n + 7
// (and room) done here, the rest left to it.
template <int MODE, bool SKIP>
SW_AVX2 bool span_write16(const PixelRule& rule, uint16_t* dst, const SpanPixels& src, int n,
                          int room) {
    const __m256i check = _mm256_set1_epi16(static_cast<int16_t>(rule.check));
    const __m256i set = _mm256_set1_epi16(static_cast<int16_t>(rule.set));
    const __m256i low15 = _mm256_set1_epi16(0x7FFF);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m256i any = zero;
    // The last group may reach up to seven pixels past n where the row has room, so that a short
    // remainder need not be done singly. With n = 10 and enough room, whole is 17 and one group of
    // sixteen runs with lanes 10 to 15 masked; with n = 8 it is 15 and the pixels go to
    // span_write.
    const int whole = n + 7 <= room ? n + 7 : n;
    int i = 0;
    for (; i + 16 <= whole; i += 16) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src.colour + i));
        __m256i f = _mm256_and_si256(s, low15);
        // The arithmetic shift spreads bit 15 of the source over its lane, so only pixels carrying
        // that bit take the blended colour and the others keep the plain one. The blend is worked
        // out for all sixteen either way.
        if constexpr (MODE >= 0)
            f = _mm256_blendv_epi8(f, blend16<MODE>(d, f), _mm256_srai_epi16(s, 15));
        // The set bits go in after the blend, which works on the 15 colour bits alone; put in
        // earlier they would be changed or lost there.
        f = _mm256_or_si256(f, set);
        // A pixel may be written only if none of the check bits are set in what the surface holds
        // now. With check at 0 the comparison holds in each lane and the test has no effect.
        __m256i put = _mm256_cmpeq_epi16(_mm256_and_si256(d, check), zero);
        if constexpr (SKIP)
            put = _mm256_andnot_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src.skip + i)), put);
        // This applies only to a group reaching past n: lane numbers from n - i on drop out of
        // put. Without it the stage would write the unwanted pixels that whole was allowed to take
        // in.
        if (i + 16 > n)
            put = _mm256_and_si256(
                put, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(n - i)), lane));
        // All sixteen values are stored, with the old ones put back where put is clear. Pixels
        // that are not drawn are thus rewritten with what was read at the top of the loop.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(d, f, put));
        any = _mm256_or_si256(any, put);
    }
    const bool wrote = _mm256_movemask_epi8(any) != 0;
    // span_write stands on the left so that it runs in each case. With wrote first, a group that
    // drew something would short-circuit the call, and the remaining pixels from i on would be
    // missing.
    return span_write<MODE, SKIP>(rule, dst, src, n, room, i) || wrote;
}

}  // namespace

bool raster_avx2() { return avx2_setting(); }

// Switching on has an effect only if the CPU has the instructions, so the setting cannot become
// true on one that lacks them. The former value is returned so that a caller can put it back
// afterwards.
bool raster_set_avx2(bool on) {
    const bool before = avx2_setting();
    avx2_setting() = on && cpu_has_avx2();
    return before;
}

// Both settings have to be on, so raster_set_avx2(false) turns the wider paths off as well,
// without touching their own setting; they return when AVX2 is switched on again.
bool raster_avx512() { return avx512_setting() && avx2_setting(); }

// The value returned is the AVX-512 setting on its own, which may be true while raster_avx512 says
// false because AVX2 is off. That makes it the right value to restore.
bool raster_set_avx512(bool on) {
    const bool before = avx512_setting();
    avx512_setting() = on && cpu_has_avx512();
    return before;
}

// Takes the CLUT of s in for fast lookups and says whether that worked. The 4-bit form copies the
// sixteen entries and always succeeds; the 8-bit form only points into VRAM and fails where the
// 256 entries do not lie in one readable run. After a false, entries is null and the sampler must
// not be used for lookups.
template <int DEPTH>
bool clut_sampler(const TexSampler& s, ClutSampler* out) {
    static_assert(DEPTH == 0 || DEPTH == 1);
    out->s = s;
    const uint16_t* clut = s.vram + (s.clut_y << 10);
    if constexpr (DEPTH == 1) {
        // The last entry is read with the value after it, which must lie in VRAM.
        const bool inside = s.clut_x + 255 < SW_VRAM_WIDTH &&
                            (s.clut_y < SW_VRAM_HEIGHT - 1 || s.clut_x + 255 < SW_VRAM_WIDTH - 1);
        // The pointer goes straight into VRAM, so later writes to those entries show through it. A
        // run that would wrap past the last column is refused, as is one ending in the very last
        // value of VRAM, where the 32-bit read of entry 255 would go beyond the end.
        out->entries = inside ? clut + s.clut_x : nullptr;
        return inside;
    } else {
        // Entries wrap past the last column, as texel_at_depth has them.
        alignas(16) uint16_t e[16];
        const uint16_t* from = clut + s.clut_x;
        // Sixteen entries starting near the right edge do not lie in one run, so they are gathered
        // into e first. From clut_x = 1020, entries 0 to 3 come from columns 1020 to 1023 and
        // entries 4 to 15 from columns 0 to 11 of the same row.
        if (s.clut_x + 15 >= SW_VRAM_WIDTH) {
            for (int k = 0; k < 16; ++k) e[k] = clut[(s.clut_x + k) & 1023];
            from = e;
        }
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8));
        const __m128i low8 = _mm_set1_epi16(0xFF);
        // The entries are split into a table of their low bytes and one of their high bytes,
        // because a byte shuffle can look up sixteen bytes at once but not sixteen 16-bit values.
        // The inputs are masked or shifted to 0-255, so the saturating pack changes nothing.
        _mm_store_si128(reinterpret_cast<__m128i*>(out->lo),
                        _mm_packus_epi16(_mm_and_si128(a, low8), _mm_and_si128(b, low8)));
        _mm_store_si128(reinterpret_cast<__m128i*>(out->hi),
                        _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        out->entries = nullptr;
        return true;
    }
}

template bool clut_sampler<0>(const TexSampler&, ClutSampler*);
template bool clut_sampler<1>(const TexSampler&, ClutSampler*);

namespace {

// The CLUT entries of eight indices (0-15 or 0-255, one per lane) through
// a ClutSampler, each in the low half of its lane.
template <int DEPTH>
struct ClutEntries8 {
    __m256i lo, hi;
    const uint16_t* entries;
    SW_AVX2 ClutEntries8() : lo(_mm256_setzero_si256()), hi(lo), entries(nullptr) {}
    // The byte shuffle works in each 128-bit half by itself, so both halves need the full
    // sixteen-byte table. The loads are aligned ones and rely on lo and hi of ClutSampler lying on
    // 16-byte boundaries. At 8 bits these two go unused and entries does the work.
    SW_AVX2 explicit ClutEntries8(const ClutSampler& c)
        : lo(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(c.lo)))),
          hi(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(c.hi)))),
          entries(c.entries) {}
    SW_AVX2 __m256i operator()(__m256i index) const {
        if constexpr (DEPTH == 0) {
            // A shuffle index with its top bit set gives 0: the low byte
            // lands in byte 0 of the lane and the high one in byte 1.
            const __m256i l =
                _mm256_shuffle_epi8(lo, _mm256_or_si256(index, k8(consts8().clut_lo)));
            // For index 5 the low selector is 0x80808005 and puts lo[5] into byte 0. The index
            // moved up by 8 makes the high selector 0x80800580, which puts hi[5] into byte 1. The
            // other bytes are 0 in both, so an OR joins the entry. An index above 15 would spoil
            // the selectors, hence the mask in clut_texels8.
            const __m256i h = _mm256_shuffle_epi8(
                hi, _mm256_or_si256(_mm256_slli_epi32(index, 8), k8(consts8().clut_hi)));
            return _mm256_or_si256(l, h);
        } else {
            // The gather has no 16-bit form: it reads two entries at each index, in steps of two
            // bytes, and the mask drops the second. For index 255 that second value lies past the
            // CLUT, which is what clut_sampler checks for before it hands out the pointer.
            return _mm256_and_si256(
                _mm256_i32gather_epi32(reinterpret_cast<const int*>(entries), index, 2),
                k8(consts8().m65535));
        }
    }
};

// The entries a span looks its CLUT up through: the taken-in CLUT where
// LOOKUP, else none.
template <int DEPTH, bool LOOKUP>
using Entries8 = ClutEntries8<DEPTH == 2 ? 0 : DEPTH>;

// clut is read only where LOOKUP is set and must then point to a filled sampler. Without LOOKUP
// callers pass null and get zeroed tables that the fetch never consults.
template <int DEPTH, bool LOOKUP>
SW_AVX2_INLINE Entries8<DEPTH, LOOKUP> entries8(const ClutSampler* clut) {
    if constexpr (LOOKUP)
        return Entries8<DEPTH, LOOKUP>(*clut);
    else
        return Entries8<DEPTH, LOOKUP>();
}

// The CLUT indices themselves, for a lookup pass of their own.
struct ClutIndex8 {
    SW_AVX2 __m256i operator()(__m256i index) const { return index; }
};

// What a fetch looks its CLUT up through: the indices where INDEX, else
// entries8.
template <int DEPTH, bool LOOKUP, bool INDEX>
SW_AVX2_INLINE auto lookup8(const ClutSampler* clut) {
    // The two branches return different types, which works because only the chosen one is
    // compiled. The fetch loop can thus stay the same and store either finished texels or raw
    // indices.
    if constexpr (INDEX)
        return ClutIndex8{};
    else
        return entries8<DEPTH, LOOKUP>(clut);
}

// Eight CLUT texels at VRAM offsets off with index shifts shift, the
// entries through lookup.
template <int DEPTH, class Lookup>
SW_AVX2_INLINE __m256i clut_texels8(const TexSampler& s, __m256i off, __m256i shift,
                                    const Lookup& lookup) {
    __m256i half;
    const __m256i w = gather_words(s.vram, off, &half);
    return lookup(_mm256_and_si256(_mm256_srlv_epi32(w, _mm256_add_epi32(half, shift)),
                                   DEPTH == 1 ? k8(consts8().m255) : k8(consts8().m15)));
}

// The point-sampled texels of eight pixels at texel-space u and v, each in
// the low half of its lane; the CLUT entries through lookup where LOOKUP.
template <int DEPTH, bool LOOKUP, class Lookup>
SW_AVX2_INLINE __m256i point_texels8(const TexSampler& s, const Window8& win, const Lookup& lookup,
                                     __m256 u, __m256 v) {
    // tex_col8 and tex_row8 on the coordinates kept to 0-255, the masks
    // taken together: ((c & 255 & and) | or) below 15 bits also & 255.
    const __m256i m1023 = k8(consts8().m1023);
    // The truncated coordinate is ANDed once with a mask that holds both the window and the limit
    // of 255. A negative coordinate wraps as in the one-pixel code: -1 & 255 is 255. Merging the
    // masks saves an instruction on each axis without changing the texel.
    __m256i uu = _mm256_and_si256(_mm256_cvttps_epi32(u), win.and_u8), shift, col;
    if constexpr (DEPTH == 2) {
        shift = _mm256_setzero_si256();
        col = _mm256_and_si256(_mm256_add_epi32(win.base_x, _mm256_or_si256(uu, win.or_u)), m1023);
    } else {
        // or_u8 is used here and not or_u, because below 15 bits tex_col8 cuts the coordinate to
        // 255 after the window. Bits of or_u above that would otherwise move the column.
        uu = _mm256_or_si256(uu, win.or_u8);
        constexpr int kShift = DEPTH == 1 ? 1 : 2;
        shift = _mm256_slli_epi32(
            _mm256_and_si256(uu, DEPTH == 1 ? k8(consts8().one) : k8(consts8().m3)),
            DEPTH == 1 ? 3 : 2);
        col = _mm256_and_si256(_mm256_add_epi32(win.base_x, _mm256_srli_epi32(uu, kShift)), m1023);
    }
    const __m256i vv =
        _mm256_or_si256(_mm256_and_si256(_mm256_cvttps_epi32(v), win.and_v8), win.or_v);
    const __m256i row = _mm256_slli_epi32(
        _mm256_and_si256(_mm256_add_epi32(vv, win.base_y), k8(consts8().m511)), 10);
    const __m256i off = _mm256_add_epi32(row, col);
    // Without a taken-in CLUT, texels8 looks its entries up in VRAM with a second fetch. At depth
    // 2 there are no entries at all, so the lookup argument is ignored there even if LOOKUP is
    // set.
    if constexpr (LOOKUP && DEPTH != 2)
        return clut_texels8<DEPTH>(s, off, shift, lookup);
    else
        return texels8<DEPTH>(s, off, shift);
}

// The eight-at-a-time part of span_tex_point_avx2; returns the pixels done.
// CLUT entries come through clut where it is given; where INDEX, the CLUT
// indices are stored instead, for clut_lookup_avx512.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP, bool INDEX = false>
SW_AVX2 inline int tex_point8(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s, int x0,
                              int n, SpanTexCoords* tc, const ClutSampler* clut) {
    const Window8 win = window8(s);
    const RowLanes8<SHADED, PERSPECTIVE> lanes(row, tr);
    __m256i k = row_offsets8(row, x0);
    const auto lookup = lookup8<DEPTH, LOOKUP, INDEX>(clut);
    int i = 0;
    // Only whole groups of eight are done, so that store16 never writes past n; the caller
    // finishes from the returned count. With n = 21 this returns 16 and leaves five pixels. The
    // offsets advance as integers, and the coordinates are worked out anew from them.
    for (; i + 8 <= n; i += 8, k = _mm256_add_epi32(k, _mm256_set1_epi32(8))) {
        __m256 u, v;
        tex_coords8<SHADED, PERSPECTIVE>(lanes, k, i, &u, &v, tc);
        store16(tc->texel + i, point_texels8<DEPTH, LOOKUP>(s, win, lookup, u, v));
    }
    return i;
}

}  // namespace

namespace {

// The pixels from i on, one at a time.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
void tex_point_tail(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s, int x0, int n,
                    SpanTexCoords* tc, int i) {
    // The casts truncate and the masks wrap just as the vector code does, so a pixel gets the same
    // texel whether it falls in a group or in the tail. Starting from i = 0 the loop does a whole
    // row by itself.
    for (; i < n; ++i) {
        float u, tv;
        span_tex_coord1<SHADED, PERSPECTIVE>(row, tr, x0 + i, &u, &tv, tc, i);
        tc->texel[i] =
            texel_at_depth<DEPTH>(s, static_cast<int>(u) & 255, static_cast<int>(tv) & 255);
    }
}

// The point stage eight pixels at a time. Kept out of line: beside the
// sixteen-lane call its set-up grew by some fifty instructions a row.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP>
[[gnu::noinline]] SW_AVX2 void tex_point_road8(const SpanRow& row, const SpanTexRow& tr,
                                               const TexSampler& s, int x0, int n,
                                               SpanTexCoords* tc, const ClutSampler* clut) {
    // A row whose offsets do not fit keeps i at 0 and goes through the tail entirely, which works
    // from pixel positions and not from 32-bit lane offsets.
    const int i = span_offsets_fit(row, x0, n)
                      ? tex_point8<DEPTH, SHADED, PERSPECTIVE, LOOKUP>(row, tr, s, x0, n, tc, clut)
                      : 0;
    tex_point_tail<DEPTH, SHADED, PERSPECTIVE>(row, tr, s, x0, n, tc, i);
}

}  // namespace

namespace {

// The 8-bit CLUT entries of the n indices (0-255) in texel, in place:
// thirty-two at a time by word permutes over the 256 entries held in eight
// registers, which costs less than gathering them.
// The entries of thirty-two 8-bit CLUT indices (16-bit lanes) from the 256
// held in t: each permute picks from 64 entries by the index's low six bits.
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline __m512i clut_entries32(
    const __m512i t[8], __m512i index) {
    // A two-table permute uses six index bits: five for the lane and one for the table. Bit 6 then
    // chooses between two such pairs and bit 7 between the two halves of the CLUT. Index 200 has
    // bits 7 and 6 set and 8 in the low six, so it takes entry 8 of t[6] and t[7], which is 192 +
    // 8.
    const __mmask32 hi6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
    const __m512i a = _mm512_mask_blend_epi16(hi6, _mm512_permutex2var_epi16(t[0], index, t[1]),
                                              _mm512_permutex2var_epi16(t[2], index, t[3]));
    const __m512i b = _mm512_mask_blend_epi16(hi6, _mm512_permutex2var_epi16(t[4], index, t[5]),
                                              _mm512_permutex2var_epi16(t[6], index, t[7]));
    return _mm512_mask_blend_epi16(_mm512_test_epi16_mask(index, _mm512_set1_epi16(128)), a, b);
}

// texel holds indices on entry and colours on return, so it must be called exactly once over a
// given stretch; a second pass would use the colours as indices.
SW_AVX512 void clut_lookup_avx512(const uint16_t* entries, uint16_t* texel, int n) {
    __m512i t[8];
    // All 256 entries are loaded, however few pixels follow, so entries must be the full run that
    // clut_sampler<1> accepted.
    for (int k = 0; k < 8; ++k) t[k] = _mm512_loadu_si512(entries + 32 * k);
    for (int i = 0; i < n; i += 32) {
        // The mask for the last group is built by a shift, and the full group is handled apart
        // because shifting a 32-bit mask by 32 is undefined. With n = 40 the second pass has eight
        // pixels left and the mask 0xFF. Masked-out lanes are neither read nor written.
        const __mmask32 in = n - i >= 32 ? ~__mmask32{0} : (__mmask32{1} << (n - i)) - 1;
        const __m512i index = _mm512_maskz_loadu_epi16(in, texel + i);
        _mm512_mask_storeu_epi16(texel + i, in, clut_entries32(t, index));
    }
}

// lanes past n are worked out and not stored); CLUT entries through clut
// where LOOKUP: 4-bit ones by one permute of the sixteen, 8-bit ones by
// clut_lookup_avx512 after the indices.
// What tex_point16 addresses its texels with, broadcast once.
template <int DEPTH, bool LOOKUP>
struct PointTexels16 {
    // The 512-bit counterpart of Window8, texels8 and the CLUT lookup in one object. It copies the
    // values it needs out of the samplers and keeps only the VRAM pointer, so it does not hold on
    // to s or clut after construction.
    const uint16_t* vram;
    __m512i and_u8, or_u, or_u8, and_v8, or_v, base_x, base_y, base_bits, clut_row, clut_x, table;
    SW_AVX512 PointTexels16(const TexSampler& s, const ClutSampler* clut)
        : vram(s.vram),
          and_u8(_mm512_set1_epi32(s.and_u & 255)),
          or_u(_mm512_set1_epi32(s.or_u)),
          or_u8(_mm512_set1_epi32(s.or_u & 255)),
          and_v8(_mm512_set1_epi32(s.and_v & 255)),
          or_v(_mm512_set1_epi32(s.or_v)),
          base_x(_mm512_set1_epi32(s.base_x)),
          base_y(_mm512_set1_epi32(s.base_y)),
          // Below 15 bits, the bit of the index in its 32-bit word is that of
          // u + base_x * (texels per VRAM value) among the word's texels.
          base_bits(_mm512_set1_epi32(s.base_x * (DEPTH == 1 ? 2 : 4))),
          clut_row(_mm512_set1_epi32(s.clut_y << 10)),
          clut_x(_mm512_set1_epi32(s.clut_x)),
          table(_mm512_setzero_si512()) {
        // The sixteen entries fit one register as 32-bit lanes, each joined from its low byte in
        // lo and its high byte in hi. A single lane permute by the index then finds the entry. In
        // the other cases table stays zero and is not read.
        if constexpr (LOOKUP && DEPTH == 0) {
            const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(clut->lo));
            const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(clut->hi));
            table = _mm512_or_si512(_mm512_cvtepu8_epi32(lo),
                                    _mm512_slli_epi32(_mm512_cvtepu8_epi32(hi), 8));
        }
    }
    // The texels at texel-space u and v, each in the low half of its lane;
    // with an 8-bit CLUT taken in, their CLUT indices instead.
    SW_AVX512 __attribute__((always_inline)) __m512i operator()(__m512 u, __m512 v) const {
        const __m512i m1023 = _mm512_set1_epi32(1023);
        // point_texels8's addressing.
        __m512i uu = _mm512_and_si512(_mm512_cvttps_epi32(u), and_u8), col;
        if constexpr (DEPTH == 2) {
            col = _mm512_and_si512(_mm512_add_epi32(base_x, _mm512_or_si512(uu, or_u)), m1023);
        } else {
            uu = _mm512_or_si512(uu, or_u8);
            col = _mm512_and_si512(
                _mm512_add_epi32(base_x, _mm512_srli_epi32(uu, DEPTH == 1 ? 1 : 2)), m1023);
        }
        const __m512i vv = _mm512_or_si512(_mm512_and_si512(_mm512_cvttps_epi32(v), and_v8), or_v);
        const __m512i off = _mm512_add_epi32(
            _mm512_slli_epi32(
                _mm512_and_si512(_mm512_add_epi32(vv, base_y), _mm512_set1_epi32(511)), 10),
            col);
        if constexpr (DEPTH == 2) {
            return vram_values16(vram, off);
        } else {
            constexpr int kMask = DEPTH == 1 ? 255 : 15;
            // This finds the bit position in the 32-bit word in one step, where the AVX2 path adds
            // two shifts. At depth 0 with base_x = 3 and uu = 1, (1 + 12) & 7 = 5 and 5 << 2 = 20:
            // the second nibble of an odd value, so 16 + 4. The row and the wrap at 1024 move the
            // offset by even amounts and cannot change it.
            const __m512i bits =
                _mm512_slli_epi32(_mm512_and_si512(_mm512_add_epi32(uu, base_bits),
                                                   _mm512_set1_epi32(DEPTH == 1 ? 3 : 7)),
                                  DEPTH == 1 ? 3 : 2);
            const __m512i index = _mm512_and_si512(
                _mm512_srlv_epi32(gather_words16(vram, off), bits), _mm512_set1_epi32(kMask));
            if constexpr (LOOKUP && DEPTH == 0) {
                return _mm512_permutexvar_epi32(index, table);
            } else if constexpr (LOOKUP && DEPTH == 1) {
                // The lookup is left to the caller, who can do thirty-two indices in one go with
                // clut_entries32 or clut_lookup_avx512. A caller that forgets it would store the
                // indices as colours.
                return index;
            } else {
                // CLUT entries wrap past the last column, as texel_at_depth has them.
                return vram_values16(
                    vram, _mm512_add_epi32(
                              clut_row, _mm512_and_si512(_mm512_add_epi32(clut_x, index), m1023)));
            }
        }
    }
};

template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP>
SW_AVX512 void tex_point16(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s, int x0,
                           int n, SpanTexCoords* tc, const ClutSampler* clut) {
    const RowLanes16<SHADED, PERSPECTIVE> l(row, tr);
    const PointTexels16<DEPTH, LOOKUP> texels(s, clut);
    __m512i k =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(x0 - row.x_left)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    // The loop runs over the partial last group too, with in cutting the stores to the pixels
    // wanted, so no one-pixel tail is needed. For n = 20 the second pass has the mask 0xF.
    for (int i = 0; i < n; i += 16, k = _mm512_add_epi32(k, _mm512_set1_epi32(16))) {
        const __mmask16 in = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        __m512 u, v;
        l.at(k, in, tc->shade, i, u, v);
        _mm512_mask_cvtepi32_storeu_epi16(tc->texel + i, in, texels(u, v));
    }
    // This must come after the loop, since until here texel holds 8-bit indices. It works in place
    // over the same n pixels.
    if constexpr (LOOKUP && DEPTH == 1) clut_lookup_avx512(clut->entries, tc->texel, n);
}

}  // namespace

// The choice is made afresh for each row, from the current settings and the range of the offsets.
// A row that does not fit is sent to tex_point_road8, which checks again and does it pixel by
// pixel.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 void span_tex_point_avx2(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s,
                                 int x0, int n, SpanTexCoords* tc) {
    if (raster_avx512() && span_offsets_fit(row, x0, n))
        tex_point16<DEPTH, SHADED, PERSPECTIVE, false>(row, tr, s, x0, n, tc, nullptr);
    else
        tex_point_road8<DEPTH, SHADED, PERSPECTIVE, false>(row, tr, s, x0, n, tc, nullptr);
}

// c must come from a clut_sampler call of the same DEPTH that returned true, because both paths
// read its tables or entries without a further check. The texture itself is addressed through the
// sampler kept in c.s.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 void span_tex_point_clut_avx2(const SpanRow& row, const SpanTexRow& tr,
                                      const ClutSampler& c, int x0, int n, SpanTexCoords* tc) {
    if (raster_avx512() && span_offsets_fit(row, x0, n))
        tex_point16<DEPTH, SHADED, PERSPECTIVE, true>(row, tr, c.s, x0, n, tc, &c);
    else
        tex_point_road8<DEPTH, SHADED, PERSPECTIVE, true>(row, tr, c.s, x0, n, tc, &c);
}

namespace {

// Eight 16-bit values in the low halves of a's lanes, then eight of b's.
SW_AVX2_INLINE __m256i pack16(__m256i a, __m256i b) {
    // The 256-bit pack works in halves and gives a0-3, b0-3, a4-7, b4-7. The permute swaps the two
    // middle quarters, so the result is a0-7 followed by b0-7. Values must be in 0-65535, or the
    // pack saturates them.
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

// The texels of a row for paint_row16, from its coordinates: sixteen from
// offset i (the second eight only where i + 8 < n), their shading to shade.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP>
struct RowTexels {
    RowLanes8<SHADED, PERSPECTIVE> lanes;
    // s, win and lookup are held by reference, so the sampler and the TexPrep they come from must
    // live as long as this object; the broadcast row values and k0 are its own.
    const TexSampler& s;
    const Window8& win;
    const Entries8<DEPTH, LOOKUP>& lookup;
    __m256i k0;
    SW_AVX2_INLINE __m256i operator()(int i, int n, __m256i shade[3]) const {
        const __m256i zero = _mm256_setzero_si256();
        __m256 u, v;
        __m256i sa[3], sb[3] = {zero, zero, zero};
        const __m256i k = _mm256_add_epi32(k0, _mm256_set1_epi32(i));
        tex_coords8_in<SHADED, PERSPECTIVE>(lanes, k, &u, &v, sa);
        const __m256i ta = point_texels8<DEPTH, LOOKUP>(s, win, lookup, u, v);
        __m256i tb = zero;
        // A row of eight pixels or fewer skips half of the work. The second eight texels stay 0
        // then, which paint_row16 takes as pixels to leave alone. Lanes past n within a group that
        // does run still fetch, at offsets that the row and column masks keep inside VRAM.
        if (i + 8 < n) {
            tex_coords8_in<SHADED, PERSPECTIVE>(lanes, _mm256_add_epi32(k, _mm256_set1_epi32(8)),
                                                &u, &v, sb);
            tb = point_texels8<DEPTH, LOOKUP>(s, win, lookup, u, v);
        }
        if constexpr (SHADED)
            for (int ch = 0; ch < 3; ++ch) shade[ch] = pack16(sa[ch], sb[ch]);
        return pack16(ta, tb);
    }
};

// The same from texel coordinates 0-255 in tc.u and tc.v.
template <int DEPTH, bool LOOKUP>
struct ArrayTexels {
    const SpanTexCoords& tc;
    const TexSampler& s;
    Window8 win;
    Entries8<DEPTH, LOOKUP> lookup;
    // Eight coordinates are loaded whatever n is, so tc.u and tc.v must be readable up to the next
    // multiple of eight past the last pixel. What such extra lanes hold does not matter to the
    // result, since they are not stored.
    SW_AVX2_INLINE __m256i at(int i) const {
        __m256i shift;
        const __m256i col = tex_col8<DEPTH>(
            win, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc.u + i)), &shift);
        const __m256i off = _mm256_add_epi32(
            tex_row8(win, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc.v + i))), col);
        return any_texels8<DEPTH, LOOKUP>(s, lookup, off, shift);
    }
    SW_AVX2_INLINE __m256i operator()(int i, int n, __m256i*) const {
        return pack16(at(i), i + 8 < n ? at(i + 8) : _mm256_setzero_si256());
    }
};

// A SpanPaint's values broadcast, with the constants paint_row16 takes.
struct PaintLanes {
    // All lanes are 16 bits wide here, unlike those of Window8. lane numbers them from 0 to 15,
    // and comparing it with the count of pixels left gives the mask for a last group.
    __m256i semi, cr, cg, cb, check, set, low15, lane;
    SW_AVX2 explicit PaintLanes(const SpanPaint& p)
        : semi(_mm256_set1_epi16(static_cast<int16_t>(p.semi_bit))),
          cr(_mm256_set1_epi16(static_cast<int16_t>(p.mr))),
          cg(_mm256_set1_epi16(static_cast<int16_t>(p.mg))),
          cb(_mm256_set1_epi16(static_cast<int16_t>(p.mb))),
          check(_mm256_set1_epi16(static_cast<int16_t>(p.rule.check))),
          set(_mm256_set1_epi16(static_cast<int16_t>(p.rule.set))),
          low15(_mm256_set1_epi16(0x7FFF)),
          lane(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)) {}
};

// Colours and the write rule without blending of n pixels whose texels
// (and, shaded, shading) texels gives sixteen at a time; raw texels where
// RAW. room counts the pixels from dst inside the surface row.
template <bool SHADED, bool RAW, class Texels, int MODE = -1>
SW_AVX2_INLINE bool paint_row16(const Texels& texels, const SpanPaint& p, const PaintLanes& pl,
                                uint16_t* dst, int n, int room) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i &semi = pl.semi, &cr = pl.cr, &cg = pl.cg, &cb = pl.cb;
    const __m256i &check = pl.check, &set = pl.set, &low15 = pl.low15, &lane = pl.lane;
    __m256i any = zero;
    // Two records are kept because the two write paths report differently: the vector path gathers
    // its masks in any, the one-pixel path sets this flag. The result joins them.
    bool wrote = false;
    for (int i = 0; i < n; i += 16) {
        __m256i shade[3];
        // Lanes past n are never stored.
        const __m256i t = texels(i, n, shade);
        __m256i m0 = cr, m1 = cg, m2 = cb;
        if constexpr (SHADED) m0 = shade[0], m1 = shade[1], m2 = shade[2];
        const __m256i c = tex_colour16(t, RAW, m0, m1, m2, semi);
        // Transparency is judged on the texel as fetched, before modulation. A texel of 0 is left
        // out, while one that modulation darkens to black is still drawn, and so is 0x8000, which
        // is black with bit 15 set.
        const __m256i skip = _mm256_cmpeq_epi16(t, zero);
        // The test is on the surface row and not on n: sixteen values may be loaded and stored
        // only while they all lie within room. With n = 5 and room = 20 the vector path runs with
        // eleven lanes masked; with room = 9 the five pixels are put singly.
        if (i + 16 <= room) {
            // The lanes past n are read and stored back unchanged.
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
            __m256i f = _mm256_and_si256(c, low15);
            // Only pixels with bit 15 left in c blend, and tex_colour16 leaves it only where semi
            // allows. In the unblended form the bit is simply dropped by low15 above.
            if constexpr (MODE >= 0)
                f = _mm256_blendv_epi8(f, blend16<MODE>(d, f), _mm256_srai_epi16(c, 15));
            f = _mm256_or_si256(f, set);
            __m256i put =
                _mm256_andnot_si256(skip, _mm256_cmpeq_epi16(_mm256_and_si256(d, check), zero));
            if (i + 16 > n)
                put = _mm256_and_si256(
                    put, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(n - i)), lane));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(d, f, put));
            any = _mm256_or_si256(any, put);
        } else {
            // The end of the surface row: the pixels that lie in it one at a time.
            alignas(32) uint16_t colour[16], skipped[16];
            _mm256_store_si256(reinterpret_cast<__m256i*>(colour), c);
            _mm256_store_si256(reinterpret_cast<__m256i*>(skipped), skip);
            // The loop is bounded by n and the group size alone, so n must not be larger than
            // room.
            const int m = n - i < 16 ? n - i : 16;
            for (int k = 0; k < m; ++k) {
                if (skipped[k]) continue;
                // The colour goes over without bit 15, which is passed as the separate blending
                // flag, matching what the vector path does with its shifted mask. The OR
                // assignment evaluates its right side each time, so a pixel is put even after an
                // earlier one was written.
                wrote |= raster_put(p.rule, dst + i + k, static_cast<uint16_t>(colour[k] & 0x7FFF),
                                    MODE >= 0 && (colour[k] & 0x8000) != 0);
            }
        }
    }
    return _mm256_movemask_epi8(any) != 0 || wrote;
}

// What the short-row pass takes from its primitive, laid out once in a
// SpanTexPrep so that each row loads it instead of broadcasting it again.
template <int DEPTH>
struct TexPrep {
    Window8 win;
    // Entries8 ignores its LOOKUP argument when it names the type, so one member can hold either a
    // filled table or an empty one. Which of the two it is has to be read from the clut pointer in
    // SpanTexPrep.
    Entries8<DEPTH, true> lookup;  // zero where the CLUT is not taken in
    PaintLanes paint;
};
// SpanTexPrep stores this structure as raw bytes, so its size and alignment are checked here.
// Testing one depth is enough, because the members of ClutEntries8 are the same for each of them.
// Adding a field to Window8 or PaintLanes may call for more bytes there.
static_assert(sizeof(TexPrep<1>) <= sizeof(SpanTexPrep) && alignof(TexPrep<1>) <= 32);

template <int DEPTH>
SW_AVX2_INLINE const TexPrep<DEPTH>& tex_prep(const SpanTexPrep& p) {
    // The bytes must have been filled by span_tex_prep_avx2 with the same DEPTH. std::launder is
    // needed since the object was made by placement new in storage of another type.
    return *std::launder(reinterpret_cast<const TexPrep<DEPTH>*>(p.bytes));
}

// span_tex_row_avx2 with the CLUT entries through clut where LOOKUP, raw
// texels where RAW.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP, bool RAW>
SW_AVX2_INLINE bool tex_row16(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s,
                              const TexPrep<DEPTH>& prep, const SpanPaint& p, uint16_t* dst, int x0,
                              int n, int room) {
    const RowTexels<DEPTH, SHADED, PERSPECTIVE, LOOKUP> texels{
        RowLanes8<SHADED, PERSPECTIVE>(row, tr), s, prep.win, prep.lookup, row_offsets8(row, x0)};
    // MODE is left at its default of -1, so this path does not blend: bit 15 of a texel has no
    // influence on what is written here, and check and set apply as usual.
    return paint_row16<SHADED, RAW>(texels, p, prep.paint, dst, n, room);
}

// span_fetch_row_avx2 likewise.
template <int DEPTH, bool LOOKUP, bool RAW>
SW_AVX2_INLINE bool fetch_row16(const SpanTexCoords& tc, const TexSampler& s,
                                const ClutSampler* clut, const SpanPaint& p, uint16_t* dst, int n,
                                int room) {
    const ArrayTexels<DEPTH, LOOKUP> texels{tc, s, window8(s), entries8<DEPTH, LOOKUP>(clut)};
    return paint_row16<false, RAW>(texels, p, PaintLanes(p), dst, n, room);
}

// Sixteen 16-bit values from p, the second eight only where i + 8 < n (the
// stages fill whole groups of eight).
SW_AVX2_INLINE __m256i load16(const uint16_t* p, int i, int n) {
    // Only the first eight values are read when no more are wanted, since the stages may not have
    // filled what follows. The upper half is then zero and, taken as texels, counts as
    // transparent.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    return i + 8 < n ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i))
                     : _mm256_zextsi128_si256(a);
}

// The texels (and shading) a point stage left in tc, for paint_row16.
template <bool SHADED>
struct StoredTexels {
    const SpanTexCoords& tc;
    SW_AVX2_INLINE __m256i operator()(int i, int n, __m256i shade[3]) const {
        if constexpr (SHADED)
            for (int ch = 0; ch < 3; ++ch) shade[ch] = load16(tc.shade[ch], i, n);
        return load16(tc.texel, i, n);
    }
};

}  // namespace

namespace {

// Whether texels are raw is settled once per row here and becomes a template argument, so the loop
// holds no test for it. Kept out of line, each pairing of SHADED and MODE exists as one function
// holding both forms.
template <bool SHADED, int MODE>
[[gnu::noinline]] SW_AVX2 bool paint_stored16(const SpanTexCoords& tc, const SpanPaint& paint,
                                              uint16_t* dst, int n, int room) {
    const StoredTexels<SHADED> texels{tc};
    const PaintLanes lanes(paint);
    return paint.raw ? paint_row16<SHADED, true, StoredTexels<SHADED>, MODE>(texels, paint, lanes,
                                                                             dst, n, room)
                     : paint_row16<SHADED, false, StoredTexels<SHADED>, MODE>(texels, paint, lanes,
                                                                              dst, n, room);
}

}  // namespace

namespace {

// paint_stored16 thirty-two pixels at a time: the loads and stores masked to
// the n pixels, so that nothing past them is read or written.
template <bool SHADED, bool RAW, int MODE>
SW_AVX512_INLINE bool paint_stored32(const SpanTexCoords& tc, const SpanPaint& p, uint16_t* dst,
                                     int n) {
    const Paint32 paint(p);
    __m512i m[3] = {paint.m[0], paint.m[1], paint.m[2]};
    __mmask32 any = 0;
    for (int i = 0; i < n; i += 32) {
        const __mmask32 in = n - i >= 32 ? ~__mmask32{0} : (__mmask32{1} << (n - i)) - 1;
        const __m512i t = _mm512_maskz_loadu_epi16(in, tc.texel + i);
        // Raw colours ignore the modulators, so their shading is not even loaded. In the unshaded
        // case m keeps the three constants set before the loop.
        if constexpr (SHADED && !RAW)
            for (int ch = 0; ch < 3; ++ch) m[ch] = _mm512_maskz_loadu_epi16(in, tc.shade[ch] + i);
        any |= put32<RAW, MODE>(t, m, paint, in, dst + i);
    }
    // put32 reports the pixels of its group as a mask, and the masks are ORed together. The caller
    // learns only whether at least one pixel was written, which is what marking a row needs.
    return any != 0;
}

template <bool SHADED, int MODE>
SW_AVX512_INLINE bool paint_stored32_by_raw(const SpanTexCoords& tc, const SpanPaint& p,
                                            uint16_t* dst, int n) {
    return p.raw ? paint_stored32<SHADED, true, MODE>(tc, p, dst, n)
                 : paint_stored32<SHADED, false, MODE>(tc, p, dst, n);
}

// span_paint_row_avx2 thirty-two pixels at a time.
template <bool SHADED>
[[gnu::noinline]] SW_AVX512 bool paint_row32(const SpanTexCoords& tc, const SpanPaint& p,
                                             uint16_t* dst, int n) {
    // A rule without semi is drawn with mode -1, whatever its mode field says. With semi, modes 0
    // to 2 have cases of their own and any other value is drawn as 3, the same reading as in the
    // AVX2 functions.
    if (!p.rule.semi) return paint_stored32_by_raw<SHADED, -1>(tc, p, dst, n);
    switch (p.rule.mode) {
        case 0:
            return paint_stored32_by_raw<SHADED, 0>(tc, p, dst, n);
        case 1:
            return paint_stored32_by_raw<SHADED, 1>(tc, p, dst, n);
        case 2:
            return paint_stored32_by_raw<SHADED, 2>(tc, p, dst, n);
        default:
            return paint_stored32_by_raw<SHADED, 3>(tc, p, dst, n);
    }
}

// The loop of tex_row32 with the coordinates of the lanes at offsets k from
// l, the texels through texels and, 8-bit CLUT taken in, entries.
// Where MODE is a blending mode, texels with paint's semi bit blend.
template <int DEPTH, bool SHADED, bool LOOKUP, bool RAW, int MODE = -1, class Lanes>
SW_AVX512_INLINE bool lanes_row32(const Lanes& l, const PointTexels16<DEPTH, LOOKUP>& texels,
                                  const __m512i* entries, const SpanPaint& p, uint16_t* dst,
                                  __m512i k, int n) {
    const Paint32 paint(p);
    __m512i m[3] = {paint.m[0], paint.m[1], paint.m[2]};
    __mmask32 any = 0;
    for (int i = 0; i < n; i += 32, k = _mm512_add_epi32(k, _mm512_set1_epi32(32))) {
        const __mmask32 in = n - i >= 32 ? ~__mmask32{0} : (__mmask32{1} << (n - i)) - 1;
        const __m512i zero = _mm512_setzero_si512();
        __m512 u, v;
        __m512i sa[3], sb[3] = {zero, zero, zero};
        l.at(k, u, v, sa);
        const __m512i ta = texels(u, v);
        __m512i tb = zero;
        // The second sixteen are worked out only if a pixel lies there: for n = 40 the second pass
        // has eight left and stops after the first sixteen. Their texels stay 0 otherwise.
        if (i + 16 < n) {
            l.at(_mm512_add_epi32(k, _mm512_set1_epi32(16)), u, v, sb);
            tb = texels(u, v);
        }
        __m512i t = pack32(ta, tb);
        // Up to here t holds CLUT indices. The lanes left at 0 become entry 0, which need not be
        // transparent, so after this step only the mask in keeps them from being written.
        if constexpr (DEPTH == 1 && LOOKUP) t = clut_entries32(entries, t);
        if constexpr (SHADED && !RAW)
            for (int ch = 0; ch < 3; ++ch) m[ch] = pack32(sa[ch], sb[ch]);
        any |= put32<RAW, MODE>(t, m, paint, in, dst + i);
    }
    return any != 0;
}

// The 8-bit CLUT entries tex_row32 looks indices up in, where LOOKUP.
template <int DEPTH, bool LOOKUP>
struct Entries32 {
    // Where no 8-bit lookup takes place the array shrinks to one register that is never loaded.
    // lanes_row32 uses the pointer to it only for DEPTH 1 with LOOKUP, so the unset value is not
    // read.
    __m512i t[DEPTH == 1 && LOOKUP ? 8 : 1];
    SW_AVX512 explicit Entries32(const ClutSampler* clut) {
        if constexpr (DEPTH == 1 && LOOKUP)
            for (int k = 0; k < 8; ++k) t[k] = _mm512_loadu_si512(clut->entries + 32 * k);
    }
};

// span_tex_row_avx2 with AVX-512: the coordinates and texels sixteen at a
// time, the colours and the write thirty-two at a time in registers, the
// loads and stores masked to the n pixels (so nothing past them is read or
// written). CLUT entries through clut where LOOKUP, raw texels where RAW.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP, bool RAW>
SW_AVX512_INLINE bool tex_row32(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s,
                                const ClutSampler* clut, const SpanPaint& p, uint16_t* dst, int x0,
                                int n) {
    // Unlike tex_row16 this takes no room argument: the masked loads and stores touch only the n
    // pixels, so the distance to the end of the surface row makes no difference.
    const RowLanes16<SHADED, PERSPECTIVE> l(row, tr);
    const PointTexels16<DEPTH, LOOKUP> texels(s, clut);
    const Entries32<DEPTH, LOOKUP> entries(clut);
    const __m512i k =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(x0 - row.x_left)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    return lanes_row32<DEPTH, SHADED, LOOKUP, RAW>(l, texels, entries.t, p, dst, k, n);
}

// A sprite row's coordinates for lanes_row32: texel columns
// (u + (k >> shift)) & 255 at offsets k, and texel row v, as floats that
// PointTexels16 truncates back to the same integers.
struct SpriteLanes16 {
    __m512i u;
    __m512 v;
    __m128i shift;
    SW_AVX512 __attribute__((always_inline)) void at(__m512i k, __m512& uf, __m512& vf,
                                                     __m512i*) const {
        // For u = 250, a shift of 1 and k = 14, the column is 250 + 7 = 257, wrapped to 1. Whole
        // numbers of 0-255 are exact as floats, so the truncation in PointTexels16 returns the
        // same column. The last argument, for shading, is not touched, as sprite rows run with
        // SHADED off.
        uf = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_add_epi32(u, _mm512_srl_epi32(k, shift)),
                                                 _mm512_set1_epi32(255)));
        vf = v;
    }
};

// Each kind out of line, as the filtered rows are: inlined into one body per
// depth, twenty of them were slow to compile with the sanitizers.
template <int DEPTH, bool LOOKUP, bool RAW, int MODE>
[[gnu::noinline]] SW_AVX512 void sprite_rows32(const SpanSprite& sp, const TexSampler& s,
                                               const ClutSampler* clut, const SpanPaint& p) {
    const PointTexels16<DEPTH, LOOKUP> texels(s, clut);
    const Entries32<DEPTH, LOOKUP> entries(clut);
    // v starts at zero only as a placeholder, because each row sets it before the lanes are used.
    // The columns are the same for all rows, so u, the shift and the start offsets are broadcast
    // once for the whole sprite.
    SpriteLanes16 l{_mm512_set1_epi32(sp.u), _mm512_setzero_ps(), _mm_cvtsi32_si128(sp.shift)};
    const __m512i k =
        _mm512_add_epi32(_mm512_set1_epi32(sp.j0),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    // The row start is computed in 64 bits, so that y0 * width cannot overflow an int on the way
    // to the pointer.
    uint16_t* dst = sp.pixels + static_cast<int64_t>(sp.y0) * sp.width + sp.x0;
    for (int r = 0; r < sp.rows; ++r, dst += sp.width) {
        // With a shift of 1 a texel row serves two surface rows. From i0 = 1, rows r = 0, 1, 2 and
        // 3 read texel rows v + 0, v + 1, v + 1 and v + 2, so a sprite cut at the top starts in
        // the middle of a texel. The result wraps at 256.
        l.v = _mm512_set1_ps(static_cast<float>((sp.v + ((sp.i0 + r) >> sp.shift)) & 255));
        // A row is marked only when a pixel of it was written; one that is wholly transparent or
        // refused by the check bits leaves no mark. The row number is that of the surface, y0 + r.
        if (lanes_row32<DEPTH, false, LOOKUP, RAW, MODE>(l, texels, entries.t, p, dst, k, sp.n))
            raster_mark_row(p.rule, sp.y0 + r);
    }
}

template <int DEPTH, bool LOOKUP, int MODE>
SW_AVX512_INLINE void sprite_rows32_by_raw(const SpanSprite& sp, const TexSampler& s,
                                           const ClutSampler* clut, const SpanPaint& p) {
    if (p.raw)
        sprite_rows32<DEPTH, LOOKUP, true, MODE>(sp, s, clut, p);
    else
        sprite_rows32<DEPTH, LOOKUP, false, MODE>(sp, s, clut, p);
}

// Turns the rule into template arguments once per sprite, so that neither the row loop nor the
// pixel loop tests the mode. sprite_rows32_by_raw then does the same for raw texels.
template <int DEPTH, bool LOOKUP>
SW_AVX512_INLINE void sprite_rows32_by_mode(const SpanSprite& sp, const TexSampler& s,
                                            const ClutSampler* clut, const SpanPaint& p) {
    if (!p.rule.semi) return sprite_rows32_by_raw<DEPTH, LOOKUP, -1>(sp, s, clut, p);
    switch (p.rule.mode) {
        case 0:
            return sprite_rows32_by_raw<DEPTH, LOOKUP, 0>(sp, s, clut, p);
        case 1:
            return sprite_rows32_by_raw<DEPTH, LOOKUP, 1>(sp, s, clut, p);
        case 2:
            return sprite_rows32_by_raw<DEPTH, LOOKUP, 2>(sp, s, clut, p);
        default:
            return sprite_rows32_by_raw<DEPTH, LOOKUP, 3>(sp, s, clut, p);
    }
}

// span_sprite_rows_avx2 with AVX-512.
template <int DEPTH>
[[gnu::noinline]] SW_AVX512 void sprite_rows_avx512(const SpanSprite& sp, const TexSampler& s,
                                                    const ClutSampler* clut, const SpanPaint& p) {
    // A 4-bit texture goes through its taken-in CLUT without a test, so clut must not be null at
    // this depth; clut_sampler<0> cannot refuse one. At 8 bits a null clut is allowed and the
    // entries are then read from VRAM.
    if constexpr (DEPTH == 0) {
        sprite_rows32_by_mode<0, true>(sp, s, clut, p);
    } else {
        if constexpr (DEPTH == 1) {
            if (clut) return sprite_rows32_by_mode<1, true>(sp, s, clut, p);
        }
        sprite_rows32_by_mode<DEPTH, false>(sp, s, nullptr, p);
    }
}

}  // namespace

template <bool SHADED>
SW_AVX2 bool span_paint_row_avx2(const SpanTexCoords& tc, const SpanPaint& paint, uint16_t* dst,
                                 int n, int room) {
    // The flag comes from the paint and not from raster_avx512(), so the choice stays the same for
    // as long as a caller reuses that paint. room is not passed on, because the wide path masks
    // its accesses to n pixels.
    if (paint.avx512) return paint_row32<SHADED>(tc, paint, dst, n);
    if (!paint.rule.semi) return paint_stored16<SHADED, -1>(tc, paint, dst, n, room);
    switch (paint.rule.mode) {
        case 0:
            return paint_stored16<SHADED, 0>(tc, paint, dst, n, room);
        case 1:
            return paint_stored16<SHADED, 1>(tc, paint, dst, n, room);
        case 2:
            return paint_stored16<SHADED, 2>(tc, paint, dst, n, room);
        default:
            return paint_stored16<SHADED, 3>(tc, paint, dst, n, room);
    }
}

template SW_AVX2 bool span_paint_row_avx2<false>(const SpanTexCoords&, const SpanPaint&, uint16_t*,
                                                 int, int);
template SW_AVX2 bool span_paint_row_avx2<true>(const SpanTexCoords&, const SpanPaint&, uint16_t*,
                                                int, int);

// Does the set-up that the rows of one primitive share: window, CLUT tables and paint values are
// broadcast here and only loaded by each row. It has to run again when the sampler, the CLUT or
// the paint changes, as the rows read the prepared copies.
template <int DEPTH>
SW_AVX2 void span_tex_prep_avx2(const TexSampler& s, const ClutSampler* clut,
                                const SpanPaint& paint, SpanTexPrep* out) {
    // The object is built in place inside out->bytes, and tex_prep reads it back by DEPTH. Without
    // a CLUT, or at depth 2, the tables are zeroed, so the structure is complete in both cases.
    if (clut && DEPTH != 2)
        new (out->bytes) TexPrep<DEPTH>{window8(s), entries8<DEPTH, true>(clut), PaintLanes(paint)};
    else
        new (out->bytes)
            TexPrep<DEPTH>{window8(s), entries8<DEPTH, false>(clut), PaintLanes(paint)};
    // The sampler and the CLUT are kept as pointers and must outlive the prep, while the paint is
    // copied. Rows use s for VRAM and the CLUT position, and clut to tell whether the prepared
    // tables are filled.
    out->s = &s;
    out->clut = clut;
    out->paint = paint;
}

template SW_AVX2 void span_tex_prep_avx2<0>(const TexSampler&, const ClutSampler*, const SpanPaint&,
                                            SpanTexPrep*);
template SW_AVX2 void span_tex_prep_avx2<1>(const TexSampler&, const ClutSampler*, const SpanPaint&,
                                            SpanTexPrep*);
template SW_AVX2 void span_tex_prep_avx2<2>(const TexSampler&, const ClutSampler*, const SpanPaint&,
                                            SpanTexPrep*);

// Picks the fixed form of tex_row16 for one row from what the prep holds. A prep with a CLUT takes
// the lookup form; without one the same row reads its entries from VRAM. The result tells whether
// a pixel was written, and marking the row is left to the caller.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 bool span_tex_row_avx2(const SpanRow& row, const SpanTexRow& tr, const SpanTexPrep& prep,
                               uint16_t* dst, int x0, int n, int room) {
    const TexPrep<DEPTH>& p = tex_prep<DEPTH>(prep);
    const TexSampler& s = *prep.s;
    const ClutSampler* clut = prep.clut;
    const SpanPaint& paint = prep.paint;
    if constexpr (DEPTH != 2) {
        if (clut)
            return paint.raw ? tex_row16<DEPTH, SHADED, PERSPECTIVE, true, true>(
                                   row, tr, s, p, paint, dst, x0, n, room)
                             : tex_row16<DEPTH, SHADED, PERSPECTIVE, true, false>(
                                   row, tr, s, p, paint, dst, x0, n, room);
    }
    return paint.raw ? tex_row16<DEPTH, SHADED, PERSPECTIVE, false, true>(row, tr, s, p, paint, dst,
                                                                          x0, n, room)
                     : tex_row16<DEPTH, SHADED, PERSPECTIVE, false, false>(row, tr, s, p, paint,
                                                                           dst, x0, n, room);
}

namespace {

// The rows are drawn in the order of the array, so where two jobs cover the same pixel the later
// one finds what the earlier one wrote and is tested against its bits.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool LOOKUP, bool RAW>
SW_AVX2_INLINE void tex_rows16(const SpanTexRowJob* jobs, int count, const SpanTexPrep& prep) {
    const TexPrep<DEPTH>& p = tex_prep<DEPTH>(prep);
    for (int k = 0; k < count; ++k) {
        const SpanTexRowJob& j = jobs[k];
        if (tex_row16<DEPTH, SHADED, PERSPECTIVE, LOOKUP, RAW>(j.row, j.tr, *prep.s, p, prep.paint,
                                                               j.dst, j.x0, j.n, j.room))
            raster_mark_row(prep.paint.rule, j.y);
    }
}

}  // namespace

// The batch form of span_tex_row_avx2: the tests for a CLUT and for raw texels are made once and
// the row code is inlined into the loop. All jobs share one prep, so they must belong to the same
// texture, CLUT and paint. Rows are marked here, unlike in the single-row form.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 void span_tex_rows_avx2(const SpanTexRowJob* jobs, int count, const SpanTexPrep& prep) {
    if constexpr (DEPTH != 2) {
        if (prep.clut) {
            if (prep.paint.raw)
                tex_rows16<DEPTH, SHADED, PERSPECTIVE, true, true>(jobs, count, prep);
            else
                tex_rows16<DEPTH, SHADED, PERSPECTIVE, true, false>(jobs, count, prep);
            return;
        }
    }
    if (prep.paint.raw)
        tex_rows16<DEPTH, SHADED, PERSPECTIVE, false, true>(jobs, count, prep);
    else
        tex_rows16<DEPTH, SHADED, PERSPECTIVE, false, false>(jobs, count, prep);
}

template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 bool span_tex_row_avx2(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s,
                               const ClutSampler* clut, const SpanPaint& paint, uint16_t* dst,
                               int x0, int n, int room) {
    // The prep lives on the stack for this one row, and its pointers refer to the arguments, which
    // outlive it. A primitive with many rows does better to build one prep and use the other
    // overload or span_tex_rows_avx2.
    SpanTexPrep prep;
    span_tex_prep_avx2<DEPTH>(s, clut, paint, &prep);
    if (paint.avx512)
        return span_tex_row_avx512<DEPTH, SHADED, PERSPECTIVE>(row, tr, prep, dst, x0, n);
    return span_tex_row_avx2<DEPTH, SHADED, PERSPECTIVE>(row, tr, prep, dst, x0, n, room);
}

// Takes only the pointers and the paint from the prep. The broadcast bytes are laid out for
// 256-bit lanes and stay unread; tex_row32 makes its own 512-bit copies for each row.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX512 bool span_tex_row_avx512(const SpanRow& row, const SpanTexRow& tr,
                                   const SpanTexPrep& prep, uint16_t* dst, int x0, int n) {
    const TexSampler& s = *prep.s;
    const ClutSampler* clut = prep.clut;
    const SpanPaint& paint = prep.paint;
    if constexpr (DEPTH != 2) {
        if (clut)
            return paint.raw ? tex_row32<DEPTH, SHADED, PERSPECTIVE, true, true>(row, tr, s, clut,
                                                                                 paint, dst, x0, n)
                             : tex_row32<DEPTH, SHADED, PERSPECTIVE, true, false>(
                                   row, tr, s, clut, paint, dst, x0, n);
    }
    return paint.raw ? tex_row32<DEPTH, SHADED, PERSPECTIVE, false, true>(row, tr, s, nullptr,
                                                                          paint, dst, x0, n)
                     : tex_row32<DEPTH, SHADED, PERSPECTIVE, false, false>(row, tr, s, nullptr,
                                                                           paint, dst, x0, n);
}

// Draws a row whose integer texel coordinates already stand in tc, fetching and painting in one
// pass without storing the texels. It has no shaded form: the modulators are the constants of the
// paint.
template <int DEPTH>
SW_AVX2 bool span_fetch_row_avx2(const SpanTexCoords& tc, const TexSampler& s,
                                 const ClutSampler* clut, const SpanPaint& paint, uint16_t* dst,
                                 int n, int room) {
    if constexpr (DEPTH != 2) {
        if (clut)
            return paint.raw ? fetch_row16<DEPTH, true, true>(tc, s, clut, paint, dst, n, room)
                             : fetch_row16<DEPTH, true, false>(tc, s, clut, paint, dst, n, room);
    }
    return paint.raw ? fetch_row16<DEPTH, false, true>(tc, s, nullptr, paint, dst, n, room)
                     : fetch_row16<DEPTH, false, false>(tc, s, nullptr, paint, dst, n, room);
}

template SW_AVX2 bool span_fetch_row_avx2<0>(const SpanTexCoords&, const TexSampler&,
                                             const ClutSampler*, const SpanPaint&, uint16_t*, int,
                                             int);
template SW_AVX2 bool span_fetch_row_avx2<1>(const SpanTexCoords&, const TexSampler&,
                                             const ClutSampler*, const SpanPaint&, uint16_t*, int,
                                             int);
template SW_AVX2 bool span_fetch_row_avx2<2>(const SpanTexCoords&, const TexSampler&,
                                             const ClutSampler*, const SpanPaint&, uint16_t*, int,
                                             int);

namespace {

// The texels of a sprite row for paint_row16: texel row offset row, and
// texel columns (u + ((j + k) >> shift)) & 255, j + k in the lanes of j.
template <int DEPTH, bool LOOKUP>
struct SpriteTexels {
    const TexSampler& s;
    const Window8& win;
    const Entries8<DEPTH, LOOKUP>& lookup;
    // row is the one member that changes during a sprite: sprite_rows16 sets it before each
    // surface row, while j, u and shift stay fixed. That is also why the object is not const
    // there.
    __m256i row, j, u;
    __m128i shift;
    SW_AVX2_INLINE __m256i at(int i) const {
        const __m256i jj = _mm256_add_epi32(j, _mm256_set1_epi32(i));
        // The offset is shifted before u is added, so the repeat pattern is counted from the start
        // of the sprite and not from the texture. For j + k = 5, a shift of 1 and u = 255, the
        // column is 255 + 2 = 257, wrapped to 1.
        const __m256i uu =
            _mm256_and_si256(_mm256_add_epi32(u, _mm256_srl_epi32(jj, shift)), k8(consts8().m255));
        __m256i sh;
        const __m256i col = tex_col8<DEPTH>(win, uu, &sh);
        return any_texels8<DEPTH, LOOKUP>(s, lookup, _mm256_add_epi32(row, col), sh);
    }
    SW_AVX2_INLINE __m256i operator()(int i, int n, __m256i*) const {
        return pack16(at(i), i + 8 < n ? at(i + 8) : _mm256_setzero_si256());
    }
};

template <int DEPTH, bool LOOKUP, bool RAW, int MODE>
SW_AVX2_INLINE void sprite_rows16(const SpanSprite& sp, const TexSampler& s,
                                  const ClutSampler* clut, const SpanPaint& p) {
    const Window8 win = window8(s);
    const Entries8<DEPTH, LOOKUP> lookup = entries8<DEPTH, LOOKUP>(clut);
    const PaintLanes lanes(p);
    SpriteTexels<DEPTH, LOOKUP> texels{
        s,
        win,
        lookup,
        _mm256_setzero_si256(),
        _mm256_add_epi32(_mm256_set1_epi32(sp.j0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
        _mm256_set1_epi32(sp.u),
        _mm_cvtsi32_si128(sp.shift)};
    // room counts from x0 to the end of the surface row and is the same for each row of the
    // sprite. paint_row16 uses it to decide when the last group must be put pixel by pixel.
    const int room = sp.width - sp.x0;
    uint16_t* dst = sp.pixels + static_cast<int64_t>(sp.y0) * sp.width + sp.x0;
    for (int r = 0; r < sp.rows; ++r, dst += sp.width) {
        const int tv = (sp.v + ((sp.i0 + r) >> sp.shift)) & 255;
        // A sprite row lies in a single texel row, so its VRAM offset is worked out once here, and
        // the pixel loop only adds columns to it.
        texels.row = tex_row8(win, _mm256_set1_epi32(tv));
        if (paint_row16<false, RAW, SpriteTexels<DEPTH, LOOKUP>, MODE>(texels, p, lanes, dst, sp.n,
                                                                       room))
            raster_mark_row(p.rule, sp.y0 + r);
    }
}

template <int DEPTH, bool LOOKUP, int MODE>
SW_AVX2_INLINE void sprite_rows16_by_raw(const SpanSprite& sp, const TexSampler& s,
                                         const ClutSampler* clut, const SpanPaint& p) {
    if (p.raw)
        sprite_rows16<DEPTH, LOOKUP, true, MODE>(sp, s, clut, p);
    else
        sprite_rows16<DEPTH, LOOKUP, false, MODE>(sp, s, clut, p);
}

template <int DEPTH, bool LOOKUP>
SW_AVX2_INLINE void sprite_rows16_by_mode(const SpanSprite& sp, const TexSampler& s,
                                          const ClutSampler* clut, const SpanPaint& p) {
    if (!p.rule.semi) return sprite_rows16_by_raw<DEPTH, LOOKUP, -1>(sp, s, clut, p);
    switch (p.rule.mode) {
        case 0:
            return sprite_rows16_by_raw<DEPTH, LOOKUP, 0>(sp, s, clut, p);
        case 1:
            return sprite_rows16_by_raw<DEPTH, LOOKUP, 1>(sp, s, clut, p);
        case 2:
            return sprite_rows16_by_raw<DEPTH, LOOKUP, 2>(sp, s, clut, p);
        default:
            return sprite_rows16_by_raw<DEPTH, LOOKUP, 3>(sp, s, clut, p);
    }
}

}  // namespace

// The same choices as in sprite_rows_avx512, on the narrower path: 4-bit textures need a clut,
// 8-bit ones use it if given, and depth 2 ignores it. Written rows are marked inside, so there is
// nothing to return.
template <int DEPTH>
SW_AVX2 void span_sprite_rows_avx2(const SpanSprite& sp, const TexSampler& s,
                                   const ClutSampler* clut, const SpanPaint& paint) {
    if (paint.avx512) return sprite_rows_avx512<DEPTH>(sp, s, clut, paint);
    if constexpr (DEPTH == 0) {
        sprite_rows16_by_mode<0, true>(sp, s, clut, paint);
    } else {
        if constexpr (DEPTH == 1) {
            if (clut) return sprite_rows16_by_mode<1, true>(sp, s, clut, paint);
        }
        sprite_rows16_by_mode<DEPTH, false>(sp, s, nullptr, paint);
    }
}

template SW_AVX2 void span_sprite_rows_avx2<0>(const SpanSprite&, const TexSampler&,
                                               const ClutSampler*, const SpanPaint&);
template SW_AVX2 void span_sprite_rows_avx2<1>(const SpanSprite&, const TexSampler&,
                                               const ClutSampler*, const SpanPaint&);
template SW_AVX2 void span_sprite_rows_avx2<2>(const SpanSprite&, const TexSampler&,
                                               const ClutSampler*, const SpanPaint&);

// The row templates are defined in this file only, so the forms that other files link against must
// be instantiated here. The list below covers three depths with and without shading and
// perspective, twelve in all; a new flag or depth needs its own lines.
#define SW_TEX_ROW(D, SH, PE)                                                             \
    template SW_AVX2 bool span_tex_row_avx2<D, SH, PE>(                                   \
        const SpanRow&, const SpanTexRow&, const TexSampler&, const ClutSampler*,         \
        const SpanPaint&, uint16_t*, int, int, int);                                      \
    template SW_AVX2 bool span_tex_row_avx2<D, SH, PE>(                                   \
        const SpanRow&, const SpanTexRow&, const SpanTexPrep&, uint16_t*, int, int, int); \
    template SW_AVX2 void span_tex_rows_avx2<D, SH, PE>(const SpanTexRowJob*, int,        \
                                                        const SpanTexPrep&);              \
    template SW_AVX512 bool span_tex_row_avx512<D, SH, PE>(                               \
        const SpanRow&, const SpanTexRow&, const SpanTexPrep&, uint16_t*, int, int);
SW_TEX_ROW(0, false, false)
SW_TEX_ROW(0, false, true)
SW_TEX_ROW(0, true, false)
SW_TEX_ROW(0, true, true)
SW_TEX_ROW(1, false, false)
SW_TEX_ROW(1, false, true)
SW_TEX_ROW(1, true, false)
SW_TEX_ROW(1, true, true)
SW_TEX_ROW(2, false, false)
SW_TEX_ROW(2, false, true)
SW_TEX_ROW(2, true, false)
SW_TEX_ROW(2, true, true)
#undef SW_TEX_ROW

namespace {

// The eight-at-a-time part of span_fetch_texels_avx2; returns the pixels
// done. Where INDEX, the CLUT indices are stored, as tex_point8 has them.
template <int DEPTH, bool LOOKUP, bool INDEX = false>
SW_AVX2 inline int fetch8(const TexSampler& s, const ClutSampler* clut, SpanTexCoords* tc, int n) {
    const Window8 win = window8(s);
    const auto lookup = lookup8<DEPTH, LOOKUP, INDEX>(clut);
    int i = 0;
    // Whole groups only, as in tex_point8: the caller does the rest from the returned count. The
    // coordinates are integers already, so the full window steps of tex_col8 and tex_row8 apply
    // instead of the merged masks.
    for (; i + 8 <= n; i += 8) {
        __m256i shift;
        const __m256i col = tex_col8<DEPTH>(
            win, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc->u + i)), &shift);
        const __m256i off = _mm256_add_epi32(
            tex_row8(win, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc->v + i))), col);
        if constexpr (LOOKUP && DEPTH != 2)
            store16(tc->texel + i, clut_texels8<DEPTH>(s, off, shift, lookup));
        else
            store16(tc->texel + i, texels8<DEPTH>(s, off, shift));
    }
    return i;
}

}  // namespace

template <int DEPTH>
SW_AVX2 void span_fetch_texels_avx2(const TexSampler& s, SpanTexCoords* tc, int n) {
    // The loop starts where the vector part stopped, so for n below 8 each texel comes from
    // texel_at_depth.
    for (int i = fetch8<DEPTH, false>(s, nullptr, tc, n); i < n; ++i)
        tc->texel[i] = texel_at_depth<DEPTH>(s, tc->u[i], tc->v[i]);
}

template <int DEPTH>
SW_AVX2 void span_fetch_texels_clut_avx2(const ClutSampler& c, SpanTexCoords* tc, int n) {
    int i;
    // With AVX-512 the 8-bit path is split in two: the indices are stored first and then replaced
    // by entries, thirty-two at a time. The 4-bit lookup is a pair of byte shuffles already and
    // stays in one pass.
    if (DEPTH == 1 && raster_avx512()) {
        i = fetch8<DEPTH, true, true>(c.s, &c, tc, n);
        // The lookup covers i pixels and not n, because only those hold indices. The tail below
        // writes finished colours, so it must not be included here.
        clut_lookup_avx512(c.entries, tc->texel, i);
    } else {
        i = fetch8<DEPTH, true>(c.s, &c, tc, n);
    }
    for (; i < n; ++i) tc->texel[i] = texel_at_depth<DEPTH>(c.s, tc->u[i], tc->v[i]);
}

template SW_AVX2 void span_fetch_texels_avx2<0>(const TexSampler&, SpanTexCoords*, int);
template SW_AVX2 void span_fetch_texels_avx2<1>(const TexSampler&, SpanTexCoords*, int);
template SW_AVX2 void span_fetch_texels_avx2<2>(const TexSampler&, SpanTexCoords*, int);
template SW_AVX2 void span_fetch_texels_clut_avx2<0>(const ClutSampler&, SpanTexCoords*, int);
template SW_AVX2 void span_fetch_texels_clut_avx2<1>(const ClutSampler&, SpanTexCoords*, int);

namespace {

// span_tex_coords_bilinear_avx2 sixteen pixels at a time, all n of them.
template <bool SHADED, bool PERSPECTIVE>
[[gnu::noinline]] SW_AVX512 void tex_coords_bilinear16(const SpanRow& row, const SpanTexRow& tr,
                                                       int x0, int n, SpanTexCoords* out) {
    const RowLanes16<SHADED, PERSPECTIVE> l(row, tr);
    __m512i k =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(x0 - row.x_left)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    for (int i = 0; i < n; i += 16, k = _mm512_add_epi32(k, _mm512_set1_epi32(16))) {
        const __mmask16 in = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        __m512 u, v;
        l.at(k, in, out->shade, i, u, v);
        // The float coordinates are stored with their fraction, which the bilinear stage needs for
        // its weights. The mask keeps the last group from writing past n, and l.at is given the
        // same mask for the shading.
        _mm512_mask_storeu_ps(out->fu + i, in, u);
        _mm512_mask_storeu_ps(out->fv + i, in, v);
    }
}

}  // namespace

template <bool SHADED, bool PERSPECTIVE>
SW_AVX2 void span_tex_coords_bilinear_avx2(const SpanRow& row, const SpanTexRow& tr, int x0, int n,
                                           SpanTexCoords* out) {
    int i = 0;
    // The wide path does all n pixels, the partial group included, so the function returns without
    // running the loops below.
    if (raster_avx512() && span_offsets_fit(row, x0, n)) {
        tex_coords_bilinear16<SHADED, PERSPECTIVE>(row, tr, x0, n, out);
        return;
    }
    // If the offsets do not fit, i is still 0 and the one-pixel loop at the end does the whole
    // row. Otherwise that loop gets at most seven pixels.
    if (span_offsets_fit(row, x0, n)) {
        const RowLanes8<SHADED, PERSPECTIVE> lanes(row, tr);
        __m256i k = row_offsets8(row, x0);
        for (; i + 8 <= n; i += 8, k = _mm256_add_epi32(k, _mm256_set1_epi32(8))) {
            __m256 u, v;
            tex_coords8<SHADED, PERSPECTIVE>(lanes, k, i, &u, &v, out);
            _mm256_storeu_ps(out->fu + i, u);
            _mm256_storeu_ps(out->fv + i, v);
        }
    }
    for (; i < n; ++i)
        span_tex_coord1<SHADED, PERSPECTIVE>(row, tr, x0 + i, out->fu + i, out->fv + i, out, i);
}

namespace {

// Eight texels at VRAM offsets off, the CLUT entries through lookup where
// LOOKUP.
template <int DEPTH, bool LOOKUP>
SW_AVX2_INLINE __m256i any_texels8(const TexSampler& s,
                                   const ClutEntries8<DEPTH == 2 ? 0 : DEPTH>& lookup, __m256i off,
                                   __m256i shift) {
    if constexpr (LOOKUP && DEPTH != 2)
        return clut_texels8<DEPTH>(s, off, shift, lookup);
    else
        return texels8<DEPTH>(s, off, shift);
}

// span_tex_bilinear_avx2 with the CLUT entries through clut where LOOKUP.
template <int DEPTH, bool LOOKUP>
SW_AVX2 void tex_bilinear8(const TexSampler& s, const ClutSampler* clut, SpanTexCoords* tc, int n,
                           float o) {
    const Entries8<DEPTH, LOOKUP> lookup = entries8<DEPTH, LOOKUP>(clut);
    // The coordinate limits apply only while no texture window is in use, with both masks zero.
    // With a window on either axis, both axes go without the clamp and the window alone decides
    // which texels are reached.
    const bool clamp = g_tw_mask_x == 0 && g_tw_mask_y == 0;
    // g_uv_lim is ordered lower u, lower v, upper u, upper v. The limits are read once per call,
    // so they must already be those of the primitive being drawn.
    const __m256i lo_u = _mm256_set1_epi32(g_uv_lim[0]), lo_v = _mm256_set1_epi32(g_uv_lim[1]);
    const __m256i hi_u = _mm256_set1_epi32(g_uv_lim[2]), hi_v = _mm256_set1_epi32(g_uv_lim[3]);
    const __m256 o8 = _mm256_set1_ps(o);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const Window8 win = window8(s);
    // The last group may be partial here, unlike in the point stages: rem counts the pixels left,
    // and the steps below mask the loads, the slow lanes and the stores by it.
    for (int j = 0; j < n; j += 8) {
        const int rem = n - j;
        __m256 fu, fv;
        if (rem >= 8) {
            fu = _mm256_loadu_ps(tc->fu + j), fv = _mm256_loadu_ps(tc->fv + j);
        } else {
            // Lanes past n read nothing and are not stored.
            const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(rem), lane);
            fu = _mm256_maskload_ps(tc->fu + j, in), fv = _mm256_maskload_ps(tc->fv + j, in);
        }
        __m256i ua, ub, va, vb, dx, dy;
        // The same offset o is added to both coordinates before they are split into a cell and a
        // fraction, so it shifts the sampling point in texels.
        bilinear_axis8(_mm256_add_ps(fu, o8), clamp, lo_u, hi_u, &ua, &ub, &dx);
        bilinear_axis8(_mm256_add_ps(fv, o8), clamp, lo_v, hi_v, &va, &vb, &dy);
        __m256i shift_a, shift_b;
        const __m256i col_a = tex_col8<DEPTH>(win, ua, &shift_a);
        const __m256i col_b = tex_col8<DEPTH>(win, ub, &shift_b);
        const __m256i row_a = tex_row8(win, va), row_b = tex_row8(win, vb);
        // Two columns and two rows give four texels: the first digit of the name tells the column
        // and the second the row. shift_a and shift_b go with the column, since the row has no
        // part in the position of an index within its VRAM value.
        const __m256i c00 =
            any_texels8<DEPTH, LOOKUP>(s, lookup, _mm256_add_epi32(row_a, col_a), shift_a);
        const __m256i c10 =
            any_texels8<DEPTH, LOOKUP>(s, lookup, _mm256_add_epi32(row_a, col_b), shift_b);
        const __m256i c01 =
            any_texels8<DEPTH, LOOKUP>(s, lookup, _mm256_add_epi32(row_b, col_a), shift_a);
        const __m256i c11 =
            any_texels8<DEPTH, LOOKUP>(s, lookup, _mm256_add_epi32(row_b, col_b), shift_b);
        const __m256i mixed = bilinear_mix8(c00, c10, c01, c11, dx, dy);
        // A missing texel takes the one-pixel mix, which divides.
        const __m256i missing = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi32(c00, zero), _mm256_cmpeq_epi32(c10, zero)),
            _mm256_or_si256(_mm256_cmpeq_epi32(c01, zero), _mm256_cmpeq_epi32(c11, zero)));
        // One bit per pixel that has at least one texel of 0 among its four. Such a texel is
        // transparent and must not pull the mix towards black, which the fixed weights of
        // bilinear_mix8 would do.
        int slow = _mm256_movemask_ps(_mm256_castsi256_ps(missing));
        // Lanes past n had coordinates of 0 loaded and fetched real texels, so they may look
        // missing too. Clearing their bits spares useless one-pixel mixes.
        if (rem < 8) slow &= (1 << rem) - 1;
        // The usual case: a full group with all texels present is stored at once. The code below
        // runs if a pixel needs the slow mix or if fewer than eight remain.
        if (slow == 0 && rem >= 8) {
            store16(tc->texel + j, mixed);
            continue;
        }
        alignas(32) int32_t out[8], c[4][8], x[8], y[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), mixed);
        if (slow) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(c[0]), c00);
            _mm256_store_si256(reinterpret_cast<__m256i*>(c[1]), c10);
            _mm256_store_si256(reinterpret_cast<__m256i*>(c[2]), c01);
            _mm256_store_si256(reinterpret_cast<__m256i*>(c[3]), c11);
            _mm256_store_si256(reinterpret_cast<__m256i*>(x), dx);
            _mm256_store_si256(reinterpret_cast<__m256i*>(y), dy);
            // Only the flagged pixels are replaced in out; the others keep the vector result. The
            // texels and distances already worked out are reused, so the slow path does not fetch
            // again.
            for (int k = 0; k < 8; ++k)
                if (slow & (1 << k))
                    out[k] = texel_bilinear_mix(
                        static_cast<uint16_t>(c[0][k]), static_cast<uint16_t>(c[1][k]),
                        static_cast<uint16_t>(c[2][k]), static_cast<uint16_t>(c[3][k]), x[k], y[k]);
        }
        // The copy stops at the pixels that are left, because store16 would write eight values and
        // so pass n in a partial group.
        const int count = rem < 8 ? rem : 8;
        for (int k = 0; k < count; ++k) tc->texel[j + k] = static_cast<uint16_t>(out[k]);
    }
}

}  // namespace

template <int DEPTH>
SW_AVX2 void span_tex_bilinear_avx2(const TexSampler& s, SpanTexCoords* tc, int n, float o) {
    if (raster_avx512())
        span_tex_bilinear_avx512<DEPTH, false>(s, nullptr, tc, n, o);
    else
        tex_bilinear8<DEPTH, false>(s, nullptr, tc, n, o);
}

// c must have been taken in successfully, as for the point stage. The vector code gets the sampler
// from c.s, so texture and CLUT cannot come from different primitives.
template <int DEPTH>
SW_AVX2 void span_tex_bilinear_clut_avx2(const ClutSampler& c, SpanTexCoords* tc, int n, float o) {
    if (raster_avx512())
        span_tex_bilinear_avx512<DEPTH, true>(c.s, &c, tc, n, o);
    else
        tex_bilinear8<DEPTH, true>(c.s, &c, tc, n, o);
}

template <bool SHADED>
SW_AVX2 void span_tex_colours_avx2(const SpanTexCoords& tc, int n, bool raw, int mr, int mg, int mb,
                                   uint16_t semi_bit, SpanPixels* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i semi = _mm256_set1_epi16(static_cast<int16_t>(semi_bit));
    const __m256i cr = _mm256_set1_epi16(static_cast<int16_t>(mr)),
                  cg = _mm256_set1_epi16(static_cast<int16_t>(mg)),
                  cb = _mm256_set1_epi16(static_cast<int16_t>(mb));
    int i = 0;
    // Only full groups of sixteen are done here, and the one-pixel span_tex_colours is then
    // started at i for the rest. With n = 40 it is left the last eight.
    for (; i + 16 <= n; i += 16) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc.texel + i));
        __m256i m0 = cr, m1 = cg, m2 = cb;
        if constexpr (SHADED) {
            m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc.shade[0] + i));
            m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc.shade[1] + i));
            m2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tc.shade[2] + i));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->colour + i),
                            tex_colour16(t, raw, m0, m1, m2, semi));
        // skip gets all ones where the texel is 0 and zero elsewhere. span_write16 uses the lane
        // directly as a mask to hold pixels back, so a flag of 1 would not do. The texel is tested
        // rather than the colour, which may be black after modulation.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->skip + i), _mm256_cmpeq_epi16(t, zero));
    }
    span_tex_colours<SHADED>(tc, n, raw, mr, mg, mb, semi_bit, out, i);
}

// SKIP tells whether src.skip is to be read; without it the array is ignored. The blend mode
// becomes a template argument, with -1 for a rule that does not blend, in which case bit 15 of the
// source is dropped.
template <bool SKIP>
SW_AVX2 bool span_write_rule_avx2(const PixelRule& rule, uint16_t* dst, const SpanPixels& src,
                                  int n, int room) {
    if (!rule.semi) return span_write16<-1, SKIP>(rule, dst, src, n, room);
    switch (rule.mode) {
        case 0:
            return span_write16<0, SKIP>(rule, dst, src, n, room);
        case 1:
            return span_write16<1, SKIP>(rule, dst, src, n, room);
        case 2:
            return span_write16<2, SKIP>(rule, dst, src, n, room);
        default:
            return span_write16<3, SKIP>(rule, dst, src, n, room);
    }
}

template SW_AVX2 void span_tex_colours_avx2<false>(const SpanTexCoords&, int, bool, int, int, int,
                                                   uint16_t, SpanPixels*);
template SW_AVX2 void span_tex_colours_avx2<true>(const SpanTexCoords&, int, bool, int, int, int,
                                                  uint16_t, SpanPixels*);
template SW_AVX2 bool span_write_rule_avx2<false>(const PixelRule&, uint16_t*, const SpanPixels&,
                                                  int, int);
template SW_AVX2 bool span_write_rule_avx2<true>(const PixelRule&, uint16_t*, const SpanPixels&,
                                                 int, int);
template SW_AVX2 void span_tex_point_avx2<0, false, false>(const SpanRow&, const SpanTexRow&,
                                                           const TexSampler&, int, int,
                                                           SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<0, false, true>(const SpanRow&, const SpanTexRow&,
                                                          const TexSampler&, int, int,
                                                          SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<0, true, false>(const SpanRow&, const SpanTexRow&,
                                                          const TexSampler&, int, int,
                                                          SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<0, true, true>(const SpanRow&, const SpanTexRow&,
                                                         const TexSampler&, int, int,
                                                         SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<1, false, false>(const SpanRow&, const SpanTexRow&,
                                                           const TexSampler&, int, int,
                                                           SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<1, false, true>(const SpanRow&, const SpanTexRow&,
                                                          const TexSampler&, int, int,
                                                          SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<1, true, false>(const SpanRow&, const SpanTexRow&,
                                                          const TexSampler&, int, int,
                                                          SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<1, true, true>(const SpanRow&, const SpanTexRow&,
                                                         const TexSampler&, int, int,
                                                         SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<2, false, false>(const SpanRow&, const SpanTexRow&,
                                                           const TexSampler&, int, int,
                                                           SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<2, false, true>(const SpanRow&, const SpanTexRow&,
                                                          const TexSampler&, int, int,
                                                          SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<2, true, false>(const SpanRow&, const SpanTexRow&,
                                                          const TexSampler&, int, int,
                                                          SpanTexCoords*);
template SW_AVX2 void span_tex_point_avx2<2, true, true>(const SpanRow&, const SpanTexRow&,
                                                         const TexSampler&, int, int,
                                                         SpanTexCoords*);
template SW_AVX2 void span_tex_coords_bilinear_avx2<false, false>(const SpanRow&, const SpanTexRow&,
                                                                  int, int, SpanTexCoords*);
template SW_AVX2 void span_tex_coords_bilinear_avx2<false, true>(const SpanRow&, const SpanTexRow&,
                                                                 int, int, SpanTexCoords*);
template SW_AVX2 void span_tex_coords_bilinear_avx2<true, false>(const SpanRow&, const SpanTexRow&,
                                                                 int, int, SpanTexCoords*);
template SW_AVX2 void span_tex_coords_bilinear_avx2<true, true>(const SpanRow&, const SpanTexRow&,
                                                                int, int, SpanTexCoords*);
template SW_AVX2 void span_tex_bilinear_avx2<0>(const TexSampler&, SpanTexCoords*, int, float);
template SW_AVX2 void span_tex_bilinear_avx2<1>(const TexSampler&, SpanTexCoords*, int, float);
template SW_AVX2 void span_tex_bilinear_avx2<2>(const TexSampler&, SpanTexCoords*, int, float);
// The CLUT forms exist for depths 0 and 1 only, since a texture of depth 2 has no entries to look
// up and clut_sampler rejects that depth at compile time.
template SW_AVX2 void span_tex_bilinear_clut_avx2<0>(const ClutSampler&, SpanTexCoords*, int,
                                                     float);
template SW_AVX2 void span_tex_bilinear_clut_avx2<1>(const ClutSampler&, SpanTexCoords*, int,
                                                     float);
template SW_AVX2 void span_tex_point_clut_avx2<0, false, false>(const SpanRow&, const SpanTexRow&,
                                                                const ClutSampler&, int, int,
                                                                SpanTexCoords*);
template SW_AVX2 void span_tex_point_clut_avx2<0, false, true>(const SpanRow&, const SpanTexRow&,
                                                               const ClutSampler&, int, int,
                                                               SpanTexCoords*);
template SW_AVX2 void span_tex_point_clut_avx2<0, true, false>(const SpanRow&, const SpanTexRow&,
                                                               const ClutSampler&, int, int,
                                                               SpanTexCoords*);
template SW_AVX2 void span_tex_point_clut_avx2<0, true, true>(const SpanRow&, const SpanTexRow&,
                                                              const ClutSampler&, int, int,
                                                              SpanTexCoords*);
template SW_AVX2 void span_tex_point_clut_avx2<1, false, false>(const SpanRow&, const SpanTexRow&,
                                                                const ClutSampler&, int, int,
                                                                SpanTexCoords*);
template SW_AVX2 void span_tex_point_clut_avx2<1, false, true>(const SpanRow&, const SpanTexRow&,
                                                               const ClutSampler&, int, int,
                                                               SpanTexCoords*);
template SW_AVX2 void span_tex_point_clut_avx2<1, true, false>(const SpanRow&, const SpanTexRow&,
                                                               const ClutSampler&, int, int,
                                                               SpanTexCoords*);
template SW_AVX2 void span_tex_point_clut_avx2<1, true, true>(const SpanRow&, const SpanTexRow&,
                                                              const ClutSampler&, int, int,
                                                              SpanTexCoords*);
