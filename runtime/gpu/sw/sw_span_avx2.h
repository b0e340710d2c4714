// Span stages eight or sixteen pixels at a time with AVX2 (texels loaded
// and permuted, or gathered), for CPUs that have it. The build targets plain
// SSE2, so these are compiled for AVX2 on their own and chosen at run time;
// each gives exactly what its SSE2 counterpart in sw_span.h gives. Not for
// use outside runtime/gpu.
#pragma once

#include "runtime/gpu/sw/sw_span.h"

// Compiles one function for AVX2; callers must check raster_avx2() first.
#define SW_AVX2 __attribute__((target("avx2")))

// Whether the drawing operations take the AVX2 stages: on when the CPU has
// AVX2, and never on when it has not, whatever is asked.
bool raster_avx2();
// Turns the AVX2 stages off (or back on where the CPU has them), so that
// both roads can be checked on one machine. Returns the setting before.
bool raster_set_avx2(bool on);
// Whether the AVX2 point stages work sixteen pixels at a time with AVX-512
// (CLUT entries by permutes, not gathers): on when the CPU has AVX-512 F
// and BW and the AVX2 stages are on. raster_set_avx512 turns that off or
// back on likewise.
bool raster_avx512();
bool raster_set_avx512(bool on);

// span_tex_point<DEPTH, SHADED, PERSPECTIVE> with the coordinates, texel
// addresses and texel loads eight pixels at a time, or sixteen where
// raster_avx512().
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 void span_tex_point_avx2(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s,
                                 int x0, int n, SpanTexCoords* tc);

// A sampler with its CLUT taken in, so that the point stage looks entries up
// without a second gather from VRAM: a 4-bit CLUT's sixteen entries split
// into low and high bytes for a byte shuffle; an 8-bit CLUT read through a
// pointer to its first entry, so an index is the whole address. Taken once
// per primitive, and only by one that cannot draw over its own CLUT (the
// 4-bit entries are read once).
struct ClutSampler {
    TexSampler s;
    alignas(16) uint8_t lo[16];
    alignas(16) uint8_t hi[16];
    const uint16_t* entries;  // 8-bit: the first entry
};

// s with its CLUT (DEPTH 0 or 1) as VRAM holds it now. Returns false where
// the point stage must read entries through VRAM: 8-bit entries that wrap
// past the last column, or whose last one ends VRAM (each is read as a
// 32-bit word).
template <int DEPTH>
bool clut_sampler(const TexSampler& s, ClutSampler* out);

// span_tex_point_avx2 with the CLUT entries from c.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 void span_tex_point_clut_avx2(const SpanRow& row, const SpanTexRow& tr,
                                      const ClutSampler& c, int x0, int n, SpanTexCoords* tc);

// What a textured primitive's colour and write stages take: the write
// rule, raw or modulated texels (the modulation's 5-bit channels), the
// bit that marks a blending texel (0x8000 when blending is on) and whether
// span_paint_row_avx2 takes AVX-512 (raster_avx512(), asked once per
// primitive by its maker).
struct SpanPaint {
    PixelRule rule;
    bool raw;
    int mr, mg, mb;
    uint16_t semi_bit;
    bool avx512 = false;
};

// The pixels x0 .. x0 + n - 1 of a point-sampled row in one pass, sixteen at
// a time, from the coordinates to the write: what span_tex_point_avx2 (or
// span_tex_point_clut_avx2 where clut is given), span_tex_colours and
// span_write_rule<true> give in turn, the values kept in registers. Only
// for a primitive that does not blend and cannot draw over its own texels,
// and a row whose offsets fit (span_tex_row_fits). room (at least n) counts the pixels from
// dst inside the surface row. Returns whether a pixel was stored.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 bool span_tex_row_avx2(const SpanRow& row, const SpanTexRow& tr, const TexSampler& s,
                               const ClutSampler* clut, const SpanPaint& paint, uint16_t* dst,
                               int x0, int n, int room);

// What span_tex_row_avx2 takes of its primitive, laid out once: the
// sampler's window, the CLUT taken in and the paint values broadcast, and
// the sampler, CLUT and paint themselves, so that a row's call passes only
// the row's own values (ten arguments cost the rows their registers).
struct alignas(32) SpanTexPrep {
    unsigned char bytes[640];
    const TexSampler* s;
    const ClutSampler* clut;
    SpanPaint paint;
};
// Fills out from s, clut (or none) and paint; s and clut must outlive it.
template <int DEPTH>
SW_AVX2 void span_tex_prep_avx2(const TexSampler& s, const ClutSampler* clut,
                                const SpanPaint& paint, SpanTexPrep* out);
// span_tex_row_avx2 with its primitive's values from prep.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 bool span_tex_row_avx2(const SpanRow& row, const SpanTexRow& tr, const SpanTexPrep& prep,
                               uint16_t* dst, int x0, int n, int room);

// The same with AVX-512, for a primitive whose paint.avx512 is set: its
// loads and stores masked to the n pixels, so it needs no room past them.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
__attribute__((target("avx2,avx512f,avx512bw"))) bool span_tex_row_avx512(const SpanRow& row,
                                                                          const SpanTexRow& tr,
                                                                          const SpanTexPrep& prep,
                                                                          uint16_t* dst, int x0,
                                                                          int n);

// One short row for span_tex_rows_avx2: span_tex_row_avx2's values and
// the row's y, to mark where a pixel was stored.
struct SpanTexRowJob {
    SpanRow row;
    SpanTexRow tr;
    uint16_t* dst;
    int x0, n, room, y;
};
// span_tex_row_avx2 on count rows in one call, each row marked under
// prep's write rule where it stored a pixel: a call per row cost the short
// rows of small triangles more than their pixels.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
SW_AVX2 void span_tex_rows_avx2(const SpanTexRowJob* jobs, int count, const SpanTexPrep& prep);

// span_tex_row_avx2 for n pixels whose texel coordinates (0-255) are in
// tc.u and tc.v (span_lanes(n) of them): the fetch, colour and write stages
// in one pass, without shading.
template <int DEPTH>
SW_AVX2 bool span_fetch_row_avx2(const SpanTexCoords& tc, const TexSampler& s,
                                 const ClutSampler* clut, const SpanPaint& paint, uint16_t* dst,
                                 int n, int room);

// A sprite at scale sc (1 << shift): its clipped rows y0 .. y0 + rows - 1
// and columns x0 .. x0 + n - 1 of the surface (pixels, width), pixel column
// x0 at offset j0 from the sprite's left edge and row y0 at offset i0 from
// its top (both >= 0, and with the spans below 1 << 30). Point-sampled, the
// pixel at offsets j, i takes texel column (u + (j >> shift)) & 255 and row
// (v + (i >> shift)) & 255; filtered, u + j / sc and v + i / sc in floats.
struct SpanSprite {
    uint16_t* pixels;
    int width;
    int x0, n, y0, rows;
    int j0, i0, u, v, shift, sc;
};
// The point-sampled sprite sp, for a sprite that cannot draw over its
// texels: the fetch, colour and write stages on every row (blending under
// paint's rule, semi_bit 0x8000 where it blends), each row marked where it
// stored a pixel, the texel coordinates made in the lanes and the
// primitive's values broadcast once, not per row. A 4-bit CLUT can always be
// taken in, so at depth 0 clut must be given.
template <int DEPTH>
SW_AVX2 void span_sprite_rows_avx2(const SpanSprite& sp, const TexSampler& s,
                                   const ClutSampler* clut, const SpanPaint& paint);

// Filtered rows in one pass each with AVX-512, sixteen or thirty-two pixels
// at a time, the values kept in registers: for each job's pixels x0 .. x0 +
// n - 1, what span_tex_coords_bilinear_avx2, the bilinear fetch at offset o
// (the _clut form where clut is given) and span_paint_row_avx2 give in
// turn, blending included, and its row marked under paint's write rule
// where a pixel was stored. Only for a primitive that cannot draw over its
// own texels, and rows whose offsets fit (span_tex_row_fits); loads and
// stores are masked to the n pixels. What the primitive's rows share is
// taken once for count of them, in any order (rows are disjoint). At depth
// 0 clut must be given.
template <int DEPTH, bool SHADED, bool PERSPECTIVE>
__attribute__((target("avx2,avx512f,avx512bw"))) void span_filtered_rows_avx512(
    const SpanTexRowJob* jobs, int count, const TexSampler& s, const ClutSampler* clut,
    const SpanPaint& paint, float o);

// The filtered sprite sp in one call, for a CPU with AVX-512 and a sprite
// that cannot draw over its texels: what the bilinear
// fetch (span_tex_bilinear_avx2, or the _clut form where clut is given, at
// offset o) and span_paint_row_avx2 give row by row. At depth 0 clut must be
// given.
template <int DEPTH>
__attribute__((target("avx2,avx512f,avx512bw"))) void span_filtered_sprite_rows_avx512(
    const SpanSprite& sp, const TexSampler& s, const ClutSampler* clut, const SpanPaint& paint,
    float o);

// The colour and write stages of n pixels whose texels (and, SHADED,
// shading) a point stage left in tc, in one pass sixteen at a time: what
// span_tex_colours and span_write_rule<true> give in turn, blending
// included. room (at least n) counts the pixels from dst inside the
// surface row. Returns whether a pixel was stored.
template <bool SHADED>
SW_AVX2 bool span_paint_row_avx2(const SpanTexCoords& tc, const SpanPaint& paint, uint16_t* dst,
                                 int n, int room);

inline bool span_tex_row_fits(const SpanRow& row, int x0, int n) {
    return span_offsets_fit(row, x0, (n + 15) & ~15);
}

// span_fetch_texels<DEPTH> (texels 0-255 at tc.u and tc.v) eight pixels at
// a time, and the same with the CLUT entries from c.
template <int DEPTH>
SW_AVX2 void span_fetch_texels_avx2(const TexSampler& s, SpanTexCoords* tc, int n);
template <int DEPTH>
SW_AVX2 void span_fetch_texels_clut_avx2(const ClutSampler& c, SpanTexCoords* tc, int n);

// span_tex_coords<SHADED, PERSPECTIVE, true> (texel-space coordinates for
// the bilinear filter) eight pixels at a time.
template <bool SHADED, bool PERSPECTIVE>
SW_AVX2 void span_tex_coords_bilinear_avx2(const SpanRow& row, const SpanTexRow& tr, int x0, int n,
                                           SpanTexCoords* out);

// span_tex_bilinear<DEPTH> eight pixels at a time, the four texels of each
// gathered.
template <int DEPTH>
SW_AVX2 void span_tex_bilinear_avx2(const TexSampler& s, SpanTexCoords* tc, int n, float o);
// The same with the CLUT entries from c.
template <int DEPTH>
SW_AVX2 void span_tex_bilinear_clut_avx2(const ClutSampler& c, SpanTexCoords* tc, int n, float o);

// The decoded texel rows of a triangle's filtered rows of one v, the last
// two read: good while no texel or CLUT entry of the triangle's changes,
// so for one triangle that does not draw over its page, with one sampler.
struct OneVRowCache {
    struct Row {
        const uint16_t* key = nullptr;  // the VRAM row, or none
        uint32_t blocks = 0;            // bit k: cells 16 k .. 16 k + 15 decoded
        uint32_t zeros = 0;             // bit k: block k decoded and holding a 0
        alignas(32) uint16_t texels[256];
    };
    Row rows[2];
};

// span_tex_bilinear_down<DEPTH> eight pixels at a time, each pixel's two
// cells' mixed-down words picked by permutes; the CLUT entries through
// clut where given (DEPTH 0 and 1), else the cells one by one.
// False where span_tex_bilinear_down gives up or a group of eight spans
// more than sixteen cells; its texels are then to be fetched again.
// With a cache, 8-bit texels of the page's runs are kept, looked up in
// the CLUT, between rows, sixteen cells a block, for the texel row two
// consecutive pixel rows share, up to the first block holding a
// transparent texel; the other depths leave it alone.
template <int DEPTH>
SW_AVX2 bool span_tex_bilinear_down_avx2(const TexSampler& s, const ClutSampler* clut,
                                         SpanTexCoords* tc, int n, float o,
                                         OneVRowCache* cache = nullptr);

// What a triangle's filtered rows of one v share, worked out once for it:
// whether the page's columns can be read as runs (unwrapped, in VRAM, the
// CLUT taken below 15 bits), whether the clamp is on and its u limits,
// and whether every sample lies near (one_v_near).
struct OneVTriangle {
    bool plain, clamp, near;
    int u_lo, u_hi;
};

template <int DEPTH>
inline OneVTriangle one_v_triangle(const TexSampler& s, const ClutSampler* clut, bool near) {
    constexpr int kWords = DEPTH == 2 ? 256 : DEPTH == 1 ? 128 : 64;
    const bool clamp = g_tw_mask_x == 0 && g_tw_mask_y == 0;
    // A CLUT given is one clut_sampler took, its entries (8-bit) in VRAM.
    const bool plain = s.and_u == -1 && s.or_u == 0 && s.base_x + kWords <= SW_VRAM_WIDTH &&
                       (DEPTH == 2 || clut != nullptr);
    return {plain, clamp, near, clamp ? g_uv_lim[0] : 0, clamp ? g_uv_lim[2] : 255};
}

// span_tex_bilinear_down_avx2 of the unshaded pixels x0 .. x0 + n - 1 of
// row, their u worked out in the picks' loop (tc's coordinates are left
// alone), with the triangle's tri (from the same sampler and CLUT): 1
// where it gave the texels, 0 where it gave up, -1 where the pixels'
// offsets from x_left are negative or reach 2^24 and it did not try.
template <int DEPTH>
SW_AVX2 int span_tex_bilinear_row_avx2(const TexSampler& s, const ClutSampler* clut,
                                       const OneVTriangle& tri, const SpanRow& row,
                                       const SpanTexRow& tr, int x0, int n, float o,
                                       OneVRowCache* cache, SpanTexCoords* tc);

// span_tex_colours<SHADED> sixteen pixels at a time.
template <bool SHADED>
SW_AVX2 void span_tex_colours_avx2(const SpanTexCoords& tc, int n, bool raw, int mr, int mg, int mb,
                                   uint16_t semi_bit, SpanPixels* out);

// span_write_rule<SKIP> sixteen pixels at a time.
template <bool SKIP>
SW_AVX2 bool span_write_rule_avx2(const PixelRule& rule, uint16_t* dst, const SpanPixels& src,
                                  int n, int room);

// The colour and write stages on the road chosen for a primitive: AVX2 only
// pays past two groups of eight (below that, the call costs more).
template <bool SHADED>
inline void span_tex_colours_on(bool avx2, const SpanTexCoords& tc, int n, bool raw, int mr, int mg,
                                int mb, uint16_t semi_bit, SpanPixels* out) {
    if (avx2 && n > 16)
        span_tex_colours_avx2<SHADED>(tc, n, raw, mr, mg, mb, semi_bit, out);
    else
        span_tex_colours<SHADED>(tc, n, raw, mr, mg, mb, semi_bit, out);
}

template <bool SKIP>
inline bool span_write_on(bool avx2, const PixelRule& rule, uint16_t* dst, const SpanPixels& src,
                          int n, int room) {
    return avx2 && n > 16 ? span_write_rule_avx2<SKIP>(rule, dst, src, n, room)
                          : span_write_rule<SKIP>(rule, dst, src, n, room);
}
