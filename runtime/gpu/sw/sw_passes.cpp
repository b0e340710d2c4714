// The internal scale, the mirror's primitive pass and the routing of every
// drawing operation to the mirror and wide passes. At scale 1 with no wide
// target each entry returns after one test.
#include "runtime/gpu/sw/sw_passes.h"

#include <cstdlib>

// A scale above 1 goes together with an allocated g_hr. At scale 1 g_hr is null, while the two
// sizes hold VRAM's own.
int32_t g_scale = 1;
uint16_t* g_hr = nullptr;
int32_t g_hr_w = SW_VRAM_WIDTH;
int32_t g_hr_h = SW_VRAM_HEIGHT;
uint16_t* g_wide_cur = nullptr;

extern "C" int sw_renderer_scale(void) { return g_scale; }

extern "C" int sw_renderer_set_scale(int scale) {
    // Limits the scale to 1-4: -3 becomes 1 and 9 becomes 4. The row buffers in sw_hires.cpp are
    // sized for at most 4.
    const int s = scale <= 0 ? 1 : (scale >= 5 ? 4 : scale);
    // The old mirror goes even when the scale is unchanged, and the new one starts zeroed; VRAM's
    // picture gets into it only through raster_passes_rebuild or later drawing.
    std::free(g_hr);
    g_hr = nullptr;
    // Wide surfaces are sized by the scale.
    raster_wide_release_all();
    // Falls back to a complete scale 1 state first, so a failed allocation leaves the renderer
    // working without a mirror. The result is 0 either way; sw_renderer_scale tells which scale is
    // in force.
    g_scale = 1;
    g_hr_w = SW_VRAM_WIDTH, g_hr_h = SW_VRAM_HEIGHT;
    if (s > 1) {
        const size_t pixels = static_cast<size_t>(SW_VRAM_WIDTH * s) * (SW_VRAM_HEIGHT * s);
        g_hr = static_cast<uint16_t*>(std::calloc(pixels, sizeof(uint16_t)));
        if (g_hr) g_scale = s, g_hr_w = SW_VRAM_WIDTH * s, g_hr_h = SW_VRAM_HEIGHT * s;
    }
    return 0;
}

void raster_draw_mapped(const RasterTarget* t, const RasterPrimitive* p, const RasterVertex v[3],
                        int x, int y, int w, int h) {
    // Only positions and sizes arrive mapped. Texture coordinates, CLUT and page stay as recorded,
    // since they address VRAM and not the target. Triangles ignore x, y, w and h; rectangles
    // ignore v.
    switch (p->kind) {
        case RASTER_FLAT_TRIANGLE:
            raster_flat_triangle(t, v, p->colour);
            break;
        case RASTER_GOURAUD_TRIANGLE:
            raster_gouraud_triangle(t, v);
            break;
        case RASTER_TEXTURED_TRIANGLE:
            raster_textured_triangle(t, v, p->clut_x, p->clut_y, p->texpage, p->perspective, p->q);
            break;
        case RASTER_SHADED_TEXTURED_TRIANGLE:
            raster_shaded_textured_triangle(t, v, p->clut_x, p->clut_y, p->texpage, p->raw,
                                            p->perspective, p->q);
            break;
        case RASTER_FLAT_RECT:
            raster_flat_rect(t, x, y, w, h, p->colour);
            break;
        case RASTER_TEXTURED_RECT:
            raster_textured_rect(t, x, y, w, h, p->u0, p->v0, p->clut_x, p->clut_y, p->texpage);
            break;
        case RASTER_TEXTURED_RECT_SCALED:
            if (w >= 1 && h >= 1)
                raster_textured_rect_scaled(t, x, y, w, h, p->u0, p->v0, p->u1, p->v1, p->clut_x,
                                            p->clut_y, p->texpage);
            break;
    }
}

void raster_block_point(const RasterTarget* t, int64_t x, int64_t y, uint16_t colour) {
    const PixelRule rule = raster_pixel_rule(t);
    const int64_t min_x = raster_min_x(t), max_x = raster_max_x(t);
    const int64_t min_y = raster_min_y(t), max_y = raster_max_y(t);
    const int s = t->scale;
    for (int64_t py = y; py < y + s; ++py) {
        // Tested before the row pointer is formed, so a block partly or wholly off the surface
        // touches no memory outside it.
        if (py < min_y || py > max_y) continue;
        uint16_t* line = t->pixels + py * t->width;
        for (int64_t px = x; px < x + s; ++px)
            if (px >= min_x && px <= max_x) raster_put(rule, line + px, colour, rule.semi != 0);
    }
}

namespace {

// The drawing area covers whole s x s blocks of the mirror.
RasterTarget mirror_target() {
    // The far edges are inclusive, hence the + 1 and - 1: at scale 2 a right edge of 319 becomes
    // 639, where plain doubling would give 638 and lose a column.
    const int s = g_scale;
    return RasterTarget{g_hr,
                        g_hr_w,
                        g_hr_h,
                        s,
                        s * g_clip_x1,
                        s * g_clip_y1,
                        s * (g_clip_x2 + 1) - 1,
                        s * (g_clip_y2 + 1) - 1};
}

void mirror_primitive(const RasterPrimitive* p) {
    const int s = g_scale;
    const RasterTarget t = mirror_target();
    if (!raster_is_triangle(p->kind)) {
        raster_draw_mapped(&t, p, p->v, raster_sat(int64_t{s} * p->x),
                           raster_sat(int64_t{s} * p->y), raster_sat(int64_t{s} * p->w),
                           raster_sat(int64_t{s} * p->h));
        return;
    }
    RasterVertex v[3] = {p->v[0], p->v[1], p->v[2]};
    for (int i = 0; i < 3; ++i) {
        // Sub-pixel positions, when valid, replace the whole-pixel ones and must be in the same
        // vertex order. At scale 2 an x of 10.5 (688128 in 16.16) lands on column 21, while the
        // integer vertex 10 would land on 20.
        if (g_precise_valid) {
            v[i].x = raster_sat(raster_nearest_scaled(s, g_precise_x16[i]));
            v[i].y = raster_sat(raster_nearest_scaled(s, g_precise_y16[i]));
        } else {
            v[i].x = raster_sat(int64_t{s} * v[i].x);
            v[i].y = raster_sat(int64_t{s} * v[i].y);
        }
    }
    raster_draw_mapped(&t, p, v, 0, 0, 0, 0);
}

}  // namespace

void raster_passes_primitive(const RasterPrimitive* p) {
    if (!raster_passes_active()) return;
    // Textures are read from VRAM; without one there is nothing to mirror.
    if (!g_vram) return;
    // The passes are independent: either or both may run, each mapping the same unmodified record
    // to its own surface.
    if (raster_mirror_active()) mirror_primitive(p);
    if (g_wide_cur) raster_wide_primitive(p);
}

void raster_passes_line_point(int x, int y, uint16_t colour) {
    if (!raster_passes_active()) return;
    if (raster_mirror_active()) {
        // Built anew for each point, so it carries the current drawing area and scale.
        const RasterTarget t = mirror_target();
        // The products are 64-bit, so a far-off point cannot overflow; raster_block_point then
        // clips it.
        raster_block_point(&t, int64_t{g_scale} * x, int64_t{g_scale} * y, colour);
    }
    if (g_wide_cur) raster_wide_line_point(x, y, colour);
}
