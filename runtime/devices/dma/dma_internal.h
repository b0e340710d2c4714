// State shared by the DMA controller's source files. Not part of the
// module's interface: everything outside runtime/devices/dma*.cpp goes
// through dma.h.
#ifndef BRANTOVEX_RUNTIME_DEVICES_DMA_INTERNAL_H
#define BRANTOVEX_RUNTIME_DEVICES_DMA_INTERNAL_H

#include <stdint.h>

#include "runtime/devices/dma/dma.h"

constexpr uint32_t DMA_BASE = 0x1F801080u;
constexpr uint32_t DMA_DPCR_ADDR = 0x1F8010F0u;
constexpr uint32_t DMA_DICR_ADDR = 0x1F8010F4u;
constexpr uint32_t DMA_DPCR_RESET = 0x07654321u;

constexpr uint32_t CHCR_TO_DEVICE = 1u << 0;
constexpr uint32_t CHCR_STEP_BACK = 1u << 1;
constexpr uint32_t CHCR_BUSY = 1u << 24;
constexpr uint32_t CHCR_TRIGGER = 1u << 28;

constexpr uint32_t DICR_FORCE = 1u << 15;
constexpr uint32_t DICR_MASTER_ENABLE = 1u << 23;
constexpr uint32_t DICR_FLAGS = 0x7F000000u;
constexpr uint32_t DICR_MASTER_FLAG = 1u << 31;

// RAM offsets 0x1C0000-0x1FFFFF: CD deliveries there are neither logged nor
// shown to overlay capture.
constexpr uint32_t DMA_TOP_REGION_LO = 0x1C0000u;
constexpr uint32_t DMA_TOP_REGION_HI = 0x200000u;

constexpr uint32_t DMA_NO_EVENT = 0xFFFFFFFFu;

struct DmaChannelRegs {
    uint32_t madr, bcr, chcr;
};

// A channel whose words move over guest time (MDEC in and out, CD-ROM).
struct AsyncTransfer {
    uint8_t active;
    uint8_t started;
    uint32_t total_words;
    uint32_t remaining_words;
    uint32_t cycles_accum;
    uint32_t start_addr;
};

// A transfer whose words already moved and whose completion waits.
struct DelayedCompletion {
    uint8_t pending;
    uint32_t words;
    uint32_t cycles_left;
};

struct DmaState {
    DmaChannelRegs ch[DMA_CHANNELS];
    uint32_t dpcr;
    uint32_t dicr;  // bit 31 never stored
    AsyncTransfer mdec_async[2];
    AsyncTransfer cdrom_async;
    DelayedCompletion delayed_complete[DMA_CHANNELS];
    GpuListWalker gpu_linked_list;
};

extern DmaState g_dma;

// A bit for every channel whose completion may be pending, so that the
// clock's steps do not scan all seven: set when one is armed, rebuilt when a
// whole state is loaded; a bit left over after a clear only costs a look.
extern uint32_t g_dma_delayed_mask;
void dma_delayed_mask_rebuild();
extern uint32_t s_dma_ch_initiator_pc[DMA_CHANNELS];

// Walk statistics (kept across dma_init) and the current walk's extras.
extern DmaGpuOtStats gpu_ot_stats;
extern uint64_t gpu_ot_start_cycle;
extern uint32_t gpu_ot_polls_this_walk;

inline bool dma_channel_enabled(uint32_t ch) { return (g_dma.dpcr >> (4 * ch + 3)) & 1u; }
inline bool dma_channel_busy(uint32_t ch) { return (g_dma.ch[ch].chcr & CHCR_BUSY) != 0; }
inline uint32_t dma_dicr_read_value(uint32_t d) {
    const bool master = (d & DICR_FORCE) || ((d & DICR_MASTER_ENABLE) && (d & DICR_FLAGS));
    return master ? d | DICR_MASTER_FLAG : d;
}
inline uint32_t dma_sat_add(uint32_t a, uint32_t b) { return a + b < a ? 0xFFFFFFFFu : a + b; }

// The RAM offset a transfer starts at, and the next one after a step.
uint32_t dma_start_offset(uint32_t madr);
uint32_t dma_step_offset(uint32_t offset, uint32_t chcr);

// Clears busy and trigger, sets the channel's flag and raises line 3 under
// the DICR rules, and records the completion.
void dma_complete_transfer(uint32_t ch);

// Keeps the CPU stalled for that many cycles: the batched cycles and the
// stall go into the clock and every device is serviced up to it.
void dma_stall_cycles(uint32_t cycles);

// Trace ring writers (dma_snapshot.cpp).
void dma_trace_record(uint32_t kind, int32_t ch, uint32_t words, uint32_t address, uint32_t value,
                      uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before);
void dma_diag_reset(void);

// Channel 2 linked list (dma_gpu_ll.cpp).
void dma_gpu_ll_start_transfer(void);
void dma_gpu_ll_cancel_transfer(void);
// n reads of channel 2's control word, each counted as dma_read counts one.
void dma_gpu_ll_note_chcr_reads(uint64_t n);
void dma_gpu_ll_step_channel(uint32_t cycles);
// Channel 2's next event for the scheduler: the end of a walk the CPU waits
// out when it is looked ahead, else the walker's next step.
uint32_t dma_gpu_ll_channel_cycles_to_event(void);
// A loaded state replaces the walk a wait looked ahead.
void dma_gpu_ll_forget_stalled_walk(void);

// Channel 3 (dma_cdrom.cpp).
void dma_cdrom_start(uint32_t words);
void dma_cdrom_advance(uint32_t cycles);

// Publishes whether a transfer that stores into RAM on its own (the MDEC's
// output, the CD-ROM's) is under way: every start, end and cancel of one,
// reset and a loaded state call it.
void dma_publish_ram_storing();
void dma_cdrom_cancel(void);
void dma_cdrom_history_reset(void);

#endif
