// Texel addressing (pages, CLUTs, texture window) and the bilinear filter.
#include "runtime/gpu/sw/sw_raster.h"
#include "runtime/gpu/sw/sw_span.h"

// Turns texture page, CLUT and window state into a TexSampler, fetches texels through it plain or
// filtered, and works out which texels a primitive may touch. The samplers copy g_vram and the
// window globals when built, so they must be made after those are set. The limits go to g_uv_lim
// as low u, low v, high u, high v, both ends inclusive. raster_texture_feedback tells whether a
// draw could overwrite the texture or CLUT it reads.
TexSampler texel_sampler(int texpage, int clut_x, int clut_y) {
    TexSampler s;
    s.vram = g_vram;
    s.base_x = (texpage & 15) * 64;
    s.base_y = (texpage & 16) ? 256 : 0;
    const int depth = (texpage >> 7) & 3;
    // Depth 3 is treated as 2, which leaves three cases for the depth templates.
    s.depth = depth >= 2 ? 2 : depth;
    s.clut_x = clut_x;
    s.clut_y = clut_y & 511;
    // The window works in steps of 8 texels, and offset bits outside the mask are dropped: mask 2
    // with offset 3 clears bit 16 and sets it again.
    s.and_u = ~(g_tw_mask_x * 8);
    s.or_u = (g_tw_off_x & g_tw_mask_x) * 8;
    s.and_v = ~(g_tw_mask_y * 8);
    s.or_v = (g_tw_off_y & g_tw_mask_y) * 8;
    return s;
}

uint16_t texel_fetch(int u, int v, int texpage, int clut_x, int clut_y) {
    return texel_at(texel_sampler(texpage, clut_x, clut_y), u, v);
}

// Picks the template by depth once per call; texel_sampler yields only 0 to 2, so default means 2.
uint16_t texel_bilinear(const TexSampler& s, float u, float v) {
    switch (s.depth) {
        case 0:
            return texel_bilinear_depth<0>(s, u, v);
        case 1:
            return texel_bilinear_depth<1>(s, u, v);
        default:
            return texel_bilinear_depth<2>(s, u, v);
    }
}

uint16_t texel_fetch_bilinear(float u, float v, int texpage, int clut_x, int clut_y) {
    return texel_bilinear(texel_sampler(texpage, clut_x, clut_y), u, v);
}

// Sign of a 64-bit value: -1, 0 or 1.
static inline int sign64(int64_t v) { return (v > 0) - (v < 0); }

// Narrows min/max to one 256-texel period, or opens it to the full range.
static void store_limits(int axis, int lo, int hi) {
    // Limits are kept modulo 256, which works only if both ends share a period: 256 to 511 becomes
    // 0 to 255, while 250 to 260 straddles two and opens to the full range.
    if ((lo >> 8) == (hi >> 8)) {
        g_uv_lim[axis] = lo & 255;
        g_uv_lim[axis + 2] = hi & 255;
    } else {
        g_uv_lim[axis] = 0;
        g_uv_lim[axis + 2] = 255;
    }
}

void raster_set_uv_limits_triangle(const int xs[3], const int ys[3], const int us[3],
                                   const int vs[3]) {
    const int64_t x0 = xs[0], y0 = ys[0], x1 = xs[1], y1 = ys[1], x2 = xs[2], y2 = ys[2];
    const int64_t area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    // The sums below are gradients times the doubled area, so a negative winding would reverse
    // their signs; flip undoes that.
    const int flip = area < 0 ? -1 : 1;
    const int* axes[2] = {us, vs};
    for (int axis = 0; axis < 2; ++axis) {
        const int64_t a0 = axes[axis][0], a1 = axes[axis][1], a2 = axes[axis][2];
        int lo = a0 < a1 ? (a0 < a2 ? a0 : a2) : (a1 < a2 ? a1 : a2);
        int hi = a0 > a1 ? (a0 > a2 ? a0 : a2) : (a1 > a2 ? a1 : a2);
        // Only the signs matter. For vertices (0,0), (16,0), (0,16) with u 0, 16, 0, gx is 1 and
        // gy is 0, so the limits become 0 to 15.
        const int gx = flip * sign64(a0 * (y1 - y2) + a1 * (y2 - y0) + a2 * (y0 - y1));
        const int gy = flip * sign64(a0 * (x2 - x1) + a1 * (x0 - x2) + a2 * (x1 - x0));
        // Only a coordinate that runs along a single screen axis is pulled in by
        // one texel on the side it grows towards.
        if ((gx == 0 || gy == 0) && lo < hi) {
            // With lo < hi, both signs can be zero only for a triangle without area, and then
            // neither end moves.
            const int g = gx != 0 ? gx : gy;
            if (g > 0)
                --hi;
            else if (g < 0)
                ++lo;
        }
        store_limits(axis, lo, hi);
    }
}

void raster_set_uv_limits_rect(int u_a, int u_b, int grow_u, int v_a, int v_b, int grow_v) {
    const int ends[2][2] = {{u_a, u_b}, {v_a, v_b}};
    const int grow[2] = {grow_u, grow_v};
    for (int axis = 0; axis < 2; ++axis) {
        int lo = ends[axis][0] < ends[axis][1] ? ends[axis][0] : ends[axis][1];
        int hi = ends[axis][0] < ends[axis][1] ? ends[axis][1] : ends[axis][0];
        // Equal ends are left alone, or the low limit would pass the high one. A mirrored run from
        // 15 down to -1 has lo raised to 0, giving 0 to 15.
        if (lo < hi) {
            if (grow[axis] > 0)
                --hi;
            else if (grow[axis] < 0)
                ++lo;
        }
        store_limits(axis, lo, hi);
    }
}

bool raster_texture_feedback(const RasterTarget* t, const TexSampler& s, int x_lo, int x_hi,
                             int y_lo, int y_hi) {
    // Drawing to another buffer cannot change the texels being read.
    if (t->pixels != s.vram) return false;
    x_lo = x_lo > raster_min_x(t) ? x_lo : raster_min_x(t);
    x_hi = x_hi < raster_max_x(t) ? x_hi : raster_max_x(t);
    y_lo = y_lo > raster_min_y(t) ? y_lo : raster_min_y(t);
    y_hi = y_hi < raster_max_y(t) ? y_hi : raster_max_y(t);
    if (x_lo > x_hi || y_lo > y_hi) return false;
    // Does [x, x + w) wrapped at the VRAM width meet the drawn columns?
    auto columns_meet = [&](int x, int w) {
        // The second position, one VRAM width to the left, catches the wrapped part: a page at 960
        // that is 128 wide also covers columns 0 to 63.
        for (int base = x - SW_VRAM_WIDTH; base <= x; base += SW_VRAM_WIDTH)
            if (base <= x_hi && base + w - 1 >= x_lo) return true;
        return false;
    };
    // Tests the whole page, not just the texels used, so it may report an overlap that the draw
    // never samples. Width is in VRAM pixels, which hold four, two or one texels.
    const int page_w = s.depth == 0 ? 64 : (s.depth == 1 ? 128 : 256);
    if (s.base_y <= y_hi && s.base_y + 255 >= y_lo && columns_meet(s.base_x, page_w)) return true;
    return s.depth < 2 && s.clut_y >= y_lo && s.clut_y <= y_hi &&
           columns_meet(s.clut_x, s.depth == 0 ? 16 : 256);
}
