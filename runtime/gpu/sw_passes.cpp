// Mirror and wide passes. The renderer runs at scale 1 with no wide surface,
// so each pass has nothing to draw into and returns; the state below is what
// the passes test.
#include "runtime/gpu/sw_passes.h"

int32_t g_scale = 1;
uint16_t* g_hr = nullptr;
int32_t g_hr_w = SW_VRAM_WIDTH;
int32_t g_hr_h = SW_VRAM_HEIGHT;
uint16_t* g_wide_cur = nullptr;

extern "C" int sw_renderer_scale(void) { return g_scale; }

void raster_passes_primitive(const RasterPrimitive* p) {
  if (!raster_passes_active()) return;
  (void)p;
}

void raster_passes_line_point(int x, int y, uint16_t colour) {
  if (!raster_passes_active()) return;
  (void)x, (void)y, (void)colour;
}

void raster_passes_fill(int x, int y, int w, int h, uint16_t colour) {
  if (!raster_mirror_active()) return;
  (void)x, (void)y, (void)w, (void)h, (void)colour;
}

void raster_passes_pixel(int x, int y, uint16_t value) {
  if (!raster_mirror_active()) return;
  (void)x, (void)y, (void)value;
}

void raster_passes_copy_row(int src_x, int src_y, int dst_x, int dst_y, int w,
                            const uint8_t* written) {
  if (!raster_mirror_active()) return;
  (void)src_x, (void)src_y, (void)dst_x, (void)dst_y, (void)w, (void)written;
}

void raster_passes_rebuild() {
  if (!raster_mirror_active()) return;
}
