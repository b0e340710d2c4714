// Seam of the GPU (runtime/gpu), which is not in this tree yet: ports read
// as idle, commands go nowhere, no vertical-blank callback is ever called.
// Delete this file when the GPU core arrives.
#include "host/startup_neighbours.h"
#include "runtime/devices/dma_neighbours.h"

extern "C" {
uint32_t gpu_read_gpuread(void) { return 0; }
uint32_t gpu_read_gpustat(void) { return 0x1C000000u; }  // ready for commands and DMA
void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
void gpu_set_gp0_source(uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_restore_linked_list_rank(int32_t) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
void gpu_vblank_tick(void) {}
void gpu_vblank_clear_deferred_present(void) {}
int gpu_init(void) { return 1; }
void gr_set_backend(int) {}
int gr_set_scale(int scale) { return scale; }
int gr_scale(void) { return 1; }
int gr_set_texture_filter(int) { return 1; }
void gpu_set_screen_kind(uint32_t) {}
int gpu_set_power_on_video_mode(int) { return 0; }
void gpu_set_vblank_callback(void (*)(void)) {}
}
