// The checkpoint of a render pass: everything guest code run in the pass
// could change, taken before it runs and put back after, and the state hash
// that verification compares. Internal to the render passes.
#ifndef BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_CHECKPOINT_H
#define BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_CHECKPOINT_H

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dirty_ram.h"

// Host values guest code can leave unbalanced when the watchdog cuts it off.
struct RenderPassHostValues {
    uint64_t guest_store_count, mmio_access_count;
    uint32_t last_store_pc, current_func_addr;
    int32_t dispatch_depth;
    uint32_t call_bail;
    int32_t call_unit_depth;
    int32_t dma_exec_depth;
    uint32_t dma_cur_ch;
    uint32_t host_store_depth;
    uint32_t dma_cur_madr, dma_cur_bcr, dma_initiator_pc;
    int dirty_interp_active, exec_phase, precise_mode;
    uint32_t safe_resume_pc;
    DirtyRamLdDelayRecord ld_delay;
    int32_t native_nesting[2];
    void (*flush_pending_cycles)(void);
    uint32_t span[2];
    int32_t bb_defer;
};

struct RenderPassCheckpoint {
    CPUState cpu;
    uint8_t* ram_copy;      // s_ram_copy, grown to the RAM size, never shrunk
    uint32_t ram_capacity;  // bytes allocated
    uint32_t ram_bytes;     // bytes copied by the last checkpoint
    uint8_t scratchpad[PSX_SCRATCHPAD_BYTES];
    uint32_t icache_tags[1024];
    // The sections of the console table's rows a pass puts back, one after
    // the other in table order; allocated once.
    uint8_t* device_copy;
    uint32_t device_bytes;
    RenderPassHostValues host;
};

// Makes sure the RAM and device copies exist at their sizes; false when an
// allocation failed (the pass then runs no guest code).
bool render_pass_checkpoint_buffers(RenderPassCheckpoint& ck);
// The CPU context, RAM, scratchpad, cache tags, the sections of the devices
// a pass puts back and the host values (the GPU and GTE precision
// checkpoints are the caller's).
void render_pass_checkpoint_take(RenderPassCheckpoint& ck, const CPUState* cpu);
void render_pass_host_values_take(RenderPassHostValues& v);
void render_pass_host_values_restore(const RenderPassHostValues& v);
// The host nesting the guest code left unbalanced, as a ", " list of at
// most size - 1 characters; returns its length (0: nothing to repair).
size_t render_pass_host_repairs(const RenderPassHostValues& saved, char* out, size_t size);
// Everything of the checkpoint back, in the rollback's order, up to and
// including the mod arenas and the GTE precision checkpoint.
void render_pass_checkpoint_rollback(const RenderPassCheckpoint& ck, CPUState* cpu);
// The whole guest state's hash (the pc is left out).
uint64_t render_pass_state_hash(const CPUState* cpu, const RenderPassCheckpoint& ck);

#endif
