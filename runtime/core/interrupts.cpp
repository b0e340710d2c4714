// The interrupt controller's view of the CPU (CAUSE.IP2), the VBLANK
// schedule that drives the guest frame and the host frame, and the SPU
// sample event that paces the host audio pump between frames.
#include "runtime/core/interrupts.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/device_trace.h"
#include "diagnostics/event_ring.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timers.h"
#include "runtime/core/vblank_hooks.h"

extern "C" {
uint64_t g_vblank_raise_count;
int32_t dispatch_count;
int32_t last_sio_seq_seen;
uint64_t last_sio_progress_cycle;

uint64_t g_spu_sample_deadline_queries;
uint64_t g_spu_sample_mode_rejects;
uint64_t g_spu_sample_pump_null_rejects;
uint64_t g_spu_sample_ctrl_rejects;
uint64_t g_spu_sample_enabled_queries;
uint64_t g_spu_sample_service_checks;
uint64_t g_spu_sample_enabled_services;
uint64_t g_spu_sample_raw_boundaries;
uint64_t g_spu_sample_deferred_mismatches;
uint64_t g_spu_sample_service_pumps;
uint32_t g_spu_sample_last_query_phase;
uint32_t g_spu_sample_last_query_delta;
uint32_t g_spu_sample_last_service_phase;
}

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// Lines 0-10 reach IP2.
constexpr uint32_t kIp2Lines = 0x7FFu;
// VBLANK stays held while a card exchange progressed within this many periods.
constexpr uint64_t kCardHoldPeriods = 10;
constexpr uint32_t kSpuIrqEnable = 0x40u;

// The module's own mutable state; the registers and the counters other
// modules read stay global.
struct InterruptsState {
    uint32_t* s_cause_ptr = nullptr;
    uint32_t cycles_since_vblank = 0;
    void (*s_midframe_audio_pump)(void) = nullptr;
    int s_spu_sample_events = -1;  // not read yet
    // The last sample boundary the service saw (a multiple of 768): the
    // cycles up to the next one need no division.
    uint64_t sample_base = 0;
    // After a clock step of the sample event that found nothing due, the
    // steps after quiet_from and before quiet_until find nothing either
    // while the clock's ask count stands at quiet_asks. Never saved.
    uint64_t quiet_from = 0;
    uint64_t quiet_until = 0;
    uint32_t quiet_asks = 0;
};
InterruptsState st;

void note_sio_progress() {
    int32_t seq = int32_t(g_sio_routed_seq);
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_cycle_count_now();
    }
}

// A card exchange that still makes progress holds VBLANK back.
bool card_hold() {
    if (!g_core_device_probes.card_exchange_active()) return false;
    uint64_t now = psx_get_cycle_count();
    uint64_t since = now >= last_sio_progress_cycle ? now - last_sio_progress_cycle : 0;
    return since < kCardHoldPeriods * uint64_t(uint32_t(g_psx_vblank_cycles));
}

void raise_vblank(uint32_t period) {
    st.cycles_since_vblank -= period;
    dispatch_count = 0;
    uint64_t now = psx_get_cycle_count();
    event_ring_record_aux(10, 16, int32_t(uint32_t(now)));
    event_ring_record_aux(9, 16, int32_t(uint32_t(now + period)));
    i_stat |= 1u << PSX_IRQ_VBLANK;
    psx_irq_refresh_cause_ip2();
    device_trace_note(PSX_IRQ_VBLANK, 0);
    g_vblank_raise_count++;
    event_ring_record(3, 0);
    g_vblank_hooks.tick();
    if (st.s_midframe_audio_pump != nullptr) st.s_midframe_audio_pump();
    psx_clock_events_moved();  // and the host's frame work may have moved any other
}

// Raises every VBLANK that has fallen due, unless held.
void vblank_check() {
    if (st.cycles_since_vblank < uint32_t(g_psx_vblank_cycles) || psx_get_in_exception()) return;
    for (;;) {
        uint32_t period = uint32_t(g_psx_vblank_cycles);
        if (st.cycles_since_vblank < period) return;
        if (card_hold()) return;
        raise_vblank(period);
    }
}

bool spu_sample_events_on() {
    if (st.s_spu_sample_events < 0) {
        const char* v = std::getenv("PSX_SPU_SAMPLE_EVENTS");
        st.s_spu_sample_events = (v != nullptr && std::strcmp(v, "0") == 0) ? 0 : 1;
    }
    return st.s_spu_sample_events != 0;
}

inline uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace

extern "C" {

void psx_irq_refresh_cause_ip2(void) {
    psx_exit_attention_note_lines();
    if (st.s_cause_ptr == nullptr) return;
    if (i_stat & i_mask & kIp2Lines)
        *st.s_cause_ptr |= PSX_CAUSE_IP2;
    else
        *st.s_cause_ptr &= ~PSX_CAUSE_IP2;
}

void psx_irq_raise(uint32_t line, uint32_t source_tag) {
    i_stat |= 1u << (line & 31u);
    psx_irq_refresh_cause_ip2();
    device_trace_note(line, source_tag);
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    st.s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void interrupts_service_scheduled_events(void) {
    note_sio_progress();
    vblank_check();
}

void interrupts_advance_cycles(uint32_t n) {
    st.cycles_since_vblank += n;
    note_sio_progress();
    vblank_check();
}

uint32_t interrupts_cycles_to_vblank(void) {
    uint32_t period = uint32_t(g_psx_vblank_cycles);
    return st.cycles_since_vblank >= period ? 0 : period - st.cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return st.cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) {
    st.cycles_since_vblank = cycles;
    psx_clock_events_moved();
}

uint32_t cycles_to_next_event(void) { return psx_clocked_cycles_to_irq(i_mask); }

void psx_set_midframe_audio_pump(void (*pump)(void)) {
    st.s_midframe_audio_pump = pump;
    psx_clock_events_moved();  // the sample event needs a pump
}

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    g_spu_sample_deadline_queries++;
    if (!spu_sample_events_on()) {
        g_spu_sample_mode_rejects++;
        return kNone;
    }
    if (st.s_midframe_audio_pump == nullptr) {
        g_spu_sample_pump_null_rejects++;
        return kNone;
    }
    if (!(g_core_device_probes.spu_control() & kSpuIrqEnable)) {
        g_spu_sample_ctrl_rejects++;
        return kNone;
    }
    g_spu_sample_enabled_queries++;
    uint32_t phase = uint32_t(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
    uint32_t delta = PSX_SPU_SAMPLE_CYCLES - phase;
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service(void) {
    g_spu_sample_service_checks++;
    if (!spu_sample_events_on() || st.s_midframe_audio_pump == nullptr ||
        !(g_core_device_probes.spu_control() & kSpuIrqEnable))
        return;
    g_spu_sample_enabled_services++;
    const uint64_t c = psx_get_cycle_count();
    if (c == psx_cycle_count && c - st.sample_base - 1 < PSX_SPU_SAMPLE_CYCLES - 1) {
        g_spu_sample_last_service_phase = uint32_t(c - st.sample_base);
        return;
    }
    bool raw = psx_cycle_count % PSX_SPU_SAMPLE_CYCLES == 0;
    uint32_t phase = uint32_t(c % PSX_SPU_SAMPLE_CYCLES);
    st.sample_base = c - phase;
    if (raw) g_spu_sample_raw_boundaries++;
    if (raw != (phase == 0)) g_spu_sample_deferred_mismatches++;
    g_spu_sample_last_service_phase = phase;
    if (phase != 0) return;
    g_spu_sample_service_pumps++;
    st.s_midframe_audio_pump();
}

void psx_spu_sample_event_step(void) {
    // The switch, the pump and the SPU's control only change with a fresh
    // ask of the devices following: while the events are off, only that
    // ends the spell, and the clock need not be read.
    if (st.quiet_asks == g_psx_clock_asks) {
        if (st.quiet_until == ~uint64_t(0)) return;
        const uint64_t c = psx_cycle_count_now();
        if (c > st.quiet_from && c < st.quiet_until) return;
    }
    psx_spu_sample_event_service();
    // The service leaves the clock inside the period that starts at
    // sample_base.
    st.quiet_asks = g_psx_clock_asks;
    const bool on = spu_sample_events_on() && st.s_midframe_audio_pump != nullptr &&
                    (g_core_device_probes.spu_control() & kSpuIrqEnable) != 0;
    st.quiet_from = psx_cycle_count_now();
    st.quiet_until = on ? st.sample_base + PSX_SPU_SAMPLE_CYCLES : ~uint64_t(0);
}

void interrupts_init(void) {
    st.quiet_until = 0;
    i_stat = 0;
    i_mask = 0;
    psx_exit_attention_note_lines();
    st.cycles_since_vblank = 0;
    g_vblank_raise_count = 0;
    dispatch_count = 0;
    psx_safe_point_reset_for_boot();
    psx_irq_refresh_cause_ip2();
    last_sio_seq_seen = int32_t(g_sio_routed_seq);
    last_sio_progress_cycle = psx_get_cycle_count();
}

void interrupts_resync_after_restore(void) {
    dispatch_count = 0;
    psx_safe_point_resync_after_restore();
    last_sio_seq_seen = int32_t(g_sio_routed_seq);
    last_sio_progress_cycle = psx_get_cycle_count();
    g_vblank_hooks.clear_deferred_present();
}

uint64_t interrupts_cosim_hash(uint64_t seed) {
    uint8_t bytes[4 + 8 + 1];
    for (int i = 0; i < 4; i++) bytes[i] = uint8_t(st.cycles_since_vblank >> (8 * i));
    for (int i = 0; i < 8; i++) bytes[4 + i] = uint8_t(last_sio_progress_cycle >> (8 * i));
    bytes[12] = uint8_t(psx_get_in_exception());
    return fnv1a(seed, bytes, sizeof bytes);
}

void interrupts_cosim_dump(uint32_t* since_vblank, uint32_t* in_exception) {
    if (since_vblank != nullptr) *since_vblank = st.cycles_since_vblank;
    if (in_exception != nullptr) *in_exception = psx_get_in_exception();
}

}  // extern "C"
