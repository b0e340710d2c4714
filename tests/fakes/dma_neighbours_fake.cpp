/*
 * Runs the DMA controller against a clock and neighbours that log calls or hand out queued words.
 * Time moves through fake_dma_run or psx_advance_cycles_slow: both add to psx_cycle_count and then
 * service, which passes the cycles not yet delivered to dma_advance. GP0 words, interrupt lines,
 * events and overlay calls end up in g_fake_dma, which also holds the CD-ROM and GPUREAD words to
 * be read. The host hooks are attached once during static initialisation; fake_dma_reset restores
 * the clock, the service mark and the logs.
 */
#include "diagnostics/debug_globals.h"
#include "fakes/dma_neighbours_fake.h"

#include "diagnostics/event_ring.h"
#include "diagnostics/gpu_timeline.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/dma/dma_host_hooks.h"
#include "runtime/gpu/gpu.h"

FakeDmaWorld g_fake_dma;

namespace {
// The clock value up to which dma_advance has been given its cycles; it trails psx_cycle_count
// between services.
uint64_t s_serviced_to;
uint32_t s_gp0_source = 0xFFFFFFFFu;
}  // namespace

void fake_dma_reset() {
    // A fresh world also drops watched_walker, so no pointer to an earlier test's walker survives.
    g_fake_dma = FakeDmaWorld{};
    psx_cycle_count = 0;
    // Must go back together with the clock. Left at 500 with the clock at 0, it would keep the DMA
    // from stepping until the clock passed 500.
    s_serviced_to = 0;
    s_gp0_source = 0xFFFFFFFFu;
    psx_next_service_cycle = ~0ull;
    psx_in_device_service = 0;
    g_psx_cyc_batch = g_psx_cyc_batch_limit = 0;
    g_event_step_conservative = 0;
    psx_render_pass_set(0);
    g_ls_replay_active = 0;
    g_debug_last_store_pc = 0;
    g_debug_current_func_addr = 0;
    s_frame_count = 0;
    i_stat = 0;
    // Runs last, once the clock, batch and service flags it may depend on are back at their
    // defaults.
    psx_cyc_regime_update();
}

void fake_dma_run(uint64_t cycles) {
    psx_cycle_count += cycles;
    // With 0 cycles and nothing pending, the service call is still counted but dma_advance does
    // not run.
    psx_devices_service_to_now();
}

uint32_t fake_dma_irq_count(uint32_t line) {
    uint32_t n = 0;
    // The comparison adds 1 per match. It uses the line as raised, not masked to 0..31 as the
    // I_STAT bit is.
    for (const FakeIrqLine& r : g_fake_dma.irqs) n += r.line == line;
    return n;
}

extern "C" {

// Guest clock and device scheduler: servicing advances the DMA by the
// cycles since it was last serviced.
uint64_t psx_cycle_count;
uint32_t g_psx_clock_events_moved;
uint64_t g_psx_port_lazy_until;
uint64_t g_psx_port_horizon;
uint32_t g_psx_clock_asks;
uint32_t g_psx_port_write_moves_nothing;
uint64_t psx_next_service_cycle = ~0ull;
uint32_t psx_in_device_service;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
uint32_t* g_psx_cyc_local_acc;
int32_t g_psx_cyc_bb_defer;
uint32_t g_event_step_conservative;
uint32_t g_psx_cyc_regime;
uint32_t g_psx_render_pass_active;
// The load switches start unread.
uint32_t g_psx_port_load_attention = PSX_PORT_LOAD_SWITCHES;

uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }

void psx_devices_service_to_now(void) {
    // A service asked for from inside dma_advance returns here, uncounted. Cycles added meanwhile
    // are not lost, because the outer loop compares with the clock again after each step.
    if (psx_in_device_service) return;
    g_fake_dma.service_calls++;
    psx_in_device_service = 1;
    psx_cyc_regime_update();
    while (s_serviced_to < psx_cycle_count) {
        const uint64_t left = psx_cycle_count - s_serviced_to;
        // dma_advance takes 32 bits, so a longer gap is split: 0x100000005 cycles go as 0xFFFFFFFF
        // and then 6.
        const uint32_t step = left > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(left);
        s_serviced_to += step;
        dma_advance(step);
    }
    psx_in_device_service = 0;
    psx_cyc_regime_update();
}

void psx_devices_mmio_sync(void) {}
void psx_devices_port_sync(uint32_t) {}
PsxPortLazy g_psx_port_lazy;  // no lazy limit: the in-line case never holds
uint32_t g_plp_cycle_diag;
int32_t last_sio_seq_seen;
void psx_devices_port_sync_full(uint32_t) {}
void psx_devices_port_step_rows(uint32_t, uint64_t) {}
void psx_devices_port_step_end(void) {}
void psx_devices_settle(void) {}
// Only marks that events moved; the DMA is not stepped until the next service.
void psx_devices_port_written(void) { g_psx_clock_events_moved = 1; }

void psx_advance_cycles_slow(uint32_t n) {
    // Counted apart from the clock, so a test can tell cycles charged through this path from those
    // of fake_dma_run.
    g_fake_dma.slow_cycles += n;
    psx_cycle_count += n;
    psx_devices_service_to_now();
}

// Interrupt controller.
void psx_irq_raise(uint32_t line, uint32_t detail) {
    i_stat |= 1u << (line & 31);
    g_fake_dma.irqs.push_back({line, detail});
}
void psx_irq_refresh_cause_ip2(void) {}

// GPU ports and list hooks.
// A word's source is the address named just before it, or 0xFFFFFFFF.
void gpu_set_gp0_source(uint32_t address) { s_gp0_source = address; }
void gpu_write_gp0(uint32_t value) {
    // The transfer context is copied now, since the DMA's globals go on changing after the word is
    // sent.
    g_fake_dma.gpu.gp0.push_back(
        {s_gp0_source, value, g_dma_exec_depth, g_dma_cur_ch, g_dma_cur_madr});
    // The walker is copied by value for each word, so its entries line up with gp0 when the watch
    // is set before the first word.
    if (g_fake_dma.gpu.watched_walker != nullptr)
        g_fake_dma.gpu.walker_at_word.push_back(*g_fake_dma.gpu.watched_walker);
    // A source serves one word only. After a word sent with source 0x1000, a plain write logs
    // 0xFFFFFFFF unless a new source is named.
    s_gp0_source = 0xFFFFFFFFu;
}
void gpu_write_gp0_at(uint32_t source, uint32_t value) {
    gpu_set_gp0_source(source);
    gpu_write_gp0(value);
}
uint32_t gpu_read_gpuread(void) {
    auto& q = g_fake_dma.gpu.gpuread;
    // An empty queue reads as 0, the same as a queued 0, so tests should queue non-zero words
    // where the difference matters.
    if (q.empty()) return 0;
    const uint32_t w = q.front();
    q.pop_front();
    return w;
}
uint32_t gpu_read_gpustat(void) { return 0; }
void gpu_write_gp1(uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, int words) {
    g_fake_dma.gpu.node_counts.push_back(words);
}
void gpu_ws_begin_linked_list(void) { g_fake_dma.gpu.ws_begins++; }
void gpu_ws_end_linked_list(void) { g_fake_dma.gpu.ws_ends++; }
void gpu_ws_restore_linked_list_rank(int rank) { g_fake_dma.gpu.restored_ranks.push_back(rank); }

// CD-ROM controller, DMA side.
int cdrom_dma_ready(void) { return g_fake_dma.cdrom.requesting && !g_fake_dma.cdrom.words.empty(); }
// Without a request the count is 0 even if words are queued, in step with the ready and read
// calls.
uint32_t cdrom_dma_words_ready(void) {
    return g_fake_dma.cdrom.requesting ? uint32_t(g_fake_dma.cdrom.words.size()) : 0;
}
uint32_t cdrom_dma_read(void) {
    auto& q = g_fake_dma.cdrom.words;
    if (!g_fake_dma.cdrom.requesting || q.empty()) return 0;
    const uint32_t w = q.front();
    q.pop_front();
    return w;
}
// Ignores the request flag, unlike the calls above: 3 queued words give 3 either way, and an empty
// queue gives empty_word_count, 512 unless the test changes it.
uint32_t cdrom_dma_sector_word_count(void) {
    return g_fake_dma.cdrom.words.empty() ? g_fake_dma.cdrom.empty_word_count
                                          : uint32_t(g_fake_dma.cdrom.words.size());
}
int32_t cdrom_get_setloc_lba(void) { return g_fake_dma.cdrom.setloc_lba; }
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* r) {
    const FakeDmaCdrom& c = g_fake_dma.cdrom;
    *r = CdromDebugSnapshot{};
    // The default of -1 becomes 0xFFFFFFFF in the unsigned field.
    r->last_sector_lba = uint32_t(c.last_lba);
    r->last_sector_size = c.last_size;
    r->last_sector_mode = c.last_mode;
    r->mode_reg = c.mode_reg;
    r->slot_size = c.slot_size;
    // The read position is worked back from the queue, 4 bytes a word: a 2048-byte slot with 500
    // words left has 2000 unread and stands at 48. A slot no larger than the unread bytes gives 0
    // instead of wrapping.
    const uint32_t unread = uint32_t(c.words.size()) * 4;
    r->slot_read_pos = c.slot_size > unread ? c.slot_size - unread : 0;
    r->slot_unread = c.requesting && !c.words.empty();
    return r;
}

// Diagnostics.
int event_ring_record_aux(int kind, int source, uint32_t value) {
    g_fake_dma.events.push_back({uint32_t(kind), uint32_t(source), value});
    return 1;
}
void gpu_timeline_note(uint8_t kind, uint32_t, uint32_t) {
    g_fake_dma.gpu.timeline_kinds.push_back(kind);
}
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
uint64_t s_frame_count;

}  // extern "C"

namespace {
// Overlay capture and the widescreen list checks.
[[maybe_unused]] const bool attached = [] {
    // Filled by position. The first two hooks share one log and differ in the before flag, so the
    // order of the calls around a transfer can be checked.
    const DmaHostHooks hooks = {[](uint32_t offset, uint32_t length) {
                                    g_fake_dma.overlay.push_back({true, offset, length});
                                },
                                [](uint32_t offset, uint32_t length, const uint8_t*) {
                                    g_fake_dma.overlay.push_back({false, offset, length});
                                },
                                [](uint32_t address) { g_fake_dma.gpu.prepass.push_back(address); },
                                [](uint32_t, uint32_t) { g_fake_dma.gpu.header_checks++; },
                                [](uint32_t, uint32_t) {}};
    dma_attach_host_hooks(&hooks);
    return true;
}();
}  // namespace
