// Cost of one guest access through the bus chains: RAM, scratchpad and an
// I/O register kept by the dispatch, and an instruction fetch that hits.
// The neighbours the bus calls are quiet stand-ins defined weakly here, so
// the real modules take their place wherever they are linked.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/bus.h"
#include "runtime/core/bus_neighbours.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/timers.h"
#include "runtime/devices/console.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu.h"

#define BENCH_WEAK __attribute__((weak))

extern "C" {
BENCH_WEAK uint32_t g_ls_mode;
BENCH_WEAK int32_t g_ls_suppress_record;
BENCH_WEAK uint32_t g_ls_replay_active;
BENCH_WEAK uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
BENCH_WEAK void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
BENCH_WEAK void ls_shadow_record_unreplayable(void) {}
BENCH_WEAK uint32_t g_ds_recording;
BENCH_WEAK void ds_note_read(uint32_t, uint32_t) {}
BENCH_WEAK void ds_note_write(uint32_t, uint32_t) {}
BENCH_WEAK void ds_note_dma_write(void) {}
BENCH_WEAK uint32_t psx_get_in_exception(void) { return 0; }
BENCH_WEAK int fntrace_is_game_started(void) { return 0; }
BENCH_WEAK PsxBiosImage psx_bios_image;
extern const PsxBiosImage SCPH1001_psx_bios_image BENCH_WEAK = {};
BENCH_WEAK void dirty_ram_note_store(uint32_t, uint32_t, uint32_t) {}
BENCH_WEAK void (*g_overlay_flush_pending_cycles)(void);
BENCH_WEAK uint32_t g_debug_last_store_pc;
BENCH_WEAK uint32_t g_debug_current_func_addr;
BENCH_WEAK CPUState* debug_cpu_ptr;
BENCH_WEAK uint64_t s_frame_count;
BENCH_WEAK int g_ram_read_watch_active;
BENCH_WEAK void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
BENCH_WEAK void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
BENCH_WEAK void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
BENCH_WEAK void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
BENCH_WEAK int card_data_writes_check(uint32_t, uint32_t, uint32_t) { return 0; }
BENCH_WEAK int32_t g_dma_exec_depth;
BENCH_WEAK uint32_t g_dma_initiator_pc;
BENCH_WEAK uint32_t g_dma_cur_ch;
BENCH_WEAK uint32_t g_dma_cur_madr;
BENCH_WEAK uint32_t g_dma_cur_bcr;
BENCH_WEAK uint32_t dma_read(uint32_t) { return 0; }
BENCH_WEAK void dma_write(uint32_t, uint32_t) {}
BENCH_WEAK void dma_write_masked(uint32_t, uint32_t, uint32_t) {}
BENCH_WEAK uint32_t sio_read(uint32_t) { return 0; }
BENCH_WEAK void sio_write(uint32_t, uint32_t) {}
BENCH_WEAK int sio_tick(int) { return 0; }
BENCH_WEAK void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
BENCH_WEAK uint32_t cdrom_read(uint32_t) { return 0; }
BENCH_WEAK void cdrom_write(uint32_t, uint32_t) {}
BENCH_WEAK uint32_t mdec_read(uint32_t) { return 0; }
BENCH_WEAK void mdec_write(uint32_t, uint32_t) {}
BENCH_WEAK uint16_t spu_read(uint32_t) { return 0; }
BENCH_WEAK void spu_write(uint32_t, uint32_t) {}
BENCH_WEAK uint32_t gpu_read_gpuread(void) { return 0; }
BENCH_WEAK uint32_t gpu_read_gpustat(void) { return 0; }
BENCH_WEAK void gpu_write_gp0(uint32_t) {}
BENCH_WEAK void gpu_write_gp1(uint32_t) {}
BENCH_WEAK void gpu_set_gp0_source(uint32_t) {}
BENCH_WEAK int render_pass_store_to(struct RenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) {
    return -1;
}
BENCH_WEAK uint64_t psx_cycle_count;
BENCH_WEAK uint64_t psx_next_service_cycle = ~0ull;
BENCH_WEAK uint32_t psx_in_device_service;
BENCH_WEAK uint32_t g_psx_cyc_batch;
BENCH_WEAK uint32_t g_psx_cyc_batch_limit;
BENCH_WEAK uint32_t g_event_step_conservative;
BENCH_WEAK uint32_t g_psx_render_pass_active;
BENCH_WEAK void psx_devices_mmio_sync(void) {}
BENCH_WEAK void psx_devices_service_to_now(void) {}
BENCH_WEAK void psx_advance_cycles_slow(uint32_t n) { psx_cycle_count += n; }
BENCH_WEAK void psx_irq_refresh_cause_ip2(void) {}
BENCH_WEAK uint32_t timers_read(uint32_t) { return 0; }
BENCH_WEAK void timers_write(uint32_t, uint32_t) {}
}

namespace {

constexpr uint32_t kSpan = 0xFFFCu;  // 64 KiB of RAM words

void BM_ReadWordRam(benchmark::State& state) {
    uint32_t i = 0, sum = 0;
    for (auto _ : state) {
        sum += psx_read_word(0x80010000u + (i & kSpan));
        i += 4;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadWordRam);

void BM_WriteWordRam(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) {
        psx_write_word(0x80010000u + (i & kSpan), i);
        i += 4;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_WriteWordRam);

void BM_ReadWordScratchpad(benchmark::State& state) {
    uint32_t i = 0, sum = 0;
    for (auto _ : state) {
        sum += psx_read_word(0x1F800000u + (i & 0x3FCu));
        i += 4;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadWordScratchpad);

// The I/O registers answer once the console table is installed.
void BM_ReadWordIoImask(benchmark::State& state) {
    console_install();
    uint32_t sum = 0;
    for (auto _ : state) sum += psx_read_word(0x1F801074u);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadWordIoImask);

void BM_WriteWordIoImask(benchmark::State& state) {
    console_install();
    uint32_t i = 0;
    for (auto _ : state) psx_write_word(0x1F801074u, i++ & 0x7FFu);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_WriteWordIoImask);

void BM_IcacheFetchHit(benchmark::State& state) {
    CPUState cpu{};
    psx_icache_reset();
    for (uint32_t pc = 0x80010000u; pc < 0x80011000u; pc += 16) psx_icache_fetch(&cpu, pc);
    uint32_t i = 0;
    for (auto _ : state) {
        psx_icache_fetch(&cpu, 0x80010000u + (i & 0xFF0u));
        i += 16;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_IcacheFetchHit);

}  // namespace
