/* Data shards: one call of a guest function that only computes from memory,
 * captured once (every byte it read and wrote, its register results and its
 * cycle cost) and replayed at later calls with the same arguments whose
 * inputs are unchanged in memory. Shards persist as ".dss" files. Nothing
 * calls enter and return in this build: the bus hooks stay idle. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DATA_SHARDS_H
#define BRANTOVEX_RUNTIME_DISPATCH_DATA_SHARDS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/timed_load.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The capture space: RAM at offsets 0 to 0x7FFFFF, the scratchpad after it. */
#define DS_SCRATCHPAD_OFFSET 0x800000u
#define DS_CAPTURE_SPACE 0x800400u

/* The store of the overlay cache folder and game id: shards go to
 * "<cache_dir>/<game_id>/datashards". */
void ds_init(const char* cache_dir, const char* game_id);
/* At a call of a memoisable function: 1 = replayed (pc = return address),
 * 0 = run it (perhaps capturing). */
int psx_datashard_enter(CPUState* ctx, uint32_t func);
/* At that function's return: completes the capture. */
void psx_datashard_ret(CPUState* ctx);

/* Hooks while a capture runs (g_ds_recording): bytes read or written on
 * the bus, and what a shard cannot reproduce (a DMA write, an I/O access, a
 * BIOS thread switch; the scheduler sees the last through the diagnostics
 * hooks, which also declare it). */
void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(void);
void ds_note_mmio(void);
void ds_note_thread_switch(void);

/* The switch (off at start), and the counters as JSON members without
 * braces ("enabled", "enters", ... "poison_stale"); answers snprintf's count. */
void ds_set_enabled(int on);
int ds_stats_json(char* buffer, int capacity);

#ifdef __cplusplus
}
#endif

#endif
