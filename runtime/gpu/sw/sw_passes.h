// The passes every drawing operation runs after its VRAM pass: the scaled
// high-resolution mirror and the native-wide surface. Until a scale above 1
// or a wide target is set up, there is neither, and every call here returns
// at once; the drawing operations call them unconditionally.
#pragma once

#include <stdint.h>

#include "runtime/gpu/sw/sw_raster.h"

// Internal scale and mirror (none at scale 1).
extern int32_t g_scale;
extern uint16_t* g_hr;
extern int32_t g_hr_w, g_hr_h;
// Surface of the current wide target; none means no wide pass.
extern uint16_t* g_wide_cur;

inline bool raster_mirror_active() { return g_hr != nullptr && g_scale > 1; }
inline bool raster_passes_active() { return raster_mirror_active() || g_wide_cur != nullptr; }

enum RasterKind {
    RASTER_FLAT_TRIANGLE,
    RASTER_GOURAUD_TRIANGLE,
    RASTER_TEXTURED_TRIANGLE,
    RASTER_SHADED_TEXTURED_TRIANGLE,
    RASTER_FLAT_RECT,
    RASTER_TEXTURED_RECT,
    RASTER_TEXTURED_RECT_SCALED,
};

// One primitive as the VRAM pass drew it, in VRAM coordinates; the passes
// scale and translate it for their own surfaces.
struct RasterPrimitive {
    RasterKind kind;
    RasterVertex v[3];                   // triangles
    int32_t x, y, w, h, u0, v0, u1, v1;  // rectangles
    uint16_t colour;
    int32_t clut_x, clut_y, texpage, raw;
    int32_t perspective;
    float q[3];
};

void raster_passes_primitive(const RasterPrimitive* p);
// raster_passes_primitive on the record of the given kind that fill
// completes, built only where a pass runs: zeroing it cost a small
// primitive more than its VRAM pass's set-up.
template <class Fill>
inline void raster_passes_record(RasterKind kind, Fill&& fill) {
    if (!raster_passes_active()) return;
    RasterPrimitive p{};
    p.kind = kind;
    fill(p);
    raster_passes_primitive(&p);
}
// One plotted line point, with the colour the VRAM pass used.
void raster_passes_line_point(int x, int y, uint16_t colour);
// A fill of VRAM rectangle (x, y already wrapped).
void raster_passes_fill(int x, int y, int w, int h, uint16_t colour);
// One VRAM pixel was stored by a single-pixel write or a transfer.
void raster_passes_pixel(int x, int y, uint16_t value);
// A copied row: written[k] tells whether the VRAM pass stored pixel k.
void raster_passes_copy_row(int src_x, int src_y, int dst_x, int dst_y, int w,
                            const uint8_t* written);
// The whole of VRAM was replaced.
void raster_passes_rebuild();

// ---- Shared by the mirror and wide passes (sw_passes.cpp, sw_wide.cpp) ----

inline bool raster_is_triangle(RasterKind k) { return k <= RASTER_SHADED_TEXTURED_TRIANGLE; }

// Scaled coordinates kept well inside int so that x + w cannot overflow;
// anything that far out lies off every surface anyway.
inline int32_t raster_sat(int64_t v) {
    constexpr int64_t kLimit = int64_t{1} << 30;
    return static_cast<int32_t>(v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v));
}

// s * p / 65536 of a 16.16 sub-pixel coordinate, halves away from zero.
inline int64_t raster_nearest_scaled(int32_t s, int32_t p) {
    const int64_t sp = static_cast<int64_t>(s) * p;
    return sp >= 0 ? (sp + 32768) >> 16 : -((32768 - sp) >> 16);
}

// Draws p into t with its triangle vertices replaced by v, or its rectangle
// placed at (x, y) with size (w, h), all in the target's pixels.
void raster_draw_mapped(const RasterTarget* t, const RasterPrimitive* p, const RasterVertex v[3],
                        int x, int y, int w, int h);
// An s x s block of one line point at (x, y), pixel by pixel through the
// write rule, limited to the target and its clip rectangle.
void raster_block_point(const RasterTarget* t, int64_t x, int64_t y, uint16_t colour);

inline uint32_t* raster_out_row(uint32_t* dst, int pitch, int64_t i) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + i * pitch);
}

// Wide pass (sw_wide.cpp).
void raster_wide_primitive(const RasterPrimitive* p);
void raster_wide_line_point(int x, int y, uint16_t colour);
// Frees every wide surface and slot; no current target afterwards.
void raster_wide_release_all();
