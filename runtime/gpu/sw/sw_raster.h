// Internals shared by the software rasteriser's files: the renderer state,
// the surface descriptor every pass draws into, the pixel write rule and
// texel addressing. Not for use outside runtime/gpu.
#pragma once

#include <stdint.h>

#include "runtime/gpu/sw/sw_renderer.h"
#include "runtime/gpu/vram_dirty.h"

// A surface one rasteriser pass writes: VRAM, or (later) a scaled mirror or a
// wide companion surface. Built on the stack by each drawing operation.
struct RasterTarget {
    uint16_t* pixels;
    int32_t width;                               // row stride and column bound
    int32_t height;                              // row bound
    int32_t scale;                               // texel-to-pixel scale (1 for VRAM)
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;  // inclusive
};

// Renderer state (sw_state.cpp).
extern uint16_t* g_vram;
extern int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int32_t g_semi_trans_enabled, g_semi_trans_mode;
extern int32_t g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int32_t g_raw_texture;
extern int32_t g_texture_filter;
extern int32_t g_uv_lim[4];  // min U, min V, max U, max V
extern int32_t g_precise_valid;
extern int32_t g_precise_x16[3], g_precise_y16[3];
extern int32_t g_perspective_valid;
extern float g_perspective_q[3];

RasterTarget raster_vram_target();

// Pixel write rule, resolved once per primitive so that inner loops only
// test locals.
struct PixelRule {
    uint16_t check;  // 0x8000 when destination pixels with bit 15 are kept
    uint16_t set;    // 0x8000 when written pixels get bit 15
    int32_t semi;    // blending on
    int32_t mode;    // 0-3
    bool mark;       // target is VRAM and dirty tracking is on
};

// Inline: a rule returned from a call comes back in two registers, and the
// stores of its halves stall the 16-byte load that copies it into a paint.
inline PixelRule raster_pixel_rule(const RasterTarget* t) {
    PixelRule r;
    r.check = g_mask_check_bit ? 0x8000 : 0;
    r.set = g_mask_set_bit ? 0x8000 : 0;
    r.semi = g_semi_trans_enabled ? 1 : 0;
    r.mode = g_semi_trans_mode & 3;
    r.mark = t->pixels == g_vram && g_psx_vram_dirty_tracking != 0;
    return r;
}

inline uint16_t raster_blend(uint16_t b, uint16_t f, int mode) {
    int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
    int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
    int r, g, bl;
    switch (mode) {
        case 0:
            r = (br + fr) >> 1, g = (bg + fg) >> 1, bl = (bb + fb) >> 1;
            break;
        case 1:
            r = br + fr, g = bg + fg, bl = bb + fb;
            r = r > 31 ? 31 : r, g = g > 31 ? 31 : g, bl = bl > 31 ? 31 : bl;
            break;
        case 2:
            r = br - fr, g = bg - fg, bl = bb - fb;
            r = r < 0 ? 0 : r, g = g < 0 ? 0 : g, bl = bl < 0 ? 0 : bl;
            break;
        default:
            r = br + (fr >> 2), g = bg + (fg >> 2), bl = bb + (fb >> 2);
            r = r > 31 ? 31 : r, g = g > 31 ? 31 : g, bl = bl > 31 ? 31 : bl;
            break;
    }
    return static_cast<uint16_t>(r | (g << 5) | (bl << 10));
}

// Steps 2-5 of the write rule for a pixel already inside the target and its
// clip rectangle. f carries no bit 15. Returns whether the pixel was stored.
inline bool raster_put(const PixelRule& r, uint16_t* p, uint16_t f, bool blend) {
    const uint16_t d = *p;
    if (d & r.check) return false;
    if (blend) f = raster_blend(d, f, r.mode);
    *p = static_cast<uint16_t>(f | r.set);
    return true;
}

inline void raster_mark_row(const PixelRule& r, int y) {
    if (r.mark) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(y));
}

// Column and row limits of a target: its bounds intersected with its clip.
inline int raster_min_x(const RasterTarget* t) { return t->clip_x1 > 0 ? t->clip_x1 : 0; }
inline int raster_max_x(const RasterTarget* t) {
    return t->clip_x2 < t->width - 1 ? t->clip_x2 : t->width - 1;
}
inline int raster_min_y(const RasterTarget* t) { return t->clip_y1 > 0 ? t->clip_y1 : 0; }
inline int raster_max_y(const RasterTarget* t) {
    return t->clip_y2 < t->height - 1 ? t->clip_y2 : t->height - 1;
}

// Modulates a texel by 5-bit channels (16 is neutral), saturating at 31.
inline uint16_t raster_modulate(uint16_t texel, int mr, int mg, int mb) {
    int r = ((texel & 31) * mr) >> 4;
    int g = (((texel >> 5) & 31) * mg) >> 4;
    int b = (((texel >> 10) & 31) * mb) >> 4;
    r = r > 31 ? 31 : r, g = g > 31 ? 31 : g, b = b > 31 ? 31 : b;
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// Texel addressing for one primitive: page, depth, CLUT and window resolved.
struct TexSampler {
    const uint16_t* vram;
    int32_t base_x;  // page column base
    int32_t base_y;  // 0 or 256
    int32_t depth;   // 0 4-bit, 1 8-bit, 2 15-bit
    int32_t clut_x, clut_y;
    int32_t and_u, or_u, and_v, or_v;  // texture window
};

TexSampler texel_sampler(int texpage, int clut_x, int clut_y);

// One texel of a page of the given depth (0 4-bit, 1 8-bit, 2 15-bit); u and
// v are texel coordinates 0-255, so halving and quartering u are shifts.
// The VRAM row that holds texel row v.
inline const uint16_t* texel_row(const TexSampler& s, int v) {
    v = (v & s.and_v) | s.or_v;
    return s.vram + (((v + s.base_y) & 511) << 10);
}

// Texel u of the VRAM row texel_row gives.
template <int DEPTH>
inline uint16_t texel_in_row(const TexSampler& s, const uint16_t* row, int u) {
    u = (u & s.and_u) | s.or_u;
    if constexpr (DEPTH == 2) {
        return row[(s.base_x + u) & 1023];
    } else {
        const unsigned uu = static_cast<unsigned>(u) & 255;
        int index;
        if constexpr (DEPTH == 1)
            index = (row[(s.base_x + (uu >> 1)) & 1023] >> ((uu & 1) * 8)) & 255;
        else
            index = (row[(s.base_x + (uu >> 2)) & 1023] >> ((uu & 3) * 4)) & 15;
        return s.vram[(s.clut_y << 10) + ((s.clut_x + index) & 1023)];
    }
}

template <int DEPTH>
inline uint16_t texel_at_depth(const TexSampler& s, int u, int v) {
    return texel_in_row<DEPTH>(s, texel_row(s, v), u);
}

inline uint16_t texel_at(const TexSampler& s, int u, int v) {
    switch (s.depth) {
        case 0:
            return texel_at_depth<0>(s, u, v);
        case 1:
            return texel_at_depth<1>(s, u, v);
        default:
            return texel_at_depth<2>(s, u, v);
    }
}

// Point and bilinear texel fetch on the current texture state.
uint16_t texel_fetch(int u, int v, int texpage, int clut_x, int clut_y);
uint16_t texel_fetch_bilinear(float u, float v, int texpage, int clut_x, int clut_y);
// Truncation as the SSE conversion does it: a NaN or a value beyond an int
// gives INT_MIN, without the undefined conversion.
inline int texel_trunc(float f) {
    return f > -2147483648.0f && f < 2147483648.0f ? static_cast<int>(f) : INT32_MIN;
}
// floor() without a library call: the target may lack a rounding instruction.
inline int texel_floor(float f) {
    const int i = texel_trunc(f);
    // Wraps below INT_MIN as the four-pixel path's integer step does.
    return static_cast<float>(i) > f ? static_cast<int>(static_cast<unsigned>(i) - 1u) : i;
}

inline int texel_clamp(int c, int lo, int hi) { return c < lo ? lo : (c > hi ? hi : c); }

// The filter's mix of the four texels around a sample: c00 at (ua, va), c10
// one texel across, c01 one down, c11 both; dx and dy (0-128) are the
// sample's distances from the first texel's centre in 1/256 texel.
inline uint16_t texel_bilinear_mix(uint16_t c00, uint16_t c10, uint16_t c01, uint16_t c11, int dx,
                                   int dy) {
    if (c00 == 0) return 0;
    const uint16_t c[4] = {c00, c10, c01, c11};
    const int w[4] = {(256 - dx) * (256 - dy), dx * (256 - dy), (256 - dx) * dy, dx * dy};
    // The four weights add up to 65536; only missing texels need a division.
    if (c[1] != 0 && c[2] != 0 && c[3] != 0) {
        int sr = 0, sg = 0, sb = 0, smask = 0;
        for (int i = 0; i < 4; ++i) {
            sr += w[i] * (c[i] & 31);
            sg += w[i] * ((c[i] >> 5) & 31);
            sb += w[i] * ((c[i] >> 10) & 31);
            smask += (c[i] & 0x8000) ? w[i] : 0;
        }
        uint16_t out = static_cast<uint16_t>((sr >> 16) | ((sg >> 16) << 5) | ((sb >> 16) << 10));
        if (2 * smask >= 65536) out |= 0x8000;
        return out;
    }
    int sum = 0, sr = 0, sg = 0, sb = 0, smask = 0;
    for (int i = 0; i < 4; ++i) {
        if (c[i] == 0) continue;
        sum += w[i];
        sr += w[i] * (c[i] & 31);
        sg += w[i] * ((c[i] >> 5) & 31);
        sb += w[i] * ((c[i] >> 10) & 31);
        if (c[i] & 0x8000) smask += w[i];
    }
    uint16_t out = static_cast<uint16_t>((sr / sum) | ((sg / sum) << 5) | ((sb / sum) << 10));
    if (2 * smask >= sum) out |= 0x8000;
    return out;
}

template <int DEPTH>
inline uint16_t texel_bilinear_depth(const TexSampler& s, float u, float v) {
    const int iu = texel_floor(u), iv = texel_floor(v);
    // The fraction is 0-255 for any coordinate an int holds; a NaN or a
    // coordinate beyond that range still gets a defined one.
    const int fu = texel_clamp(texel_trunc((u - static_cast<float>(iu)) * 256.0f), 0, 255);
    const int fv = texel_clamp(texel_trunc((v - static_cast<float>(iv)) * 256.0f), 0, 255);
    const int dx = fu < 128 ? 128 - fu : fu - 128;
    const int dy = fv < 128 ? 128 - fv : fv - 128;
    const unsigned su = fu < 128 ? ~0u : 1u, sv = fv < 128 ? ~0u : 1u;
    int ua = iu & 255, va = iv & 255;
    int ub = int((unsigned(iu) + su) & 255u), vb = int((unsigned(iv) + sv) & 255u);
    if (g_tw_mask_x == 0 && g_tw_mask_y == 0) {
        ua = texel_clamp(ua, g_uv_lim[0], g_uv_lim[2]);
        ub = texel_clamp(ub, g_uv_lim[0], g_uv_lim[2]);
        va = texel_clamp(va, g_uv_lim[1], g_uv_lim[3]);
        vb = texel_clamp(vb, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t c00 = texel_at_depth<DEPTH>(s, ua, va);
    if (c00 == 0) return 0;
    return texel_bilinear_mix(c00, texel_at_depth<DEPTH>(s, ub, va),
                              texel_at_depth<DEPTH>(s, ua, vb), texel_at_depth<DEPTH>(s, ub, vb),
                              dx, dy);
}

uint16_t texel_bilinear(const TexSampler& s, float u, float v);

// Offset added to texture coordinates before bilinear sampling.
inline float raster_bilinear_offset(const RasterTarget* t) {
    return 0.5f / static_cast<float>(t->scale > 1 ? t->scale : 1) - 0.015625f;
}

// 15-bit pixels to 0xFFRRGGBB words, each channel widened as c << 3 | c >> 2.
void raster_convert_run(const uint16_t* src, uint32_t* dst, int n);

// Clamp range of the bilinear filter for a triangle and for rectangles.
void raster_set_uv_limits_triangle(const int xs[3], const int ys[3], const int us[3],
                                   const int vs[3]);
void raster_set_uv_limits_rect(int u_a, int u_b, int grow_u, int v_a, int v_b, int grow_v);

// A triangle vertex with everything any kind needs.
struct RasterVertex {
    int32_t x, y;
    int32_t u, v;
    int32_t r, g, b;  // 5-bit channels
};

void raster_flat_triangle(const RasterTarget* t, const RasterVertex v[3], uint16_t colour);
void raster_gouraud_triangle(const RasterTarget* t, const RasterVertex v[3]);
void raster_textured_triangle(const RasterTarget* t, const RasterVertex v[3], int clut_x,
                              int clut_y, int texpage, int perspective, const float q[3]);
void raster_shaded_textured_triangle(const RasterTarget* t, const RasterVertex v[3], int clut_x,
                                     int clut_y, int texpage, int raw, int perspective,
                                     const float q[3]);

void raster_flat_rect(const RasterTarget* t, int x, int y, int w, int h, uint16_t colour);
void raster_textured_rect(const RasterTarget* t, int x, int y, int w, int h, int u, int v,
                          int clut_x, int clut_y, int texpage);
void raster_textured_rect_scaled(const RasterTarget* t, int x, int y, int w, int h, int u0, int v0,
                                 int u1, int v1, int clut_x, int clut_y, int texpage);
