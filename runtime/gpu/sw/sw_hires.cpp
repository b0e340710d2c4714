// The mirror's share of fills, copies, pixel writes and transfers, and its
// scan-out. Each VRAM pixel owns the s x s block at (s * x, s * y), so VRAM
// coordinates wrapped into 1024 x 512 always land inside the mirror.
#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/gpu/sw/sw_passes.h"

namespace {

constexpr int kW = SW_VRAM_WIDTH, kH = SW_VRAM_HEIGHT;
constexpr int kMaxScale = 4;

inline uint16_t* mirror_row(int64_t r) { return g_hr + r * g_hr_w; }

}  // namespace

void raster_passes_fill(int x, int y, int w, int h, uint16_t colour) {
    if (!raster_mirror_active()) return;
    if (w <= 0 || h <= 0) return;
    const int s = g_scale;
    // A wrapped repeat writes the same colour again: one pass is enough.
    const int cols = (w < kW ? w : kW) * s, rows = (h < kH ? h : kH) * s;
    const int c0 = (x & (kW - 1)) * s, r0 = (y & (kH - 1)) * s;
    const int first = cols < g_hr_w - c0 ? cols : g_hr_w - c0;
    for (int i = 0; i < rows; ++i) {
        int r = r0 + i;
        if (r >= g_hr_h) r -= g_hr_h;
        uint16_t* line = mirror_row(r);
        std::fill(line + c0, line + c0 + first, colour);
        std::fill(line, line + (cols - first), colour);
    }
}

void raster_passes_pixel(int x, int y, uint16_t value) {
    if (!raster_mirror_active()) return;
    const int s = g_scale;
    const int c0 = (x & (kW - 1)) * s, r0 = (y & (kH - 1)) * s;
    for (int j = 0; j < s; ++j)
        std::fill(mirror_row(r0 + j) + c0, mirror_row(r0 + j) + c0 + s, value);
}

void raster_passes_copy_row(int src_x, int src_y, int dst_x, int dst_y, int w,
                            const uint8_t* written) {
    if (!raster_mirror_active() || !written || w <= 0) return;
    if (w > kW) w = kW;
    const int s = g_scale;
    // All source blocks of the row are read before any is written, so a copy
    // onto an overlapping place sees the row as it was.
    static uint16_t block_row[kMaxScale * kMaxScale * kW];
    const int sy = (src_y & (kH - 1)) * s, dy = (dst_y & (kH - 1)) * s;
    for (int j = 0; j < s; ++j) {
        const uint16_t* line = mirror_row(sy + j);
        uint16_t* out = block_row + j * w * s;
        for (int k = 0; k < w; ++k)
            std::memcpy(out + k * s, line + ((src_x + k) & (kW - 1)) * s, sizeof(uint16_t) * s);
    }
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    for (int j = 0; j < s; ++j) {
        uint16_t* line = mirror_row(dy + j);
        const uint16_t* in = block_row + j * w * s;
        for (int k = 0; k < w; ++k) {
            if (!written[k]) continue;
            uint16_t* p = line + ((dst_x + k) & (kW - 1)) * s;
            for (int l = 0; l < s; ++l) p[l] = static_cast<uint16_t>(in[k * s + l] | set);
        }
    }
}

void raster_passes_rebuild() {
    if (!raster_mirror_active() || !g_vram) return;
    const int s = g_scale;
    static uint16_t wide_row[kMaxScale * kW];
    for (int y = 0; y < kH; ++y) {
        const uint16_t* src = g_vram + (y << 10);
        for (int x = 0; x < kW; ++x) std::fill(wide_row + x * s, wide_row + x * s + s, src[x]);
        for (int j = 0; j < s; ++j)
            std::memcpy(mirror_row(int64_t{y} * s + j), wide_row, sizeof(uint16_t) * g_hr_w);
    }
}

extern "C" int sw_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    if (!raster_mirror_active()) return sw_render_display(dst, pitch, x, y, w, h);
    const int s = g_scale;
    const int64_t out_w = int64_t{w} * s, out_h = int64_t{h} * s;
    if (out_w <= 0 || out_h <= 0) return 0;
    if (!dst || out_w * out_h > INT_MAX) return 0;
    const int c0 = (x & (kW - 1)) * s, r0 = (y & (kH - 1)) * s;
    for (int64_t i = 0; i < out_h; ++i) {
        const uint16_t* row = mirror_row((r0 + i) % g_hr_h);
        uint32_t* out = raster_out_row(dst, pitch, i);
        // Runs up to the mirror's right edge, then from column 0 again.
        int64_t done = 0;
        int col = c0;
        while (done < out_w) {
            const int64_t run = std::min<int64_t>(out_w - done, g_hr_w - col);
            raster_convert_run(row + col, out + done, static_cast<int>(run));
            done += run;
            col = 0;
        }
    }
    return static_cast<int>(out_w * out_h);
}
