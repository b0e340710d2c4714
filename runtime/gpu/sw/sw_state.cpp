// Software rasteriser state and its setters.
#include "runtime/gpu/sw/sw_raster.h"

// Holds the rasteriser's drawing state as plain globals and the C setters that fill them. Setters
// normalise their arguments before storing, so drawing code can read the globals directly;
// sw_renderer_init puts them back to defaults, apart from the uv limits and the perspective
// triangle count. raster_vram_target packs the VRAM pointer and the clip rectangle into a target
// for the drawing code.
uint16_t* g_vram = nullptr;
int32_t g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = SW_VRAM_WIDTH - 1, g_clip_y2 = SW_VRAM_HEIGHT - 1;
int32_t g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int32_t g_mask_set_bit = 0, g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int32_t g_raw_texture = 0;
int32_t g_texture_filter = 0;
int32_t g_uv_lim[4] = {0, 0, 255, 255};  // kept across sw_renderer_init
int32_t g_precise_valid = 0;
int32_t g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int32_t g_perspective_valid = 0;
float g_perspective_q[3] = {0, 0, 0};
static int32_t g_perspective_triangles = 0;

// Keeps the caller's pointer without copying, so the buffer must outlive its use here. The default
// clip covers all of VRAM, its corners inclusive.
extern "C" void sw_renderer_init(uint16_t* vram) {
    g_vram = vram;
    g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = SW_VRAM_WIDTH - 1, g_clip_y2 = SW_VRAM_HEIGHT - 1;
    g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
    g_mask_set_bit = 0, g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter = 0;
    g_precise_valid = 0;
    for (int i = 0; i < 3; ++i) g_precise_x16[i] = g_precise_y16[i] = 0, g_perspective_q[i] = 0;
    g_perspective_valid = 0;
}

extern "C" int sw_set_texture_filter(int on) {
    g_texture_filter = on ? 1 : 0;
    return g_texture_filter;
}

extern "C" int sw_texture_filter(void) { return g_texture_filter; }

extern "C" void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    // Two bits keep the mode in 0 to 3; 5 is stored as 1.
    g_semi_trans_mode = mode & 3;
}

extern "C" void sw_set_mask_bits(int set_bit, int check_bit) {
    g_mask_set_bit = set_bit;
    g_mask_check_bit = check_bit;
}

extern "C" int sw_set_texture_window(uint32_t value) {
    // Four five-bit fields from the low end: 0x421 gives mask x 1, mask y 1, offset x 1 and offset
    // y 0.
    g_tw_mask_x = value & 31;
    g_tw_mask_y = (value >> 5) & 31;
    g_tw_off_x = (value >> 10) & 31;
    g_tw_off_y = (value >> 15) & 31;
    return 0;
}

extern "C" void sw_set_color_modulation(int r, int g, int b, int raw) {
    // Drops eight-bit components to five bits: 255 becomes 31, and 128 becomes 16, the value set
    // at init.
    g_mod_r = static_cast<uint8_t>(r >> 3);
    g_mod_g = static_cast<uint8_t>(g >> 3);
    g_mod_b = static_cast<uint8_t>(b >> 3);
    g_raw_texture = raw;
}

extern "C" int sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                       int32_t x2, int32_t y2) {
    // The vertices are stored even when valid is 0, so readers must check g_precise_valid first.
    g_precise_x16[0] = x0, g_precise_y16[0] = y0;
    g_precise_x16[1] = x1, g_precise_y16[1] = y1;
    g_precise_x16[2] = x2, g_precise_y16[2] = y2;
    g_precise_valid = valid != 0;
    return 0;
}

extern "C" void sw_set_perspective_triangle(int flag, float q0, float q1, float q2) {
    g_perspective_q[0] = q0, g_perspective_q[1] = q1, g_perspective_q[2] = q2;
    // One q that is zero, negative or NaN turns perspective off for the whole triangle. The count
    // rises per accepted call, whether or not anything is drawn.
    if (flag && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) {
        g_perspective_valid = 1;
        ++g_perspective_triangles;
    } else {
        g_perspective_valid = 0;
    }
}

extern "C" int sw_perspective_triangle_count(void) { return g_perspective_triangles; }

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

extern "C" void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    // Corners are clamped one by one and not swapped, so a reversed pair stays reversed.
    g_clip_x1 = clamp_int(x1, 0, SW_VRAM_WIDTH - 1);
    g_clip_y1 = clamp_int(y1, 0, SW_VRAM_HEIGHT - 1);
    g_clip_x2 = clamp_int(x2, 0, SW_VRAM_WIDTH - 1);
    g_clip_y2 = clamp_int(y2, 0, SW_VRAM_HEIGHT - 1);
}

extern "C" int sw_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
    // A null pointer skips that corner value.
    if (x1) *x1 = g_clip_x1;
    if (y1) *y1 = g_clip_y1;
    if (x2) *x2 = g_clip_x2;
    if (y2) *y2 = g_clip_y2;
    return 0;
}

// Callers add the drawing offset to vertices themselves.
extern "C" void sw_set_draw_offset(int x, int y) { (void)x, (void)y; }

// Takes the clip as it stands at the call; a later sw_set_draw_area needs a new target.
RasterTarget raster_vram_target() {
    return RasterTarget{g_vram,    SW_VRAM_WIDTH, SW_VRAM_HEIGHT, 1,
                        g_clip_x1, g_clip_y1,     g_clip_x2,      g_clip_y2};
}
