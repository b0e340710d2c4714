// The passes every drawing operation runs after its VRAM pass: the scaled
// high-resolution mirror and the native-wide surface. Until a scale above 1
// or a wide target is set up, there is neither, and every call here returns
// at once; the drawing operations call them unconditionally.
#pragma once

#include <stdint.h>

#include "runtime/gpu/sw_raster.h"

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
  RasterVertex v[3];  // triangles
  int32_t x, y, w, h, u0, v0, u1, v1;  // rectangles
  uint16_t colour;
  int32_t clut_x, clut_y, texpage, raw;
  int32_t perspective;
  float q[3];
};

void raster_passes_primitive(const RasterPrimitive* p);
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
