// The displayed picture as true colour: 15-bit pixels through the display
// colour table of the chosen screen, 24-bit pixels unpacked from the byte
// stream of a VRAM row; and the bookkeeping for half-uploaded 24-bit frames.
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/display_colour.h"
#include "runtime/gpu/gpu_internal.h"

using namespace bx_gpu;

namespace {

// The colour table is a lazy cache: s_screen_lut_init at 0 marks it stale, and the next 15-bit
// read rebuilds it. A null s_screen_lut after that is a valid result and means plain 5-to-8-bit
// shifts.
uint32_t s_screen_kind_cfg;
uint32_t s_screen_lut_init;
uint8_t* s_screen_lut;

// Bytes of one VRAM row seen as the 24-bit byte stream.
const uint8_t* row_bytes(uint32_t row) {
    // The row wraps at 512 lines; reading halfwords as bytes gives the low byte first only on a
    // little-endian host.
    return reinterpret_cast<const uint8_t*>(&vram[(row & 0x1FF) * 1024]);
}

// Sets the flag first, so that ending without a table still counts as built and is not retried for
// each pixel. A recognised PSX_SCREEN name overrides the configured kind.
void rebuild_table() {
    s_screen_lut_init = 1;
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    uint32_t kind = s_screen_kind_cfg;
    int named = 0;
    if (screen_kind_from_name(std::getenv("PSX_SCREEN"), &named)) kind = uint32_t(named);
    if (kind == 0) return;
    ColorLutParams params{int32_t(kind), -1.0, 0};
    uint8_t* table = color_lut_create(&params);
    if (table && color_lut_is_passthrough(table)) {
        color_lut_destroy(table);
        table = nullptr;
    }
    s_screen_lut = table;
}

void pixel_rgb(const GpuDisplayInfo* info, uint32_t c, uint32_t r, uint8_t* R, uint8_t* G,
               uint8_t* B) {
    if (info->depth24) {
        const uint32_t b = 2 * (info->display_x & 0x3FF) + 3 * c;
        // A pixel that would run past the row's 2048 bytes is black instead of reading the next
        // row: with display_x 0, column 681 ends at byte 2045, while 682 would need byte 2048.
        // 15-bit columns wrap at 1024 instead.
        if (b + 2 > 2047) {
            *R = *G = *B = 0;
            return;
        }
        const uint8_t* row = row_bytes(info->display_y + r);
        *R = row[b];
        *G = row[b + 1];
        *B = row[b + 2];
        return;
    }
    const uint16_t p =
        vram[((info->display_y + r) & 0x1FF) * 1024 + ((info->display_x + c) & 0x3FF)];
    if (!s_screen_lut_init) rebuild_table();
    if (s_screen_lut) {
        color_lut_map555(s_screen_lut, p, R, G, B);
        return;
    }
    *R = uint8_t((p & 31) << 3);
    *G = uint8_t(((p >> 5) & 31) << 3);
    *B = uint8_t(((p >> 10) & 31) << 3);
}

}  // namespace

extern "C" {

void gpu_set_screen_kind(uint32_t kind) {
    // Kinds outside 0 to 3 fall back to 0. A change only marks the table stale.
    if (kind >= 4) kind = 0;
    if (kind != s_screen_kind_cfg) {
        s_screen_kind_cfg = kind;
        s_screen_lut_init = 0;
    }
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, uint32_t column, uint32_t row) {
    uint8_t r, g, b;
    pixel_rgb(info, column, row, &r, &g, &b);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Reads the row as 15-bit whatever info->depth24 says, and checks the table once for the whole
// row.
void gpu_display_row_argb(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, uint32_t n) {
    if (!s_screen_lut_init) rebuild_table();
    const uint16_t* src = &vram[((info->display_y + row) & 0x1FF) * 1024];
    const uint32_t x0 = info->display_x;
    for (uint32_t c = 0; c < n; c++) {
        const uint16_t p = src[(x0 + c) & 0x3FF];
        uint8_t r, g, b;
        if (s_screen_lut) {
            color_lut_map555(s_screen_lut, p, &r, &g, &b);
        } else {
            r = uint8_t((p & 31) << 3);
            g = uint8_t(((p >> 5) & 31) << 3);
            b = uint8_t(((p >> 10) & 31) << 3);
        }
        out[c] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, uint32_t column, uint32_t row, uint8_t* r,
                           uint8_t* g, uint8_t* b) {
    uint8_t R, G, B;
    pixel_rgb(info, column, row, &R, &G, &B);
    if (r) *r = R;
    if (g) *g = G;
    if (b) *b = B;
}

int gpu_display_is_depth24(void) { return int(g_gpu.display.display_depth & 1); }

void gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, uint32_t n) {
    const uint32_t x0 = info->display_x & 0x3FF;
    // Counts the columns whose three bytes fit in the row, the same limit as in pixel_rgb: x0 = 0
    // gives 2045 / 3 + 1 = 682. At x0 = 1023 the unsigned subtraction would wrap, hence the
    // separate case.
    const uint32_t avail = x0 == 1023 ? 0 : (2045 - 2 * x0) / 3 + 1;
    const uint32_t m = n < avail ? n : avail;
    const uint8_t* src = row_bytes(info->display_y + row) + 2 * x0;
    for (uint32_t i = 0; i < m; i++, src += 3)
        out[i] = 0xFF000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    for (uint32_t i = m; i < n; i++) out[i] = 0xFF000000u;
}

// Clips n to the whole 24-bit pixels between x and the uploaded right edge, which is in halfwords:
// an edge of 480 and x = 0 leave 960 bytes, so 320 pixels. In 15-bit mode n is returned unchanged.
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t n) {
    if (!(g_gpu.display.display_depth & 1) || n == 0) return n;
    const uint32_t xs = x & 0x3FF;
    if (xs >= g_gpu.d24.s_d24_upload_x1) return 0;
    const uint32_t d = 2 * (g_gpu.d24.s_d24_upload_x1 - xs);
    if (d <= 2) return 0;
    return n < d / 3 ? n : d / 3;
}

// With the edge at 0, gpu_depth24_rgb_limit gives 0 for 24-bit pictures until the edge is raised
// again.
void gpu_depth24_upload_span_reset(void) { g_gpu.d24.s_d24_upload_x1 = 0; }

// Each call uses up one held present: a hold of 2 answers 1, 1, then 0.
int gpu_depth24_present_hold_tick(void) {
    if (g_gpu.d24.s_d24_present_hold > 0) {
        g_gpu.d24.s_d24_present_hold--;
        return 1;
    }
    return 0;
}

void gpu_depth24_on_savestate_loaded(void) { g_gpu.d24.s_d24_present_hold = 0; }

}  // extern "C"
