// Recording fakes of what the clock, interrupt controller, root counters and
// timed loads call in other modules (devices, GPU, memory bus, exception
// state, diagnostics). Tests script them through fake_clock_seams.
#ifndef BRANTOVEX_TESTS_FAKES_CLOCK_SEAMS_FAKE_H
#define BRANTOVEX_TESTS_FAKES_CLOCK_SEAMS_FAKE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/clocked_devices.h"

namespace fake_clock_seams {

// One device advance as the device saw it: which device, the chunk and the
// clock at the call.
struct Advance {
    char device;  // 's' serial ports, 'c' CD-ROM, 'd' DMA
    uint32_t cycles;
    uint64_t clock;
};

// A device with at most one scheduled event at an absolute cycle; its
// horizon counts down to it and its advance notes when it fires.
struct ScriptedDevice {
    bool scheduled = false;
    uint64_t event_at = 0;
    uint64_t period = 0;  // when non-zero the event repeats
    std::vector<uint64_t> fired_at;
    std::function<void()> on_fire;

    // Moving the event outside an advance is told to the clock, as the
    // devices do.
    void schedule(uint64_t at, uint64_t every = 0) {
        scheduled = true;
        event_at = at;
        period = every;
        psx_clock_events_moved();
    }
};

struct State {
    ScriptedDevice cdrom, dma, sio;
    std::vector<Advance> advances;
    bool record_advances = false;
    uint32_t horizon_asks = 0;  // questions to a scripted device's horizon

    int cdrom_loading = 0;           // cdrom_load_in_progress
    uint32_t dma_irq = 0xFFFFFFFFu;  // dma_cycles_to_irq / _deliverable_irq
    uint32_t spu_ctrl = 0;
    int card_active = 0;
    int istat_reads_count_down = 0;
    // The CD-ROM's flags register reads cdrom_flags from cycle
    // cdrom_flags_at on, and 0 before.
    uint64_t cdrom_flags_at = ~uint64_t(0);
    uint32_t cdrom_flags = 0;
    // A DMA channel's control word reads busy until cycle dma_end_at, and
    // idle from then on (left at its default, the probe cannot say). Its transfer stores a word
    // into RAM every 14 cycles until then: dma_sync moves dma_ram_left and the store count to the
    // clock, as a read of the channel steps the controller. The reads counted through the probe add
    // to dma_reads.
    uint64_t dma_end_at = ~uint64_t(0);
    uint32_t dma_ram_left = 0;
    uint64_t dma_reads = 0;
    // The serial status word reads 0x0005 until cycle sio_rx_at, and 0x0007
    // (a byte received) from then on (left at its default, the probe cannot
    // say). The reads counted through the probe add to sio_reads.
    uint64_t sio_rx_at = ~uint64_t(0);
    uint64_t sio_reads = 0;
    uint32_t in_exception = 0;

    std::vector<uint64_t> vblank_ticks;  // clock at every gpu_vblank_tick
    std::function<void()> on_vblank;
    int cleared_deferred_present = 0;
    std::vector<uint32_t> trace_lines;  // device_trace_note lines
    std::vector<std::string> events;    // "kind/detail/aux" of the event ring
    int ld_delay_discards = 0;
    int irq_ambient_resyncs = 0;
    int watchdog_checks = 0;

    // Memory bus reads: every address read, and the value each returns
    // (address XOR the pattern).
    std::vector<uint32_t> bus_reads;
    uint32_t bus_pattern = 0x5A5A0000u;
};

State& state();
// The scripted transfer brought up to the clock.
void dma_sync();
// Clears the scripted state and every neighbour flag (lockstep, data shards,
// DMA depth, RAM watch, bail, precise mode, bus counters).
void reset();

}  // namespace fake_clock_seams

#endif
