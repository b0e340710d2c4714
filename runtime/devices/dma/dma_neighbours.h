/* Services of other subsystems that the DMA controller calls and that have
 * no header of their own yet. They belong to those subsystems; the DMA
 * module only calls them. When a provider's header arrives, include it in
 * place of its block. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_DMA_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_DEVICES_DMA_NEIGHBOURS_H

#include <stdint.h>
#include "diagnostics/debug_globals.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/gpu_timeline.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/gpu/gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Widescreen list hooks (render/widescreen). */
void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_validate_linked_list_header(uint32_t node_addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_addr, uint32_t words);

/* Overlay capture (overlays); offsets are RAM offsets. */
void overlay_capture_before_dma(uint32_t offset, uint32_t length);
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t* bytes);

/* Code-write watching (runtime/core, dirty-RAM module). */
void dirty_ram_mark_executable_range(uint32_t offset, uint32_t length);

/* Lockstep bus traces (runtime/dispatch). */
extern uint32_t g_ls_replay_active;

/* Diagnostics. Event kinds: 5 kick, 6 done, 8 scheduled, 9 queued, 10
 * dequeued. */

#ifdef __cplusplus
}
#endif

#endif
