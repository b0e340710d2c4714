// Words per second through the DMA controller: a frame's ordering table
// walked into a counting GPU (the walker alone, and channel 2 started by a
// guest store with the CPU stalled), an ordering-table clear, and a GPU
// block transfer. The neighbours are stand-ins defined weakly here, so the
// real modules take their place wherever they are linked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "diagnostics/audio_trace.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/gpu_timeline.h"
#include "overlays/overlay_loader.h"
#include "render/widescreen/list_prepass.h"
#include "runtime/core/bus.h"
#include "runtime/core/bus_neighbours.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"

#define BENCH_WEAK __attribute__((weak))

namespace {
uint64_t g_gp0_words;  // the counting GPU
uint64_t g_serviced_to;
}  // namespace

extern "C" {
// Memory bus neighbours, quiet.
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
BENCH_WEAK uint32_t sio_read(uint32_t) { return 0; }
BENCH_WEAK void sio_write(uint32_t, uint32_t) {}
BENCH_WEAK int sio_tick(int) { return 0; }
BENCH_WEAK void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
BENCH_WEAK uint32_t cdrom_read(uint32_t) { return 0; }
BENCH_WEAK void cdrom_write(uint32_t, uint32_t) {}
BENCH_WEAK uint32_t timers_read(uint32_t) { return 0; }
BENCH_WEAK void timers_write(uint32_t, uint32_t) {}
BENCH_WEAK uint32_t gpu_read_gpustat(void) { return 0; }
BENCH_WEAK void gpu_write_gp1(uint32_t) {}
BENCH_WEAK int render_pass_store_to(struct RenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) {
    return -1;
}

// The counting GPU and quiet list hooks.
BENCH_WEAK void gpu_write_gp0(uint32_t) { g_gp0_words++; }
BENCH_WEAK void gpu_set_gp0_source(uint32_t) {}
BENCH_WEAK uint32_t gpu_read_gpuread(void) { return 0; }
BENCH_WEAK void gpu_set_gp0_linked_list_node(uint32_t, int) {}
BENCH_WEAK void gpu_ws_begin_linked_list(void) {}
BENCH_WEAK void gpu_ws_end_linked_list(void) {}
BENCH_WEAK void gpu_ws_restore_linked_list_rank(int) {}
BENCH_WEAK void gpu_ws_prepass_linked_list(uint32_t) {}
BENCH_WEAK void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
BENCH_WEAK void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}

// Other DMA neighbours, quiet.
BENCH_WEAK int cdrom_dma_ready(void) { return 0; }
BENCH_WEAK uint32_t cdrom_dma_read(void) { return 0; }
BENCH_WEAK uint32_t cdrom_dma_sector_word_count(void) { return 512; }
BENCH_WEAK int32_t cdrom_get_setloc_lba(void) { return -1; }
BENCH_WEAK void overlay_capture_before_dma(uint32_t, uint32_t) {}
BENCH_WEAK void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
BENCH_WEAK void dirty_ram_mark_executable_range(uint32_t, uint32_t) {}
BENCH_WEAK int event_ring_record_aux(int, int, uint32_t) { return 1; }
BENCH_WEAK void gpu_timeline_note(uint8_t, uint32_t, uint32_t) {}
BENCH_WEAK void audio_trace_event(uint32_t, uint64_t, uint64_t) {}
BENCH_WEAK void audio_trace_pcm(int, const int16_t*, int) {}

// Clock, scheduler and interrupt controller: servicing advances the DMA.
BENCH_WEAK uint64_t psx_cycle_count;
BENCH_WEAK uint64_t psx_next_service_cycle = ~0ull;
BENCH_WEAK uint32_t psx_in_device_service;
BENCH_WEAK uint32_t g_psx_cyc_batch;
BENCH_WEAK uint32_t g_psx_cyc_batch_limit;
BENCH_WEAK uint32_t g_event_step_conservative;
BENCH_WEAK uint32_t g_psx_render_pass_active;
BENCH_WEAK uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
BENCH_WEAK void psx_devices_mmio_sync(void) {}
BENCH_WEAK void psx_devices_service_to_now(void) {
    if (psx_in_device_service) return;
    psx_in_device_service = 1;
    const uint64_t delta = psx_cycle_count - g_serviced_to;
    g_serviced_to = psx_cycle_count;
    dma_advance(delta > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(delta));
    psx_in_device_service = 0;
}
BENCH_WEAK void psx_advance_cycles_slow(uint32_t n) {
    psx_cycle_count += n;
    psx_devices_service_to_now();
}
BENCH_WEAK void psx_irq_raise(uint32_t, uint32_t) {}
BENCH_WEAK void psx_irq_refresh_cause_ip2(void) {}
}

namespace {

constexpr uint32_t kOtBase = 0x100000u;  // ordering table, 2,048 entries
constexpr uint32_t kOtEntries = 2048u;
constexpr uint32_t kPackets = 0x40000u;  // packets, 1,024 of 7 words
constexpr uint32_t kPacketCount = 1024u;
constexpr uint32_t kPacketWords = 7u;

void put(uint32_t offset, uint32_t value) { std::memcpy(memory_get_ram_ptr() + offset, &value, 4); }

// A frame: an ordering table cleared by channel 6, with one textured-quad
// sized packet linked in at every other entry.
uint32_t build_frame() {
    std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
    dma_init();
    dma_write(0x1F8010F0, 0x08888888u);
    const uint32_t top = kOtBase + 4 * (kOtEntries - 1);
    dma_write(0x1F8010E0, top);
    dma_write(0x1F8010E4, kOtEntries);
    dma_write(0x1F8010E8, 0x11000002u);
    for (uint32_t i = 0; i < kPacketCount; i++) {
        const uint32_t entry = top - 8 * i;
        const uint32_t packet = kPackets + 4 * (kPacketWords + 1) * i;
        uint32_t next;
        std::memcpy(&next, memory_get_ram_ptr() + entry, 4);
        put(packet, kPacketWords << 24 | (next & 0xFFFFFFu));
        for (uint32_t w = 1; w <= kPacketWords; w++) put(packet + 4 * w, 0x2C000000u | w);
        put(entry, packet);
    }
    return top;
}

// The walker alone: every node resolved and read through the bus, every
// payload word handed to a counting callback.
void BM_WalkerIntoCountingOps(benchmark::State& state) {
    const uint32_t top = build_frame();
    GpuListOps ops = gpu_ll_ops;
    ops.emit_word = [](void*, uint32_t, uint32_t) { g_gp0_words++; };
    ops.observe_header = nullptr;
    ops.begin_node = nullptr;
    ops.complete = nullptr;
    GpuListWalker w;
    uint64_t words = 0;
    for (auto _ : state) {
        dma_gpu_ll_start(&w, top, DMA_GPU_LL_NODE_BUDGET);
        dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &ops, nullptr);
        words += w.words_walked;
    }
    state.SetItemsProcessed(int64_t(words));
    state.counters["gp0_words"] = double(g_gp0_words);
}
BENCHMARK(BM_WalkerIntoCountingOps);

// Channel 2 started by a guest store: the walk runs to its end with the
// clock stepping and the devices serviced between steps.
void BM_Channel2LinkedListStalled(benchmark::State& state) {
    const uint32_t top = build_frame();
    uint64_t words = 0;
    for (auto _ : state) {
        dma_write(0x1F8010A0, top);
        dma_write(0x1F8010A8, 0x01000401u);
        words += kOtEntries + kPacketCount * (kPacketWords + 1);
    }
    state.SetItemsProcessed(int64_t(words));
}
BENCHMARK(BM_Channel2LinkedListStalled);

void BM_OrderingTableClear(benchmark::State& state) {
    build_frame();
    for (auto _ : state) {
        dma_write(0x1F8010E0, 0x1FFFFCu);
        dma_write(0x1F8010E4, 0);
        dma_write(0x1F8010E8, 0x11000002u);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_OrderingTableClear);

void BM_GpuBlockTransfer(benchmark::State& state) {
    build_frame();
    g_psx_render_pass_active = 1;  // completes at once, no scheduler between
    for (auto _ : state) {
        dma_write(0x1F8010A0, 0x10000u);
        dma_write(0x1F8010A4, 0x00400040u);  // 64 x 64 words
        dma_write(0x1F8010A8, 0x01000201u);
    }
    g_psx_render_pass_active = 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_GpuBlockTransfer);

}  // namespace
