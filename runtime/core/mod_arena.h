/* The two mod memory arenas (1 MiB at physical 0x1F000000, 8 MiB of GPU-DMA
 * memory at physical 0x00800000), their bump allocators, their save-state
 * section and the stores made while a render pass sandboxes the guest. */
#ifndef BRANTOVEX_RUNTIME_CORE_MOD_ARENA_H
#define BRANTOVEX_RUNTIME_CORE_MOD_ARENA_H

#include <stdint.h>

#include "runtime/core/memory.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_MEMORY_BYTES 0x00100000u
#define PSX_MOD_GPU_DMA_BYTES 0x00800000u
#define PSX_MOD_MEMORY_GUEST_BASE 0x9F000000u
#define PSX_MOD_GPU_DMA_GUEST_BASE 0x80800000u
#define PSX_MOD_ARENA_PAGE_BYTES 4096u

/* The arenas and their used counts; the bus reads and writes the used bytes
 * directly, only the allocators and a state load change the counts. */
extern uint8_t mod_memory[PSX_MOD_MEMORY_BYTES];
extern uint32_t mod_memory_used;
extern uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_BYTES];
extern uint32_t mod_gpu_dma_memory_used;

/* Render-pass counters: pages logged ever, refused stores by refusal code. */
extern uint64_t g_render_pass_mod_pages;
extern uint64_t g_render_pass_dropped_writes[6];

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);

/* The same answer for the walkers' every header and word: with nothing
 * allocated in the GPU-DMA arena every address is reduced into RAM. */
static inline uint32_t psx_mod_gpu_dma_resolve_address_fast(uint32_t address) {
    if (mod_gpu_dma_memory_used == 0) return address & g_psx_ram_mask & 0x007FFFFCu;
    return psx_mod_gpu_dma_resolve_address(address);
}

/* Save-state section: version 1, 0x00800000, M, G, then the used bytes of
 * both arenas; empty when both are unused. */
uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(void* buffer);
int psx_mod_memory_snapshot_validate(const void* buffer, uint32_t size);
int psx_mod_memory_snapshot_read(const void* buffer, uint32_t size);

/* Where a sandboxed store that is not an arena store goes. */
typedef struct RenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_size;
    uint32_t disabled; /* the store was already consumed by cache isolation */
    void (*mmio_write)(uint32_t address, uint32_t value, uint32_t width);
} RenderPassStoreTarget;

void render_pass_store(uint32_t address, uint32_t value, uint32_t width);
/* Applies a sandboxed store that is not an arena store; -1 when made, routed
 * or swallowed, else the class of the refused store (0 SPU, 1 CD-ROM,
 * 2 timers, 3 DMA, 4 GPU, 5 other). The render pass, which alone begins a
 * sandbox, attaches its rule; until then a store is swallowed. Never null. */
typedef int (*RenderPassStoreFn)(RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                                 uint32_t width);
extern RenderPassStoreFn g_render_pass_store_to;
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);

#ifdef __cplusplus
}
#endif

#endif
