// Fakes of the neighbours of the clock modules; see clock_seams_fake.h.
#include "fakes/clock_seams_fake.h"

#include <algorithm>
#include <cstdio>

#include "reports/debug_server.h"
#include "diagnostics/device_trace.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/starvation_ring.h"
#include "runtime/core/bus.h"
#include "runtime/core/clock_restore.h"
#include "runtime/core/cycles.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/dma_transfer.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/traps.h"
#include "runtime/core/vblank_hooks.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate.h"

namespace fake_clock_seams {

namespace {
// Hooks below read this object by name when they are called, so reset() can replace its contents
// without attaching them again.
State s_state;

// Cycles until the scripted event: 0 when it is due or overdue, 0xFFFFFFFF when none is scheduled.
// With event_at 500 and the clock at 380 the answer is 120. Asks from all devices share one
// counter.
uint32_t horizon(const ScriptedDevice& d) {
    s_state.horizon_asks++;
    if (!d.scheduled) return 0xFFFFFFFFu;
    return d.event_at > psx_cycle_count ? uint32_t(d.event_at - psx_cycle_count) : 0;
}

// Decides by the global clock, which has to be moved before the call; the cycles handed in are
// only recorded. At most one event fires per call: with a period of 100, an event due at 300 and
// the clock at 550, it fires once, notes 550 and moves event_at to 400, leaving the rest to later
// calls.
void advance(ScriptedDevice& d, char name, uint32_t cycles) {
    if (s_state.record_advances) s_state.advances.push_back({name, cycles, psx_cycle_count});
    if (d.scheduled && psx_cycle_count >= d.event_at) {
        d.fired_at.push_back(psx_cycle_count);
        if (d.period)
            d.event_at += d.period;
        else
            d.scheduled = false;
        // Runs after the event has been moved on or cleared, so the callback can schedule the next
        // one without having it overwritten.
        if (d.on_fire) d.on_fire();
    }
}
}  // namespace

State& state() { return s_state; }

namespace {
// The GPU's VBLANK work is recorded.
[[maybe_unused]] const bool vblank_attached = [] {
    const VblankHooks hooks = {[] {
                                   // Noted before the test's callback runs, so the callback
                                   // already finds this tick in the list.
                                   s_state.vblank_ticks.push_back(psx_get_cycle_count());
                                   if (s_state.on_vblank) s_state.on_vblank();
                               },
                               [] { s_state.cleared_deferred_present++; }};
    interrupts_attach_vblank_hooks(&hooks);
    return true;
}();

// The card exchange, the SPU control, the read countdown, the CD-ROM's
// flags, the DMA's control word and the serial status are answered from the
// script.
[[maybe_unused]] const bool probes_attached = [] {
    const CoreDeviceProbes probes = {
        .card_exchange_active = [] { return s_state.card_active; },
        .spu_control = [] { return uint16_t(s_state.spu_ctrl); },
        .istat_reads_count_down = [] { return s_state.istat_reads_count_down; },
        .cdrom_flags_steady =
            [](uint32_t* value) {
                // The probe gives a value and, as its result, how many cycles that value will
                // hold. With cdrom_flags_at 1000 and the clock at 900 it gives 0 for 100 more
                // cycles; from 1000 on it gives the scripted flags with 0xFFFFFFFF, meaning no
                // change ahead.
                const uint64_t now = psx_get_cycle_count();
                const uint64_t at = s_state.cdrom_flags_at;
                *value = now >= at ? s_state.cdrom_flags : 0u;
                if (now >= at) return 0xFFFFFFFFu;
                // Limited before the cast, since a distance of 2^32 + 5 would otherwise be cut to
                // 5.
                return uint32_t(std::min<uint64_t>(at - now, 0xFFFFFFFFu));
            },
        .dma_chcr_steady =
            [](uint32_t, uint32_t* value) {
                // Bit 24 of the control word, the channel's busy bit, reads set until dma_end_at
                // and clear from that cycle on.
                const uint64_t now = psx_get_cycle_count();
                const uint64_t at = s_state.dma_end_at;
                *value = now >= at ? 0x00000200u : 0x01000200u;
                if (at == ~uint64_t(0)) return 0u;  // no transfer scripted: no answer
                if (now >= at) return 0xFFFFFFFFu;
                return uint32_t(std::min<uint64_t>(at - now, 0xFFFFFFFFu));
            },
        .dma_ram_words_left = [] { return s_state.dma_ram_left; },
        .dma_chcr_reads_made = [](uint32_t, uint64_t n) { s_state.dma_reads += n; },
        .sio_stat_steady =
            [](uint32_t* value) {
                // Bit 1 of the status, receive data ready, rises at sio_rx_at: the word goes from
                // 0x0005 to 0x0007.
                const uint64_t now = psx_get_cycle_count();
                const uint64_t at = s_state.sio_rx_at;
                *value = now >= at ? 0x0007u : 0x0005u;
                // Tested before the distance is taken: the unscripted value is so far ahead that
                // it would come out as a hold of 0xFFFFFFFF and not as no answer.
                if (at == ~uint64_t(0)) return 0u;
                if (now >= at) return 0xFFFFFFFFu;
                return uint32_t(std::min<uint64_t>(at - now, 0xFFFFFFFFu));
            },
        .sio_stat_reads_made = [](uint64_t n) { s_state.sio_reads += n; }};
    core_attach_device_probes(&probes);
    return true;
}();
}  // namespace

// Brings the transfer's RAM side up to the clock at one word per 14 cycles. With the end at 1400
// and the clock at 700, 50 words are left; if 60 were left before, both store counters grow by 10.
// Moving the clock alone changes none of this, so a call has to follow it.
void dma_sync() {
    const uint64_t now = psx_get_cycle_count(), at = s_state.dma_end_at;
    const uint32_t left = at > now ? uint32_t((at - now) / 14u) : 0u;
    // Only a decrease counts as stores. When a script moves the end later the words left go up,
    // and the unsigned subtraction would wrap.
    if (left < s_state.dma_ram_left) {
        g_guest_store_count += s_state.dma_ram_left - left;
        g_dma_ram_words_stored += s_state.dma_ram_left - left;
    }
    s_state.dma_ram_left = left;
    // The division rounds down, so this is already 0 when fewer than 14 cycles remain.
    g_dma_ram_storing = left != 0;
}

// Clears the script and records first, then the process-wide switches and counters a test may have
// changed. It assigns no cycle count, so a test that depends on a starting cycle sets one itself.
void reset() {
    s_state = State{};
    psx_ls_mode_set(0);
    g_ls_replay_active = 0;
    psx_cyc_regime_update();
    psx_ds_recording_set(0);
    psx_load_attention_put(~0u, 0);
    g_dma_exec_depth = 0;
    g_sio_routed_seq = 0;
    g_dma_ram_storing = 0;
    g_psx_selfcheck_on = 0;
    g_ram_read_watch_active = 0;
    g_psx_call_bail = 0;
    g_precise_mode = 0;
    g_guest_store_count = 0;
    g_mmio_access_count = 0;
    g_shadow_mmio_hits = 0;
    psx_mmio_trace_set(0);
    psx_cycle_diag_set(0);
}

}  // namespace fake_clock_seams

using fake_clock_seams::s_state;

extern "C" {

uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
uint32_t g_ds_recording;
uint32_t g_psx_load_attention;
int32_t g_ls_suppress_record;
int g_ram_read_watch_active;
uint32_t g_psx_call_bail;
int g_precise_mode;
uint64_t g_guest_store_count;
uint64_t g_mmio_access_count;
int g_shadow_mmio_watch;
uint64_t g_shadow_mmio_hits;
int g_mmio_trace_active;
// Where a deferred idle observation was made; the safe point keeps them.
uint32_t g_psx_last_check_pc;
uint64_t g_psx_last_check_cycle;

// A step of 0 is passed on too, unlike in the DMA and serial fakes, so it is recorded when
// recording is on and can fire an event that is already due.
void cdrom_advance(uint32_t cycles) { fake_clock_seams::advance(s_state.cdrom, 'c', cycles); }
int cdrom_load_in_progress(void) { return s_state.cdrom_loading; }
// Bit 2 is the CD-ROM's interrupt line. With it masked off the horizon is not computed, so the ask
// counter does not move.
uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    return (mask & (1u << 2)) ? fake_clock_seams::horizon(s_state.cdrom) : 0xFFFFFFFFu;
}
void dma_advance(uint32_t cycles) {
    // A step of 0 is dropped before it can be recorded, and an event already due waits for the
    // next non-zero step.
    if (cycles) fake_clock_seams::advance(s_state.dma, 'd', cycles);
}
uint32_t dma_cycles_to_internal_event(void) { return fake_clock_seams::horizon(s_state.dma); }
// The scripted distance is returned as it stands and does not shrink as the clock moves, unlike
// horizons worked out from event_at.
uint32_t dma_cycles_to_irq(uint32_t mask) {
    return (mask & (1u << 3)) ? s_state.dma_irq : 0xFFFFFFFFu;
}
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
    return (mask & (1u << 3)) ? s_state.dma_irq : 0xFFFFFFFFu;
}
void sio_advance(int32_t cycles) {
    if (cycles) fake_clock_seams::advance(s_state.sio, 's', uint32_t(cycles));
}
uint32_t sio_cycles_to_irq(uint32_t mask) {
    return (mask & (1u << 7)) ? fake_clock_seams::horizon(s_state.sio) : 0xFFFFFFFFu;
}

// The data depends only on the address and the pattern, so a test can predict a load: address
// 0x80010004 with pattern 0xFF gives 0x800100FB. The half and byte reads keep the low 16 and 8
// bits and log to the same list, which does not tell widths apart.
uint32_t psx_read_word(uint32_t address) {
    s_state.bus_reads.push_back(address);
    return address ^ s_state.bus_pattern;
}
uint32_t psx_read_half(uint32_t address) {
    s_state.bus_reads.push_back(address);
    return (address ^ s_state.bus_pattern) & 0xFFFFu;
}
uint32_t psx_read_byte(uint32_t address) {
    s_state.bus_reads.push_back(address);
    return (address ^ s_state.bus_pattern) & 0xFFu;
}
// The timed loads send I/O reads to the port dispatch: recorded as bus
// reads of the physical address.
uint32_t mmio_read32(uint32_t address) { return psx_read_word(address); }
uint32_t mmio_read16(uint32_t address) { return psx_read_half(address); }
uint32_t mmio_read8(uint32_t address) { return psx_read_byte(address); }
uint32_t mmio_page_read32(uint32_t address) { return psx_read_word(address); }
uint32_t mmio_page_read16(uint32_t address) { return psx_read_half(address); }
uint32_t mmio_page_read8(uint32_t address) { return psx_read_byte(address); }
// The load of a known port takes the general road: the timed loads' own.
uint32_t psx_cyc_known_port_word(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return psx_cyc_static_load_word(cpu, address, dest, pre);
}
uint32_t psx_cyc_known_port_half(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return psx_cyc_static_load_half(cpu, address, dest, pre);
}
uint32_t psx_cyc_known_port_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return psx_cyc_static_load_byte(cpu, address, dest, pre);
}
// The port lists hand each macro a name and a physical address. The latter is dropped, as the
// general load works from its address argument, and the width completes the loader's name: an
// entry x in the word list defines psx_cyc_port_x, which calls psx_cyc_static_load_word.
#define FAKE_KNOWN_WORD(name, phys) FAKE_KNOWN_PORT_AS(name, word)
#define FAKE_KNOWN_HALF(name, phys) FAKE_KNOWN_PORT_AS(name, half)
#define FAKE_KNOWN_BYTE(name, phys) FAKE_KNOWN_PORT_AS(name, byte)
#define FAKE_KNOWN_PORT_AS(name, width)                                                          \
    uint32_t psx_cyc_port_##name(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) { \
        return psx_cyc_static_load_##width(cpu, address, dest, pre);                             \
    }
// Each entry expands to a whole function definition, so no semicolons follow and a port added to a
// list gets its fake here without further work.
PSX_KNOWN_PORT_WORDS(FAKE_KNOWN_WORD)
PSX_KNOWN_PORT_HALVES(FAKE_KNOWN_HALF)
PSX_KNOWN_PORT_BYTES(FAKE_KNOWN_BYTE)

uint32_t psx_get_in_exception(void) { return s_state.in_exception; }
void psx_safe_point_reset_for_boot(void) {}
void psx_safe_point_resync_after_restore(void) {}
void dirty_ram_reset_for_boot(void) {}
void code_watch_note_rule_bounds(void) {}
void psx_kernel_bless_reset_for_boot(void) {}

int event_ring_record(int kind, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d", kind, value);
    s_state.events.push_back(text);
    return 1;
}
// Entries read "kind/detail/aux", with the last printed as signed: an aux of 0xFFFFFFFF appears as
// -1.
int event_ring_record_aux(int kind, int detail, uint32_t aux) {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d", kind, detail, int32_t(aux));
    s_state.events.push_back(text);
    return 1;
}
void device_trace_note(int line, uint32_t) { s_state.trace_lines.push_back(uint32_t(line)); }
void starvation_watchdog_check(void) { s_state.watchdog_checks++; }
void starvation_ring_pc_sample(void) {}

}  // extern "C"

namespace {

// The interpreter's part of a restore, counted.
[[maybe_unused]] const bool attached_to_clock = [] {
    // Starts zeroed, so any hook not filled in below stays null.
    ClockRestoreHooks part = {};
    part.discard_held_load = [] { fake_clock_seams::s_state.ld_delay_discards++; };
    part.resync_irq_pacing = [] { fake_clock_seams::s_state.irq_ambient_resyncs++; };
    psx_clock_attach_restore_hooks(&part);
    return true;
}();

}  // namespace
