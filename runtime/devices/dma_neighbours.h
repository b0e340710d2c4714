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

#ifdef __cplusplus
extern "C" {
#endif

/* GPU ports (runtime/gpu). */
void gpu_write_gp0(uint32_t value);
void gpu_set_gp0_source(uint32_t address);
uint32_t gpu_read_gpuread(void);
void gpu_set_gp0_linked_list_node(uint32_t node_addr, uint32_t words);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(int32_t rank);

/* Widescreen list hooks (render/widescreen). */
void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_validate_linked_list_header(uint32_t node_addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_addr, uint32_t words);

/* CD-ROM controller (runtime/devices). */
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);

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
