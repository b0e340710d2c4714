// Cost of the recorders on hot device and store paths: one event-ring
// record, the device trace and the parity write watch disarmed and armed.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "diagnostics/device_trace.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/parity_trace.h"

namespace {

void BM_EventRingRecord(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(event_ring_record_aux(EVENT_ENQ, 24, 0x1234));
}
BENCHMARK(BM_EventRingRecord);

void BM_DeviceTraceNote(benchmark::State& state) {
    device_trace_arm(int(state.range(0)));
    for (auto _ : state) device_trace_note(DEVICE_TRACE_TIMER1, 1);
    device_trace_arm(0);
}
BENCHMARK(BM_DeviceTraceNote)->Arg(0)->Arg(1);

void BM_ParityWriteWatch(benchmark::State& state) {
    const uint32_t watches[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    parity_trace_config(0, 0, 136, 0, watches, 6);
    parity_trace_arm(int(state.range(0)));
    uint32_t addr = 0;
    for (auto _ : state) {
        parity_trace_note_write(addr, 4, 0x80010000u);
        addr = (addr + 4) & 0x1FFFFCu;
    }
    parity_trace_arm(0);
}
BENCHMARK(BM_ParityWriteWatch)->Arg(0)->Arg(1);

}  // namespace
