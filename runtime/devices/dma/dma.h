/* The DMA controller: seven channels between guest RAM and the devices
 * (0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM, 4 SPU, 5 no device, 6 ordering-
 * table clear), DPCR and DICR with interrupt line 3, the GPU ordering-table
 * walker behind channel 2's linked-list mode, the CD-ROM channel's log and
 * host-side delivery, the save-state section and the diagnostic records. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_DMA_H
#define BRANTOVEX_RUNTIME_DEVICES_DMA_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/dma_transfer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_CHANNELS 7u
#define DMA_SNAPSHOT_BYTES 253u
#define DMA_TRACE_ENTRIES 16384u
#define DMA_CDROM_HISTORY_ENTRIES 8192u
#define DMA_CD_LOG_ENTRIES 65536u
#define DMA_GPU_LL_NODE_BUDGET 0x40000u
#define DMA_GPU_LL_END 0xFFFFFFu

void dma_init(void);

/* Register file 0x1F801080-0x1F8010FF; word-aligned addresses. A masked
 * write carries its value already shifted into the written byte lanes. */
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
/* Called by the CPU's store right after its register write: when that write
 * started a transfer that moves every word at once (GPU block, channel 5,
 * ordering-table clear), the CPU waits while the transfer holds the bus, one
 * cycle per word after a start-up of 3, with guest time passing and the
 * devices serviced. */
void dma_wait_bus_hold(void);

/* Device scheduling: cycles that passed, and the cycles to the next event
 * (0xFFFFFFFF for none). The interrupt horizons are lower bounds. */
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t irq_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask);

uint32_t dma_get_dicr(void); /* with the computed master flag */
uint32_t dma_get_dpcr(void);
int dma_gpu_linked_list_active(void);
int dma_cdrom_transfer_active(void);

/* ---- GPU ordering-table walker: a resumable state machine over a table of
 * callbacks. Every entry but read_word may be null. */
enum {
    GPU_LL_IDLE = 0,
    GPU_LL_READ_HEADER = 1,
    GPU_LL_BEGIN_NODE = 2,
    GPU_LL_PAYLOAD = 3,
};

typedef struct GpuListWalker {
    uint8_t active;
    uint8_t state;
    uint8_t emit_payload;
    uint8_t aborted;
    uint32_t start_addr;
    uint32_t node_addr;
    uint32_t next_addr;
    uint32_t node_words;
    uint32_t node_words_done;
    uint32_t cycles_to_step;
    uint32_t nodes_walked;
    uint32_t node_budget;
    uint32_t words_walked;
    int32_t ot_rank;
} GpuListWalker;

typedef struct GpuListOps {
    uint32_t (*resolve_address)(void* context, uint32_t address);
    uint32_t (*read_word)(void* context, uint32_t address);
    void (*observe_header)(void* context, uint32_t node_addr, uint32_t header);
    int (*begin_node)(void* context, uint32_t node_addr, uint32_t words);
    void (*emit_word)(void* context, uint32_t address, uint32_t word);
    void (*complete)(void* context, int aborted);
} GpuListOps;

void dma_gpu_ll_start(GpuListWalker* walker, uint32_t address, uint32_t budget);
void dma_gpu_ll_advance(GpuListWalker* walker, uint32_t cycles, const GpuListOps* ops,
                        void* context);
void dma_gpu_ll_cancel(GpuListWalker* walker);
uint32_t dma_gpu_ll_cycles_to_event(const GpuListWalker* walker);

/* The walker's binding to the GPU, used by channel 2. */
extern const GpuListOps gpu_ll_ops;
void gpu_ll_complete(void* context, int aborted);

/* ---- CD-ROM channel 3. */

/* Places length bytes at a RAM address as if channel 3 had delivered them;
 * 1 on success, 0 for a misaligned, null or out-of-RAM request. */
int dma_host_cdrom_write(uint32_t address, const void* bytes, uint32_t length, int32_t lba);

/* Which disc sector landed where; index is a running number. lba is -1 for
 * an entry not yet written or already overwritten. */
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size);

/* ---- Save-state section 12. */
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(void* buffer);
int dma_snapshot_read(const void* data, size_t size);
/* 1 when dma_snapshot_read would accept the section; changes nothing. */
int dma_snapshot_validate(const void* data, size_t size);

/* ---- Diagnostics. */
#define DMA_TRACE_KIND_START 0x53u
#define DMA_TRACE_KIND_COMPLETE 0x43u
#define DMA_TRACE_KIND_WRITE 0x57u

typedef struct DmaTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    int32_t ch;
    uint32_t words;
    uint32_t address;
    uint32_t value;
    uint32_t mask;
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_before;
    uint32_t dicr_after;
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t func;
    uint32_t pc;
} DmaTraceEntry;

/* "start", "complete", "write" or "unknown". */
const char* dma_trace_kind_name(uint32_t kind);

typedef struct DmaCdromHistoryEntry {
    uint64_t seq;
    uint32_t frame_start;
    uint32_t frame_end;
    uint32_t start_addr;
    uint32_t final_addr;
    uint32_t requested_words;
    uint32_t moved_words;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_start;
    uint32_t dicr_end;
    uint32_t i_stat_start;
    uint32_t i_stat_end;
    uint32_t func;
    uint32_t pc;
    int32_t lba;
    int32_t sector_size;
    int32_t sector_read_pos_start;
    int32_t sector_read_pos_end;
    uint8_t mode;
    uint8_t sector_available_start;
    uint8_t sector_available_end;
    uint8_t completed;
    uint8_t first_count;
    uint8_t last_count;
    uint32_t first_words[16];
    uint32_t last_words[16];
} DmaCdromHistoryEntry;

typedef struct DmaDebugChannel {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t active;
    uint32_t remaining_words;
    uint32_t cycles_accum;
} DmaDebugChannel;

typedef struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr;
    DmaDebugChannel ch[DMA_CHANNELS];
} DmaDebugState;

typedef struct DmaGpuOtCancel {
    uint32_t pc;
    uint32_t chcr;
    uint32_t nodes;
    uint32_t words;
    uint32_t cycles;
    uint32_t polls;
} DmaGpuOtCancel;

typedef struct DmaGpuOtStats {
    uint64_t starts;
    uint64_t starts_dropped;
    uint64_t completes;
    uint64_t cancels;
    uint32_t nodes_last;
    uint32_t nodes_max;
    uint32_t words_last;
    uint32_t words_max;
    uint64_t cycles_last;
    uint64_t cycles_max;
    uint8_t active;
    uint64_t reads_total;
    uint64_t reads_in_walk;
    uint32_t initiator_pc;
    uint32_t cancel_ring_count;
    DmaGpuOtCancel cancel_ring[8];
} DmaGpuOtStats;

void dma_debug_get_state(DmaDebugState* out);
uint64_t dma_debug_get_trace(const DmaTraceEntry** ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** ring);
void dma_debug_clear_cdrom_history(void);
void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out);

#ifdef __cplusplus
}

// Whether a transfer may move with time: set by every start and by a loaded
// state (dma_delayed_mask_rebuild), cleared by a clock step that finds none,
// so that the steps between transfers look at nothing else. While it is
// false a step does nothing, so the clock may skip the call.
extern bool g_dma_maybe_timed;
void dma_advance_timed(uint32_t cycles);

// dma_advance in line, for the compiled clock: a step between transfers
// only forgets the channel and needs no call.
inline void dma_clock_advance(uint32_t cycles) {
    if (cycles == 0) return;
    if (!g_dma_maybe_timed) {
        g_dma_cur_ch = 0xFFFFFFFFu;
        return;
    }
    dma_advance_timed(cycles);
}
#endif

#endif
