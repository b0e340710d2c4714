// The drawing-area bounds of the GP0 executors, widened over the revealed
// side columns while the drawing targets a displayed frame buffer, and the
// copies of repeat-tagged textured rectangles drawn into those columns.
#include <algorithm>
#include <climits>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_tags.h"
#include "render/widescreen/ws_view.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"

using namespace bx_gpu;

namespace {

// The drawing targets a frame buffer being shown: the split-screen local
// viewport, on a native-wide frame the displayed picture, or a recorded
// display origin at the drawing area's left edge. Asked on native-wide
// frames only.
bool display_target() {
    uint32_t x;
    if (ws_local_viewport_draw_target(&x)) return true;
    if (ws_display_viewport_draw_target(&x)) return true;
    for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == g_gpu.draw.draw_area_left) return true;
    return false;
}

struct Bounds {
    int32_t left, right;
};

// The offset ws_nw_offset gives (positive only on a native-wide frame)
// when the drawing targets a shown frame buffer, else 0.
int32_t widened_offset() {
    const int32_t offset = ws_nw_offset();
    return offset > 0 && display_target() ? offset : 0;
}

Bounds bounds_for(int32_t offset) {
    Bounds b{int32_t(g_gpu.draw.draw_area_left), int32_t(g_gpu.draw.draw_area_right)};
    if (offset <= 0) return b;
    // The view pans only with a camera or a host arena; else its shift is 0.
    int32_t view[5] = {0, 0, 0, 0, 0};
    if (ws_view_configured() || g_gpu_ws.g_bg2d_host_size) ws_view_packet(view);
    // A host-arena packet's shift is any guest word: 64-bit sums, clamped.
    const int64_t shift = view[2], wd = ws_disp_w(), l = b.left;
    const int64_t left = l - offset - std::max<int64_t>(shift, 0);
    const int64_t right =
        int64_t(g_gpu.draw.draw_area_left) + wd + offset - std::min<int64_t>(shift, 0) - 1;
    b.left = int32_t(std::clamp<int64_t>(std::min(l, left), INT32_MIN, INT32_MAX));
    b.right = int32_t(std::clamp<int64_t>(std::max<int64_t>(b.right, right), INT32_MIN, INT32_MAX));
    return b;
}

// The fresh repeat tag of the packet being executed: its period, else 0.
uint32_t repeat_period() {
    if (g_gpu.gp0.gp0_cmd_source_addr == kNoSource || g_gpu.gp0.gp0_words_needed < 1 ||
        g_gpu.gp0.gp0_words_needed > 12)
        return 0;
    const uint32_t key = g_gpu.gp0.gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (key >= g_psx_ram_size || (key & 3)) return 0;
    const uint32_t frame = frame_now();
    for (uint32_t i = 0; i < 8; i++) {
        const WsRepeatRectTag& t = g_gpu_ws_tags.ws_repeat_rect_tags[((key >> 2) + i) & 0xFF];
        if (!t.used || t.key != key) continue;
        if (frame - t.frame > 2 || t.count != g_gpu.gp0.gp0_words_needed ||
            t.hash != packet_hash(t.count))
            return 0;
        return t.period;
    }
    return 0;
}

int32_t floor_div(int32_t a, int32_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

extern "C" {

int32_t draw_area_host_x_bounds(int32_t* left, int32_t* right) {
    const Bounds b = bounds_for(widened_offset());
    if (left) *left = b.left;
    if (right) *right = b.right;
    return b.right;
}

int draw_area_out_bbox(const int32_t* xs, const int32_t* ys) {
    const Bounds b = bounds_for(widened_offset());
    const int32_t x0 = std::min({xs[0], xs[1], xs[2]}), x1 = std::max({xs[0], xs[1], xs[2]});
    const int32_t y0 = std::min({ys[0], ys[1], ys[2]}), y1 = std::max({ys[0], ys[1], ys[2]});
    return x0 > b.right || x1 < b.left || y1 < int32_t(g_gpu.draw.draw_area_top) ||
           y0 > int32_t(g_gpu.draw.draw_area_bottom);
}

int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h == 0) return 1;
    const Bounds b = bounds_for(widened_offset());
    return !(b.left < x + w && b.right >= x && int32_t(g_gpu.draw.draw_area_top) < y + h &&
             y <= int32_t(g_gpu.draw.draw_area_bottom));
}

void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                                    int32_t v, int32_t clut_x, int32_t clut_y) {
    const int32_t offset = widened_offset();
    if (offset <= 0 || offset > 2048) return;
    const int32_t left = int32_t(g_gpu.draw.draw_area_left), wd = int32_t(ws_disp_w());
    if (left > int32_t(g_gpu.draw.draw_area_right) ||
        int32_t(g_gpu.draw.draw_area_right) - left + 1 != wd)
        return;
    if (left >= 1024 || wd < 1 || wd > 1024) return;
    if (x < -8192 || x > 8192 || w < 1 || w > 256 || u + w > 256) return;
    const int32_t period = int32_t(repeat_period());
    if (period < 1 || period > 4096) return;

    struct Piece {
        int32_t x, w, clip;
    } pieces[128];
    int n = 0;
    const int32_t revealed[2][2] = {{left - offset, left}, {left + wd, left + wd + offset}};
    for (const auto& r : revealed) {
        // Copies x + k P with [x + k P, x + k P + w) meeting [r0, r1).
        const int32_t k0 = floor_div(r[0] - w - x, period) + 1;
        const int32_t k1 = floor_div(r[1] - 1 - x, period);
        for (int32_t k = k0; k <= k1; k++) {
            const int32_t cx = x + k * period;
            const int32_t px = std::max(cx, r[0]), pe = std::min(cx + w, r[1]);
            if (pe <= px) continue;
            if (n == 128) return;  // too many pieces: no reveal at all
            pieces[n++] = {px, pe - px, px - cx};
        }
    }
    const Bounds b = bounds_for(offset);
    const int texpage = int(g_gpu.draw.texpage_x | g_gpu.draw.texpage_y << 4 |
                            g_gpu.draw.semi_transparency << 5 | g_gpu.draw.texpage_colors << 7);
    for (int i = 0; i < n; i++) {
        const Piece& p = pieces[i];
        if (!(b.left < p.x + p.w && b.right >= p.x && int32_t(g_gpu.draw.draw_area_top) < y + h &&
              y <= int32_t(g_gpu.draw.draw_area_bottom)))
            continue;
        gr_draw_textured_rect(p.x, y, p.w, h, u + p.clip, v, clut_x, clut_y, texpage);
    }
}

}  // extern "C"
