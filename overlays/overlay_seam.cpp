// Seam of overlays and code generation (overlays), which are not in this
// tree yet: no capture, no background compiling.
// Delete this file when they arrive.
#include "overlays/overlays.h"

#include "overlays/overlay_loader.h"

extern "C" {
void autocompile_shutdown(void) {}
void overlay_autocapture_shutdown(void) {}
void overlay_capture_wait_pending(void) {}
void overlay_capture_write_json(void) {}
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
}
