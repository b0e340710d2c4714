// A word store from translated code to a port the translator knew takes the
// port's own store: it must make what the bus's store makes, store by store
// (the device, the clock and deadline, the write queue, the books), and hand
// anything unusual to the context's callback untouched.
#include <gtest/gtest.h>

#include <vector>

#include "diagnostics/debug_server_hooks.h"
#include "generated/psx_runtime.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/port_load_waits.h"
#include "runtime/core/port_store.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/quiet_store.h"
#include "runtime/core/timers.h"
#include "runtime/core/write_queue.h"
#include "runtime/devices/console.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;
// An SPU word, whose word wait differs from its byte and half-word waits,
// and a RAM word, off the port page.
constexpr uint32_t kSpuVolume = 0x1F801D80u, kRam = 0x80003000u;

// The GP0 words of a run: an upload of 6x3 pixels, a flat triangle, a
// fill, the start of a quad left to collect, and an upload across the
// VRAM's right edge; then again from the top.
constexpr uint32_t kGp0Words[] = {
    0xA0000000u, 0x00100020u, 0x00030006u, 0x11112222u, 0x33334444u, 0x55556666u, 0x77778888u,
    0x9999AAAAu, 0xBBBBCCCCu, 0xDDDDEEEEu, 0xFFFF0001u, 0x00020003u, 0x20FF8040u, 0x00100010u,
    0x00400030u, 0x00200060u, 0x02102030u, 0x00080008u, 0x00040004u, 0xA0000000u, 0x000203FEu,
    0x00020004u, 0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xF0F0F0F0u, 0x28000000u, 0x00000000u,
};
// GP1 words: display area, DMA direction, display mode, interrupt acknowledge.
constexpr uint32_t kGp1Words[] = {0x05000000u | 64u,         0x04000002u, 0x08000001u, 0x02000000u,
                                  0x05000000u | (20u << 10), 0x04000000u};

enum Mode { kPlain, kTrace, kQueued, kBackToBack, kDmaRunning, kIsolated, kWatched, kModes };

// The MDEC's input channel feeds it a quantisation table word by word, in
// time, while the CPU stores: the DMA row moves.
void start_mdec_dma() {
    constexpr uint32_t kTable = 0x2000u, kWords = 1u + 32u;
    psx_host_write_word(kTable, 0x40000001u);  // both tables follow
    for (uint32_t w = 1; w < kWords; w++) psx_host_write_word(kTable + 4u * w, 0x01010101u * w);
    mmio_write32(0x1F801824u, 0x60000000u);         // input requests on
    mmio_write32(0x1F8010F0u, 0x0FEDCBA8u | 0x8u);  // channel 0 enabled
    mmio_write32(0x1F801080u, kTable);
    mmio_write32(0x1F801084u, (1u << 16) | kWords);  // one block
    mmio_write32(0x1F801088u, 0x01000201u);          // from RAM, by blocks, start
}

// What a run of stores to `address` saw after each store: the clock, the
// deadline, the batch, the write queue, the books, where the devices stand,
// and the GPU's input state; at the end, the VRAM's words touched.
std::vector<uint64_t> run_stores(uint32_t address, Mode mode, bool own, uint32_t* moving_seen) {
    uint32_t* const sr_found = g_psx_sr_ptr;
    const uint32_t attention_found = g_psx_store_attention;
    gr_set_backend(0);
    console_power_on(nullptr);
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    psx_write_queue_reset();
    // The quiet row's place outlives the clock's reset: every run starts it
    // at the clock, so that two runs start alike.
    *g_psx_port_lazy.quiet_pos = psx_cycle_count;
    // Counter 1 reaches its target now and then so that devices fall due
    // at some stores.
    mmio_write16(0x1F801118u, 0x0123u);
    mmio_write16(0x1F801114u, PSX_TMODE_RESET_AT_TARGET | PSX_TMODE_IRQ_AT_TARGET);
    mmio_write32(0x1F801074u, 0x20u);
    if (mode == kDmaRunning) start_mdec_dma();
    psx_mmio_trace_set(mode == kTrace ? 1 : 0);
    psx_shadow_mmio_watch_set(3);
    // SR with the cache isolated (the store stays in the cache), or a
    // switch that watches every store: the bus's full chain either way.
    static uint32_t sr;
    sr = mode == kIsolated ? PSX_SR_ISOLATE_CACHE : 0u;
    memory_set_sr_ptr(&sr);
    g_psx_store_attention = mode == kWatched ? PSX_STORE_PARITY : 0u;
    CPUState cpu{};
    psx_cpu_attach_bus(&cpu);
    // The first timed load reads the switches the own store needs at
    // their usual values.
    cpu.pending_load_reg = PSX_NO_REG;
    cpu.last_load_slot = PSX_NO_REG;
    (void)psx_cyc_static_load_word(&cpu, 0x1F801074u, 0, 1);
    EXPECT_EQ(g_psx_load_switches, 0);
    const uint64_t accesses = g_mmio_access_count, hits = g_shadow_mmio_hits,
                   stores = g_guest_store_count,
                   gp0_writes = bx_gpu::g_gpu.counters.gp0_write_count;
    const bool gp0 = (address & 0x1FFFFFFFu) == kGp0;
    std::vector<uint64_t> seen;
    for (uint32_t i = 0; i < 400; i++) {
        psx_cyc_charge(mode == kBackToBack ? i % 2u : 1u + (i * 5u) % 41u);
        if (mode == kQueued && (i % 3u) == 0) {
            psx_write_queue_store(1u + i % 13u);
            psx_write_queue_store(2u);
        }
        const uint32_t value =
            gp0 ? kGp0Words[i % std::size(kGp0Words)] : kGp1Words[i % std::size(kGp1Words)];
        if (*g_psx_port_lazy.quiet_moving) ++*moving_seen;
        g_debug_last_store_pc = 0x80012D68u;
        if (own)
            psx_port_store_word(&cpu, address, value);
        else
            cpu.write32(address, value);
        const auto& q = g_write_queue;
        const auto& g = bx_gpu::g_gpu;
        for (uint64_t x : {psx_cycle_count,
                           psx_next_service_cycle,
                           uint64_t(g_psx_cyc_batch),
                           q.empty_at,
                           uint64_t(q.head),
                           uint64_t(q.count),
                           q.done_at[q.head],
                           g_mmio_access_count - accesses,
                           g_shadow_mmio_hits - hits,
                           g_guest_store_count - stores,
                           g_psx_port_lazy.synced,
                           *g_psx_port_lazy.quiet_pos,
                           uint64_t(i_stat),
                           g_psx_port_lazy.kept,
                           uint64_t(g.gp0.gp0_state),
                           uint64_t(g.gp0.gp0_words_collected),
                           uint64_t(g.transfer.vram_write_remaining),
                           g.counters.gp0_write_count - gp0_writes,
                           uint64_t(g.display.status_settings),
                           uint64_t(g.display.display_area_x),
                           uint64_t(g.display.display_area_y)})
            seen.push_back(x);
    }
    psx_mmio_trace_set(0);
    psx_shadow_mmio_watch_set(0);
    g_psx_store_attention = attention_found;
    memory_set_sr_ptr(sr_found);
    const uint16_t* vram = gpu_get_vram();
    for (uint32_t y = 0; y < 0x80u; y++)
        for (uint32_t x : {0u, 0x10u, 0x20u, 0x28u, 0x30u, 0x3FEu, 0x3FFu})
            seen.push_back(vram[y * 1024 + x]);
    return seen;
}

// GP0 (uploads, drawing, a word across the VRAM's edge), GP1, an SPU word
// and a word off the page, in each segment, with the trace on, stores already queued, stores back
// to back that fill the write queue, a transfer under way, the cache isolated and a switch watching
// every store.
TEST(PortStore, KnownPortStoresMakeWhatTheGeneralRoadMakes) {
    for (const uint32_t address :
         {kGp0, 0xBF801810u, 0x9F801810u, kGp1, 0xBF801814u, kSpuVolume, kRam}) {
        for (int mode = 0; mode < kModes; mode++) {
            SCOPED_TRACE(testing::Message() << std::hex << address << " mode " << mode);
            uint32_t moving_general = 0, moving_own = 0;
            const std::vector<uint64_t> general =
                run_stores(address, Mode(mode), false, &moving_general);
            const std::vector<uint64_t> own = run_stores(address, Mode(mode), true, &moving_own);
            ASSERT_EQ(general.size(), own.size());
            for (size_t i = 0; i < general.size(); i++)
                ASSERT_EQ(general[i], own[i]) << "item " << i;
            EXPECT_EQ(moving_general, moving_own);
            if (mode == kDmaRunning) EXPECT_GT(moving_own, 0u);
        }
    }
}

// A context that stores through a callback of its own gets every store,
// the own store's included, with nothing made on the way.
uint32_t s_callback_calls;
uint32_t s_callback_address, s_callback_value;
void counting_store(uint32_t address, uint32_t value) {
    s_callback_calls++;
    s_callback_address = address;
    s_callback_value = value;
}

TEST(PortStore, AnotherCallbackTakesTheStoreUntouched) {
    gr_set_backend(0);
    console_power_on(nullptr);
    psx_devices_service_to_now();
    for (const uint32_t address : {kGp0, kGp1}) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        CPUState cpu{};
        cpu.write32 = counting_store;
        s_callback_calls = 0;
        const uint64_t cycles = psx_cycle_count, writes = bx_gpu::g_gpu.counters.gp0_write_count,
                       accesses = g_mmio_access_count, stores = g_guest_store_count,
                       queue_empty = g_write_queue.empty_at;
        psx_port_store_word(&cpu, address, 0x01000000u);
        EXPECT_EQ(s_callback_calls, 1u);
        EXPECT_EQ(s_callback_address, address);
        EXPECT_EQ(s_callback_value, 0x01000000u);
        EXPECT_EQ(psx_cycle_count, cycles);
        EXPECT_EQ(bx_gpu::g_gpu.counters.gp0_write_count, writes);
        EXPECT_EQ(g_mmio_access_count, accesses);
        EXPECT_EQ(g_guest_store_count, stores);
        EXPECT_EQ(g_write_queue.empty_at, queue_empty);
    }
}

}  // namespace
