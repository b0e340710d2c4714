// GP0 lines (0x40-0x47, 0x50-0x57) and rectangles (0x60-0x7F).
#include <algorithm>
#include <cstdlib>

#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"

namespace bx_gpu {

namespace {

void line(uint32_t op) {
    const uint32_t* b = gp0_cmd_buf;
    const bool shaded = op & 0x10;
    const uint32_t v1 = shaded ? b[3] : b[2];
    int32_t x0 = vertex_x(b[1]), y0 = vertex_y(b[1]);
    int32_t x1 = vertex_x(v1), y1 = vertex_y(v1);
    if (std::abs(x1 - x0) > 1023 || std::abs(y1 - y0) > 511) return;
    x0 += draw_offset_x;
    x1 += draw_offset_x;
    y0 += draw_offset_y;
    y1 += draw_offset_y;
    if (std::max(x0, x1) < int32_t(draw_area_left) || std::min(x0, x1) > int32_t(draw_area_right) ||
        std::max(y0, y1) < int32_t(draw_area_top) || std::min(y0, y1) > int32_t(draw_area_bottom))
        return;
    gr_set_semi_transparency(int((b[0] >> 25) & 1), int(semi_transparency));
    if (shaded) {
        gr_draw_shaded_line(x0, y0, colour15(b[0]), x1, y1, colour15(b[2]));
    } else {
        gr_draw_line(x0, y0, x1, y1, colour15(b[0]));
    }
}

// 1 when the rectangle lies wholly outside the drawing area; an empty one
// counts as outside.
bool out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return true;
    return x + w - 1 < int32_t(draw_area_left) || x > int32_t(draw_area_right) ||
           y + h - 1 < int32_t(draw_area_top) || y > int32_t(draw_area_bottom);
}

void rect(uint32_t op) {
    const uint32_t* b = gp0_cmd_buf;
    const bool textured = op & 4;
    const uint32_t size_kind = (op >> 3) & 3;  // 0 any size, 1 1x1, 2 8x8, 3 16x16
    const int32_t x = vertex_x(b[1]) + draw_offset_x, y = vertex_y(b[1]) + draw_offset_y;
    const uint16_t colour = colour15(b[0]);
    const int semi = int((b[0] >> 25) & 1);
    int32_t w, h;
    if (size_kind == 0) {
        const uint32_t s = b[textured ? 3 : 2];
        if (textured) {
            w = int32_t(s & 0x3FF);
            h = int32_t((s >> 16) & 0x1FF);
        } else {
            w = (s & 0xFC00) ? 1023 : int32_t(s & 0x3FF);
            h = int32_t(s >> 16);
            if (h > 511) h = 511;
        }
    } else {
        w = h = size_kind == 1 ? 1 : size_kind == 2 ? 8 : 16;
    }

    if (!textured) {
        // The flat 16x16 sprite goes to the backend unchecked; so does the
        // textured 1x1 below.
        if (size_kind == 1) {
            if (x < int32_t(draw_area_left) || x > int32_t(draw_area_right) ||
                y < int32_t(draw_area_top) || y > int32_t(draw_area_bottom))
                return;
        } else if (size_kind != 3 && out_rect(x, y, w, h)) {
            return;
        }
        gr_set_semi_transparency(semi, int(semi_transparency));
        gr_draw_flat_rect(x, y, w, h, colour);
        return;
    }

    if (size_kind != 1) {
        if (w <= 0 || h == 0) return;
        if (int32_t(draw_area_left) >= x + w || int32_t(draw_area_right) < x) return;
        if (int32_t(draw_area_top) >= y + h || int32_t(draw_area_bottom) < y) return;
    }
    const uint32_t uv = b[2];
    const int clut_x = int(((uv >> 16) & 0x3F) << 4), clut_y = int((uv >> 22) & 0x1FF);
    const int texpage = int(texpage_x | texpage_y << 4 | semi_transparency << 5 |
                            texpage_colors << 7);
    gr_set_color_modulation(int(b[0] & 0xFF), int((b[0] >> 8) & 0xFF), int((b[0] >> 16) & 0xFF),
                            int((b[0] >> 24) & 1));
    gr_set_semi_transparency(semi, int(semi_transparency));
    gr_draw_textured_rect(x, y, w, h, int(uv & 0xFF), int((uv >> 8) & 0xFF), clut_x, clut_y,
                          texpage);
}

}  // namespace

void gp0_rect_or_line(uint32_t op) {
    if (op < 0x60) {
        line(op);
    } else {
        rect(op);
    }
}

}  // namespace bx_gpu
