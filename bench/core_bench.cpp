// Costs of the core's smallest operations: address decoding on the bus path
// and a host fiber switch (a guest thread switch in fiber mode).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/fiber.h"
#include "runtime/core/memory.h"

namespace {

void BM_DecodeAddress(benchmark::State& state) {
    static const uint32_t addresses[8] = {0x80010000, 0xA0001000, 0x1F800010, 0x1F801070,
                                          0xBFC00180, 0x00200100, 0x1F000000, 0xFFFE0130};
    uint32_t i = 0, sum = 0;
    for (auto _ : state) {
        PsxDecoded d = psx_decode_address(addresses[i++ & 7]);
        sum += d.offset + uint32_t(d.region);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DecodeAddress);

psx_fiber* s_main;
void ping(void*) {
    for (;;) psx_fiber_switch(s_main);
}

void BM_FiberSwitchRoundTrip(benchmark::State& state) {
    s_main = psx_fiber_convert_thread();
    psx_fiber* other = psx_fiber_create(256 * 1024, ping, nullptr);
    for (auto _ : state) psx_fiber_switch(other);
    psx_fiber_destroy(other);
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_FiberSwitchRoundTrip);

}  // namespace
