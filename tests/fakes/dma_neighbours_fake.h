// Recording stand-ins for what the DMA controller calls of its neighbours
// that are not built yet: the GPU ports and list hooks, the widescreen
// hooks, the CD-ROM controller's DMA side, the guest clock and device
// scheduler, the interrupt controller, overlay capture, code-write watching
// and the diagnostics' rings.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "runtime/devices/dma/dma.h"

struct FakeGp0Word {
    uint32_t source;
    uint32_t word;
    int32_t dma_depth;  // the transfer context when the word arrived
    uint32_t dma_ch;
    uint32_t dma_madr;
};

struct FakeDmaGpu {
    std::vector<FakeGp0Word> gp0;         // every GP0 word with its source
    std::vector<uint32_t> node_counts;    // gpu_set_gp0_linked_list_node word counts
    std::deque<uint32_t> gpuread;         // words GPUREAD will return
    std::vector<uint32_t> prepass;        // widescreen pre-pass start addresses
    std::vector<int32_t> restored_ranks;  // gpu_ws_restore_linked_list_rank
    uint32_t ws_begins = 0, ws_ends = 0;
    uint32_t header_checks = 0;
    std::vector<uint32_t> timeline_kinds;  // gpu_timeline_note kinds
    // When set, the walker as each GP0 word finds it.
    const GpuListWalker* watched_walker = nullptr;
    std::vector<GpuListWalker> walker_at_word;
};

struct FakeDmaCdrom {
    std::deque<uint32_t> words;  // the current sector buffer, unread words
    bool requesting = true;      // request register bit 7
    uint32_t empty_word_count = 512;
    int32_t setloc_lba = -1;
    // What the controller's debug record reports of its sector.
    int32_t last_lba = -1;
    uint32_t last_size = 0, slot_size = 0;
    uint8_t last_mode = 0, mode_reg = 0;
};

struct FakeDmaOverlayCall {
    bool before;
    uint32_t offset, length;
};

struct FakeDmaEvent {
    uint32_t kind, source, value;
};

struct FakeIrqLine {
    uint32_t line, detail;
};

struct FakeDmaWorld {
    FakeDmaGpu gpu;
    FakeDmaCdrom cdrom;
    std::vector<FakeIrqLine> irqs;
    std::vector<FakeDmaOverlayCall> overlay;
    std::vector<FakeDmaEvent> events;
    uint64_t service_calls = 0;
    uint64_t slow_cycles = 0;
};

extern FakeDmaWorld g_fake_dma;

// Quiet machine: recorders empty, clock at 0, every flag off.
void fake_dma_reset();
// Advances the guest clock and services the devices (here, the DMA).
void fake_dma_run(uint64_t cycles);
// Interrupts raised on one line.
uint32_t fake_dma_irq_count(uint32_t line);
