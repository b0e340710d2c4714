// Native-wide surfaces: for each framebuffer the game draws into, a picture
// g_wide_w VRAM pixels wide (times the scale) whose own 4:3 columns start
// g_wide_off columns in. Drawing maps VRAM column x to wide column x + K,
// K = view shift + margin - framebuffer base; rows stay rows.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/sw/sw_passes.h"
#include "runtime/gpu/sw/sw_wide_services.h"

namespace {

// Keeps a small set of off-screen pictures, one per framebuffer base, and draws primitives into
// the selected one with their columns moved. sw_wide_configure fixes the size, sw_wide_set_view
// the shift and pads, and sw_wide_set_target finds or allocates the surface that g_wide_cur then
// points to. The drawing calls build a RasterTarget from that shared state and hand scaled
// coordinates to the rasteriser. The display and dump calls look a surface up by base and convert
// it to 32-bit pixels, whichever target is selected.
constexpr int kSlots = 4;

int32_t g_wide_w = 0;
int32_t g_wide_off = 0;
uint16_t* g_wide_surf[kSlots] = {};
// -1 goes with a free slot; surf_for tests the pointer too, so a free slot never matches a base.
int32_t g_wide_base[kSlots] = {-1, -1, -1, -1};
int32_t g_wide_cur_base = 0;
int32_t view_enabled = 0;
int32_t view_shift = 0;
int32_t view_pad_left = 0, view_pad_right = 0;

// Pixels of one surface; 0 when the width gives none (its pixel count and
// every result derived from it must fit an int).
int64_t surface_pixels() {
    if (g_wide_w <= 0) return 0;
    // Widened before multiplying, so the limit test sees the true product. Width 426 at scale 2
    // with 512 rows gives 852 * 1024 = 872448 pixels.
    const int64_t n = int64_t{g_wide_w} * g_scale * (int64_t{SW_VRAM_HEIGHT} * g_scale);
    return n <= INT_MAX ? n : 0;
}

int surface_width() { return g_wide_w * g_scale; }
int surface_height() { return SW_VRAM_HEIGHT * g_scale; }

// The surface of a framebuffer base; a new black one in the lowest free
// slot when asked to create. Nothing is evicted when all slots are taken.
uint16_t* surf_for(int base, bool create) {
    const int64_t pixels = surface_pixels();
    if (pixels == 0) return nullptr;
    for (int i = 0; i < kSlots; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == base) return g_wide_surf[i];
    if (!create) return nullptr;
    for (int i = 0; i < kSlots; ++i) {
        if (g_wide_surf[i]) continue;
        // calloc's zeroes are the black. The base is recorded only after it succeeds, so a failed
        // allocation leaves the slot free.
        g_wide_surf[i] = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(pixels), 2));
        if (!g_wide_surf[i]) return nullptr;
        g_wide_base[i] = base;
        return g_wide_surf[i];
    }
    return nullptr;
}

// With shift 0, margin 53 and base 320 this gives -267, so VRAM column 320 lands on wide column
// 53.
int64_t column_offset() { return int64_t{view_shift} + g_wide_off - g_wide_cur_base; }

// Drawing leaves the pad columns alone and keeps to the drawing area's rows.
RasterTarget wide_target() {
    const int s = g_scale;
    // The clip edges are inclusive, hence each - 1. Width 426 with pads of 10 at scale 2 clips to
    // columns 20 to 831, and a g_clip_y2 of 239 ends at row 479.
    return RasterTarget{g_wide_cur,
                        surface_width(),
                        surface_height(),
                        s,
                        raster_sat(int64_t{s} * view_pad_left),
                        s * g_clip_y1,
                        raster_sat(int64_t{s} * (int64_t{g_wide_w} - view_pad_right) - 1),
                        s * (g_clip_y2 + 1) - 1};
}

// Backdrop stretch about the framebuffer's centre, in single precision,
// rounded half away from zero.
struct Stretch {
    float factor, centre;
    int64_t apply(int64_t x) const {
        // With centre 160 and factor 1.25, x = 2 gives -37.5 and rounds to -38, while x = 322
        // gives 362.5 and rounds to 363.
        const float X = (static_cast<float>(x) - centre) * factor + centre;
        const float r = X >= 0.0f ? X + 0.5f : X - 0.5f;
        // Written as a negated range test so that NaN is caught as well; the cast below then only
        // sees values an int64_t can hold.
        if (!(r > -1e9f && r < 1e9f)) return r > 0 ? int64_t{1} << 30 : -(int64_t{1} << 30);
        return static_cast<int64_t>(r);
    }
};

void wide_rect(const RasterTarget* t, const RasterPrimitive* p, int64_t k, bool stretch,
               const Stretch& st) {
    const int64_t s = g_scale;
    const int y = raster_sat(s * p->y), h = raster_sat(s * p->h);
    if (!stretch) {
        raster_draw_mapped(t, p, p->v, raster_sat(s * (p->x + k)), y, raster_sat(s * p->w), h);
        return;
    }
    // Both edges are stretched and the width is their difference. Neighbouring rectangles that
    // share an edge therefore still meet after rounding.
    const int64_t x0 = st.apply(p->x), x1 = st.apply(int64_t{p->x} + p->w);
    const int x = raster_sat(s * (x0 + k)), w = raster_sat(s * (x1 - x0));
    switch (p->kind) {
        case RASTER_FLAT_RECT:
            raster_flat_rect(t, x, y, w, h, p->colour);
            break;
        // This kind has one texel per pixel, so the texture ends at the start plus the unstretched
        // size; only the destination gets wider.
        case RASTER_TEXTURED_RECT:
            if (w > 0 && h > 0)
                raster_textured_rect_scaled(t, x, y, w, h, p->u0, p->v0, p->u0 + p->w, p->v0 + p->h,
                                            p->clut_x, p->clut_y, p->texpage);
            break;
        // Triangles never come here, which leaves the scaled rectangle with its own end
        // coordinates u1 and v1.
        default:
            if (w > 0 && h > 0)
                raster_textured_rect_scaled(t, x, y, w, h, p->u0, p->v0, p->u1, p->v1, p->clut_x,
                                            p->clut_y, p->texpage);
            break;
    }
}

}  // namespace

void raster_wide_release_all() {
    for (int i = 0; i < kSlots; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    // The current target pointed at one of the freed surfaces, so it has to go with them.
    g_wide_cur = nullptr;
}

void raster_wide_primitive(const RasterPrimitive* p) {
    const int64_t s = g_scale;
    const RasterTarget t = wide_target();
    const int64_t k = column_offset();
    // The framebuffer's own width, without the two margins: 426 - 2 * 53 = 320.
    const int64_t fb_w = int64_t{g_wide_w} - 2 * int64_t{g_wide_off};

    // A flat rectangle over the whole framebuffer width clears the margins too.
    if (p->kind == RASTER_FLAT_RECT && p->x <= g_wide_cur_base && fb_w > 0 &&
        int64_t{p->x} + p->w - g_wide_cur_base >= fb_w) {
        raster_flat_rect(&t, 0, raster_sat(s * p->y), t.width, raster_sat(s * p->h), p->colour);
        return;
    }

    const bool triangle = raster_is_triangle(p->kind);
    // Sub-pixel triangles keep their precise placement and are never stretched.
    const bool precise = triangle && g_precise_valid;
    // The fb_w test keeps the division below away from zero, and the hook is asked only when
    // everything else allows a stretch.
    const bool stretch = !precise && g_gpu_ws.g_ws_bd_stretch_on != 0 && g_wide_w > 0 && fb_w > 0 &&
                         g_gpu_ws_hooks.psx_ws_prim_in_backdrop() != 0;
    Stretch st{0.0f, 0.0f};
    if (stretch) {
        // A percentage of 125 gives 1.25. Without one, 426 / 320 makes the picture fill the
        // surface: about centre 160, columns 0 and 320 go to -53 and 373, and K = 53 takes them to
        // 0 and 426.
        st.factor = g_gpu_ws.g_ws_bd_stretch_pct > 0
                        ? static_cast<float>(g_gpu_ws.g_ws_bd_stretch_pct) / 100.0f
                        : static_cast<float>(g_wide_w) / static_cast<float>(fb_w);
        st.centre = static_cast<float>(g_wide_cur_base) + static_cast<float>(fb_w) * 0.5f;
    }

    if (!triangle) {
        wide_rect(&t, p, k, stretch, st);
        return;
    }
    RasterVertex v[3] = {p->v[0], p->v[1], p->v[2]};
    for (int i = 0; i < 3; ++i) {
        if (precise) {
            // The precise position comes back already scaled, so K is scaled separately before the
            // two are added.
            v[i].x = raster_sat(s * k + raster_nearest_scaled(g_scale, g_precise_x16[i]));
            v[i].y = raster_sat(raster_nearest_scaled(g_scale, g_precise_y16[i]));
        } else {
            // Stretch first, then add K: the centre is a VRAM column, not a wide one.
            const int64_t x = stretch ? st.apply(v[i].x) : v[i].x;
            v[i].x = raster_sat(s * (x + k));
            v[i].y = raster_sat(s * v[i].y);
        }
    }
    raster_draw_mapped(&t, p, v, 0, 0, 0, 0);
}

void raster_wide_line_point(int x, int y, uint16_t colour) {
    const RasterTarget t = wide_target();
    // Line points take the offset but no backdrop stretch. column_offset is 64-bit, which keeps
    // the products from overflowing an int.
    raster_block_point(&t, g_scale * (x + column_offset()), int64_t{g_scale} * y, colour);
}

extern "C" void sw_wide_configure(int width, int margin) {
    if (width <= 0) {
        raster_wide_release_all();
        g_wide_w = 0, g_wide_off = 0;
        return;
    }
    // Only the width affects the allocation, so a new margin alone keeps surfaces and target.
    // After a width change there is no target until sw_wide_set_target is called again.
    if (width != g_wide_w) raster_wide_release_all();
    g_wide_w = width, g_wide_off = margin;
}

extern "C" void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    view_enabled = enabled;
    // A disabled view counts as zero shift and pads, leaving just the margin and the base in the
    // offset.
    view_shift = enabled ? shift : 0;
    view_pad_left = enabled ? pad_left : 0;
    view_pad_right = enabled ? pad_right : 0;
}

extern "C" uint16_t* sw_wide_set_target(int base) {
    g_wide_cur = surf_for(base, true);
    // Recorded even when no surface could be had; the null return tells the caller that.
    g_wide_cur_base = base;
    return g_wide_cur;
}

extern "C" void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

namespace {

// Rows y * s .. (y + h) * s - 1 that lie inside the surface.
void clear_rows(int y, int h, int64_t* first, int64_t* end) {
    *first = std::max<int64_t>(0, int64_t{y} * g_scale);
    *end = std::min<int64_t>(surface_height(), (int64_t{y} + h) * g_scale);
}

}  // namespace

extern "C" void sw_wide_clear(int base, int y, int h, uint16_t colour) {
    // May create the surface, but leaves the current target as it is.
    uint16_t* surf = surf_for(base, true);
    if (!surf) return;
    const int64_t w = surface_width();
    int64_t r0, r1;
    clear_rows(y, h, &r0, &r1);
    for (int64_t r = r0; r < r1; ++r) std::fill(surf + r * w, surf + (r + 1) * w, colour);
}

extern "C" void sw_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    uint16_t* surf = surf_for(base, true);
    if (!surf) return;
    const int64_t w = surface_width();
    const int64_t m = int64_t{g_scale} * g_wide_off;
    // Margins that meet or overlap leave no picture between them, so nothing is cleared.
    if (m <= 0 || 2 * m >= w) return;
    int64_t r0, r1;
    clear_rows(y, h, &r0, &r1);
    for (int64_t r = r0; r < r1; ++r) {
        uint16_t* line = surf + r * w;
        // Bit 0 selects the left margin and bit 1 the right one.
        if (flags & 1) std::fill(line, line + m, colour);
        if (flags & 2) std::fill(line + w - m, line + w, colour);
    }
}

extern "C" int sw_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h) {
    const uint16_t* surf = surf_for(base, false);
    if (!surf || !dst) return 0;
    const int64_t rows = int64_t{h} * g_scale;
    if (rows <= 0) return 0;
    // Never more columns than a row of the caller's buffer holds.
    const int w = std::min(surface_width(), pitch / 4);
    const int64_t last = surface_height() - 1;
    // The product is the return value, so it has to fit an int.
    if (w <= 0 || rows * w > INT_MAX) return 0;
    for (int64_t i = 0; i < rows; ++i) {
        // Rows outside the surface repeat its nearest edge row. With 512 rows at scale 1, y = 500
        // and h = 20, output rows 12 to 19 all show row 511.
        const int64_t r = std::clamp<int64_t>(int64_t{y} * g_scale + i, 0, last);
        raster_convert_run(surf + r * w, raster_out_row(dst, pitch, i), w);
    }
    return static_cast<int>(rows * w);
}

extern "C" int sw_wide_dump_full(uint32_t* dst, uint32_t capacity, int* width, int* height,
                                 int base) {
    const uint16_t* surf = surf_for(base, false);
    if (!surf || !dst) return 0;
    const int64_t n = surface_pixels();
    // Capacity counts pixels, not bytes. A buffer that is too small gets nothing, and width and
    // height are then left unset.
    if (int64_t{capacity} < n) return 0;
    const int w = surface_width(), h = surface_height();
    for (int r = 0; r < h; ++r) raster_convert_run(surf + int64_t{r} * w, dst + int64_t{r} * w, w);
    if (width) *width = w;
    if (height) *height = h;
    return static_cast<int>(n);
}

extern "C" int sw_wide_width(void) { return g_wide_w; }

extern "C" void sw_wide_emit_tile(int first_row, int x, int y, int u, int v, int clut_x, int clut_y,
                                  int texpage, uint32_t colour, int semi, int mode, int raw) {
    // The modulation and blending state is set before the target test, so it changes even when no
    // tile is drawn. Red is the low byte of the colour.
    sw_set_color_modulation(int(colour & 255), int((colour >> 8) & 255), int((colour >> 16) & 255),
                            raw);
    sw_set_semi_transparency(semi, mode);
    if (!g_wide_cur || !g_vram) return;
    const int64_t s = g_scale;
    // Unlike wide_target, this clip includes the pad columns and takes 240 rows from first_row:
    // 256 at scale 2 gives rows 512 to 991.
    const RasterTarget t{g_wide_cur,
                         surface_width(),
                         surface_height(),
                         g_scale,
                         0,
                         raster_sat(s * first_row),
                         surface_width() - 1,
                         raster_sat(s * (int64_t{first_row} + 240) - 1)};
    raster_textured_rect(&t, raster_sat(s * (x + column_offset())), raster_sat(s * y),
                         static_cast<int>(16 * s), static_cast<int>(16 * s), u, v, clut_x, clut_y,
                         texpage);
}
