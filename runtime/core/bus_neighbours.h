/* What the memory bus, the I/O dispatch, the instruction cache model and the
 * mod arenas use from subsystems that have no header of their own yet. Each
 * block names the subsystem that provides it; when that subsystem's header
 * arrives, include it instead of the block. Internal to runtime/core. */
#ifndef BRANTOVEX_RUNTIME_CORE_BUS_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_CORE_BUS_NEIGHBOURS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/safe_point.h"
#include "runtime/dispatch/bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Provided by lockstep bus traces (runtime/dispatch). */
extern uint32_t g_ls_mode; /* 0 off, 1 record, 2 replay */
extern int32_t g_ls_suppress_record;
extern uint32_t g_ls_replay_active;
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable(void);

/* Provided by data shards (runtime/dispatch). */
extern uint32_t g_ds_recording;
void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(void);

/* Provided by function-entry tracing (runtime/dispatch). */
int fntrace_is_game_started(void);

/* Provided by the overlay loader (overlays). */
extern void (*g_overlay_flush_pending_cycles)(void);

/* Provided by the diagnostics (diagnostics). */
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
extern CPUState* debug_cpu_ptr;
extern uint64_t s_frame_count;
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void parity_trace_note_write(uint32_t offset, uint32_t width, uint32_t writer_pc);
int card_data_writes_check(uint32_t offset, uint32_t value, uint32_t width);

/* Provided by the DMA controller (runtime/devices). */
extern int32_t g_dma_exec_depth;
extern uint32_t g_dma_initiator_pc;
extern uint32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

/* Provided by the serial ports (runtime/devices). */
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
int sio_tick(int steps);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

/* Provided by the CD-ROM controller (runtime/devices). */
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* Provided by the MDEC (runtime/devices). */
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

/* Provided by the SPU (runtime/devices). */
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);

/* Provided by the GPU ports (runtime/gpu). */
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_write_gp0(uint32_t value);
void gpu_write_gp1(uint32_t value);
void gpu_set_gp0_source(uint32_t address);

/* Provided by the render passes (render/widescreen): applies one sandboxed
 * store; -1 when applied or disabled, else a refusal code 0 to 5. */
struct RenderPassStoreTarget;
int render_pass_store_to(struct RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
