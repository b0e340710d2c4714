// Seam of overlays and code generation (overlays), which are not in this
// tree yet: no set-up self-check, no capture, no background compiling.
// Delete this file when they arrive.
#include "host/startup_neighbours.h"
#include "runtime/devices/dma_neighbours.h"

extern "C" {
void psx_game_codegen_forward_if_built(int, char**) {}
void autocompile_shutdown(void) {}
void overlay_autocapture_shutdown(void) {}
void overlay_capture_wait_pending(void) {}
void overlay_capture_write_json(void) {}
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
void (*g_overlay_flush_pending_cycles)(void);
}
