// The guest clock and the lazy device service: charges only add to the
// clock until it reaches the service deadline; the devices are then stepped
// up to the current cycle in chunks that never step over a device event.
// Their next event is kept between services and asked again only once it is
// reached or something moved an event.
#include "runtime/core/cycles.h"

#include <algorithm>
#include <cstdlib>

#include "diagnostics/recorder_stamps.h"
#include "diagnostics/starvation_ring.h"
#include "generated/psx_runtime.h"
#include "runtime/core/clock_restore.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/timers.h"
#include "runtime/core/write_queue.h"

extern "C" {

uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle;
uint32_t psx_in_device_service;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
uint32_t* g_psx_cyc_local_acc;
int32_t g_psx_cyc_bb_defer;
uint32_t g_event_step_conservative;
uint32_t g_psx_cyc_regime;
uint32_t g_psx_render_pass_active;
uint64_t g_plp_svc_calls;
uint32_t g_plp_cycle_diag;
uint64_t g_plp_adv_calls, g_plp_adv_sum;
uint32_t g_plp_adv_max_chunk;
uint32_t g_psx_clock_events_moved = 1;
uint64_t g_psx_port_lazy_until;
uint64_t g_psx_port_horizon;
uint32_t g_psx_port_write_moves_nothing;
uint32_t g_psx_clock_asks;
// The load switches start unread.
uint32_t g_psx_port_load_attention = PSX_PORT_LOAD_SWITCHES;

// Operand magnitude (leading zeros with bit 10 forced on) to multiply cycles.
const uint8_t PSX_MULT_TAB24[32] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 2^20 and above
    10, 10, 10, 10, 10, 10, 10, 10, 10,              // 2^11 .. 2^20 - 1
    7,  7,  7,                                       // below 2^11
    0,  0,  0,  0,  0,  0,  0,  0,
};

// GTE result latency by the command's low six bits.
const uint8_t PSX_GTE_LAT_M1[64] = {
    /* 0x00 */ 14, 14, 0, 0,  0,  0, 7,  0, 0, 0, 0,  0,  5,  0, 0,  0,
    /* 0x10 */ 7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,
    /* 0x20 */ 29, 0,  0, 0,  0,  0, 0,  0, 4, 7, 16, 0,  0,  4, 4,  0,
    /* 0x30 */ 22, 0,  0, 0,  0,  0, 0,  0, 0, 0, 0,  0,  0,  4, 4,  38,
};

}  // extern "C"

namespace {

uint64_t s_freeze_start;
uint64_t s_freeze_limit;
void (*s_freeze_overrun)(void);
uint32_t s_cycle_replay_active;
uint64_t s_cycle_replay_live;
uint64_t s_next_watchdog;
uint64_t s_next_pc_sample;

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint64_t kWatchdogPeriod = 65536;
constexpr uint64_t kPcSamplePeriod = 1048576;

// The machine's clocked rows, copied so the walks read one array.
PsxClockedDevice s_clocked[PSX_CLOCKED_DEVICES_MAX];
uint32_t s_clocked_count;

void rows_advance(uint32_t n) {
    for (uint32_t i = 0; i < s_clocked_count; i++) s_clocked[i].advance(n);
}
uint32_t rows_next_event() {
    uint32_t h = kNone;
    for (uint32_t i = 0; i < s_clocked_count && h > 1; i++)
        h = std::min(h, s_clocked[i].cycles_to_next_event());
    return h;
}
uint32_t rows_irq(uint32_t mask) {
    uint32_t m = kNone;
    for (uint32_t i = 0; i < s_clocked_count; i++)
        m = std::min(m, s_clocked[i].cycles_to_irq(mask));
    return m;
}
uint32_t rows_wake(uint32_t mask) {
    uint32_t m = kNone;
    for (uint32_t i = 0; i < s_clocked_count; i++)
        m = std::min(m, s_clocked[i].cycles_to_wake(mask));
    return m;
}
constexpr PsxClockedDevice kWalkRows = {rows_advance, rows_next_event, rows_irq, rows_wake};

// Every clocked device at once: the compiled set, or the walk over the rows.
PsxClockedDevice s_all = kWalkRows;

// Rows a port access did not bring up. While s_rows_apart is set, row i
// stands at g_psx_row_pos[i], at or before g_psx_port_lazy.synced; else every
// row stands there. Between two events a row only counts time, so it may
// take the cycles it is owed later in one step; whatever looks at every row
// brings them up first.
uint32_t s_rows_apart;

// The row whose step does nothing while *g_psx_port_lazy.quiet_moving is
// false (quiet_row 0: none).
const bool kAlwaysMoving = true;

}  // namespace

// What port accesses read in line (port_sync.h): where the devices stand,
// their next event as last asked (horizon_at below), the rows, the quiet row.
extern "C" uint64_t g_psx_row_pos[PSX_CLOCKED_DEVICES_MAX] = {};
extern "C" PsxPortLazy g_psx_port_lazy = {0, 0, &g_psx_row_pos[0], &kAlwaysMoving, 0, nullptr, 0,
                                          0, 0};

namespace {

// The nearer of the two hooks' next runs, so that a service tests one cycle.
constexpr uint64_t kNeverEvent = ~uint64_t(0);
uint64_t s_next_hook;

// g_psx_port_lazy_until from what it folds: called after any of them changes
// (clearing it needs no call). It also stays within 2^32 - 1 cycles of where
// the devices stand (they only move forward while it is set): an access
// short of it lies less than that past them. It stays 0 while the serial
// line's progress is left to note (psx_clock_serial_moved clears it).
void port_lazy_update() {
    g_psx_port_lazy_until =
        s_rows_apart != 0 && g_psx_port_lazy.lag_rows != 0 && g_psx_clock_events_moved == 0 &&
                int32_t(g_sio_routed_seq) == last_sio_seq_seen
            ? std::min({g_psx_port_lazy.kept, s_next_hook, g_psx_port_lazy.synced + kNone})
            : 0;
    g_psx_port_horizon = 0;
}

// Rows apart: brings the rows in `rows` up to `to`, in table order.
inline void bring_rows(uint32_t rows, uint64_t to) {
    for (uint32_t m = rows; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        const uint64_t from = g_psx_row_pos[i];
        g_psx_row_pos[i] = to;
        if (to != from) s_clocked[i].advance(uint32_t(to - from));
    }
}

// Every row standing at pos starts keeping its own position.
__attribute__((noinline)) void split_rows(uint64_t pos) {
    for (uint32_t i = 0; i < s_clocked_count; i++) g_psx_row_pos[i] = pos;
    s_rows_apart = 1;
    port_lazy_update();
}

// The rows brought up to where the synced ones stand, as the syncs they
// missed would have: the clock at that cycle with nothing batched, inside a
// service so that nothing nests.
__attribute__((noinline)) void settle_lagging() {
    const uint64_t pos = g_psx_port_lazy.synced;
    const uint64_t clock = psx_cycle_count;
    const uint32_t batch = g_psx_cyc_batch, limit = g_psx_cyc_batch_limit;
    uint32_t* const acc = g_psx_cyc_local_acc;
    const uint32_t held = acc != nullptr ? *acc : 0u;
    const uint32_t in_service = psx_in_device_service;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if (acc != nullptr) *acc = 0;
    psx_device_service_enter();
    psx_cycle_count = pos;
    bring_rows(g_psx_port_lazy.all_rows, pos);
    s_rows_apart = 0;
    psx_clock_lazy_off();
    psx_cycle_count = clock + (psx_cycle_count - pos);
    g_psx_cyc_batch = batch;
    g_psx_cyc_batch_limit = limit;
    if (acc != nullptr) *acc = held;
    psx_in_device_service = in_service;
    psx_cyc_regime_update();
}

inline void settle_rows() {
    if (s_rows_apart != 0) settle_lagging();
}

// Cycles to the next event of any device, every line considered; at least 1.
uint32_t device_horizon() {
    const uint32_t h = s_all.cycles_to_next_event();
    return h == 0 ? 1 : h;
}

// The cycle of the devices' next event when they were last asked (kNever:
// none), standing until an event is moved or the devices reach it.
constexpr uint64_t kNever = kNeverEvent;

// device_horizon() for devices standing at `pos`, from the kept event when it
// still stands. Some devices count to an event from the clock and others
// from their own position, so the answer is kept only when the two agree
// (a charge made inside the service moves the clock alone).
uint32_t horizon_at(uint64_t pos) {
    if (g_psx_clock_events_moved == 0 && g_psx_port_lazy.kept > pos && psx_cycle_count == pos)
        return g_psx_port_lazy.kept == kNever ? kNone : uint32_t(g_psx_port_lazy.kept - pos);
    settle_rows();  // before the count: the rows owe steps made under the old one
    g_psx_clock_asks++;
    const uint32_t h = device_horizon();
    const bool keep = psx_cycle_count == pos;
    g_psx_clock_events_moved = keep ? 0u : 1u;
    g_psx_port_lazy.kept = h == kNone ? kNever : pos + h;
    port_lazy_update();
    return h;
}

// h: the devices' horizon as it stands now (0: ask them).
void set_deadline_from_horizon(uint32_t h = 0) {
    if (h == 0) h = horizon_at(g_psx_port_lazy.synced);
    if (h > PSX_SERVICE_HORIZON_CAP) h = PSX_SERVICE_HORIZON_CAP;
    psx_next_service_cycle = psx_cycle_count + h;
    g_psx_port_horizon = 0;
}

inline void note_advance(uint32_t n) {
    if (__builtin_expect(g_plp_cycle_diag != 0, 0)) {
        g_plp_adv_calls++;
        g_plp_adv_sum += n;
        if (n > g_plp_adv_max_chunk) g_plp_adv_max_chunk = n;
    }
}

// Moves the clock and every device forward by one chunk of n cycles.
void step_devices(uint32_t n) {
    note_advance(n);
    psx_cycle_count += n;
    s_all.advance(n);
}

// During a render pass no device moves; the deadline only keeps the charges
// coming back here so that the budget is watched: at the horizon cap or
// where the pass's cycle limit runs out, whichever comes first.
uint64_t freeze_deadline() {
    uint64_t next = psx_cycle_count + PSX_SERVICE_HORIZON_CAP;
    if (s_freeze_limit != 0 && s_freeze_overrun != nullptr) {
        const uint64_t end = s_freeze_start + s_freeze_limit + 1;
        if (end > psx_cycle_count && end < next) next = end;
    }
    return next;
}

void apply_freeze_rule() {
    psx_next_service_cycle = freeze_deadline();
    if (s_freeze_limit != 0 && psx_cycle_count - s_freeze_start > s_freeze_limit &&
        s_freeze_overrun != nullptr) {
        void (*overrun)(void) = s_freeze_overrun;
        s_freeze_overrun = nullptr;
        overrun();
    }
}

__attribute__((noinline)) void run_due_hooks(uint64_t now) {
    if (now >= s_next_watchdog) {
        s_next_watchdog = now + kWatchdogPeriod;
        starvation_watchdog_check();
    }
    if (now >= s_next_pc_sample) {
        s_next_pc_sample = now + kPcSamplePeriod;
        starvation_ring_pc_sample();
    }
    s_next_hook = std::min(s_next_watchdog, s_next_pc_sample);
    port_lazy_update();
}

inline void run_hooks(uint64_t now) {
    if (now >= s_next_hook) run_due_hooks(now);
}

// The conservative regime steps without asking the devices: every step
// counts as an ask, so no device keeps a conclusion across it.
void step_alone(uint32_t n) {
    g_psx_clock_asks++;
    step_devices(n);
}

// The conservative regime steps every cycle on its own.
void advance_conservative(uint32_t n) {
    settle_rows();
    interrupts_service_scheduled_events();
    while (g_event_step_conservative && n > 1) {
        step_alone(1);
        interrupts_service_scheduled_events();
        n--;
    }
    if (n > 1) {
        // Switched off midway: land exactly on a VBLANK inside the remainder.
        uint32_t v = interrupts_cycles_to_vblank();
        if (v > 0 && v < n) {
            step_alone(v);
            interrupts_service_scheduled_events();
            n -= v;
        }
    }
    step_alone(n);
    interrupts_service_scheduled_events();
    psx_next_service_cycle = 0;
    g_psx_port_lazy.synced = psx_cycle_count;
    psx_clock_events_moved();
}

// Steps the devices from pos up to now chunk by chunk, each chunk ending
// short of or on the next event; answers the horizon left after the last
// chunk (0: ask the devices).
__attribute__((noinline)) uint32_t step_chunks(uint64_t pos, uint64_t now) {
    uint32_t left = 0;
    while (pos < now) {
        uint32_t r = horizon_at(pos);
        uint64_t gap = now - pos;
        uint32_t t = gap > kNone ? kNone : uint32_t(gap);
        uint32_t n = std::min(r, t);
        if (t < r) {
            step_devices(n);
            left = r - n;
        } else if (n == 1) {
            step_devices(n);
        } else {
            // The event's own cycle is always a chunk of one.
            step_devices(n - 1);
            step_devices(1);
        }
        pos += n;
        interrupts_service_scheduled_events();
    }
    return left;
}

// The steps of a service from pos up to now other than the usual one.
__attribute__((noinline)) uint32_t step_to_now(uint64_t pos, uint64_t now) {
    // The devices' position is tracked apart from the clock: charges made
    // inside the service (the VBLANK tick, the audio pump) only add to the
    // clock and must not cut the stepping short, or their cycles would
    // replace the ones still owed to the devices.
    psx_cycle_count = pos;
    interrupts_service_scheduled_events();
    const uint64_t kept = g_psx_port_lazy.kept;
    if ((g_psx_clock_events_moved | uint32_t(psx_cycle_count != pos)) == 0 && kept > now &&
        now - pos < kNone) {
        // The kept event lies beyond now, so the whole way is one chunk.
        const uint32_t n = uint32_t(now - pos);
        step_devices(n);
        interrupts_service_scheduled_events();
        return kept == kNever ? kNone - n : uint32_t(kept - now);
    }
    return step_chunks(pos, now);
}

// The rows' horizon takes in the VBLANK's next event: a kept event beyond
// now then proves that no VBLANK falls due on the way there.
bool s_vblank_in_horizon;

// The service proper (psx_devices_service_to_now outside a service and a
// render pass).
// diag: the call count may be on (the usual port sync has found it off).
inline void service_to_now(bool diag = true) {
    if (diag && g_plp_cycle_diag) g_plp_svc_calls++;
    psx_device_service_enter();
    const uint64_t now = psx_cycle_count;
    const uint64_t pos = g_psx_port_lazy.synced;
    // A chunk that ends short of every device's next event only lets time
    // pass, so the horizon after it is the one before, less the chunk.
    uint32_t left = 0;
    if (pos < now) {
        const uint64_t kept = g_psx_port_lazy.kept;
        if ((g_psx_clock_events_moved | uint32_t(int32_t(g_sio_routed_seq) != last_sio_seq_seen)) ==
                0 &&
            s_vblank_in_horizon && kept > now && now - pos < kNone) {
            // The usual case, a port access between two events: one chunk,
            // with no VBLANK due at either end and no serial progress left
            // to note before it, so the scheduled events are serviced only
            // where a device's step made serial progress.
            const uint32_t n = uint32_t(now - pos);
            left = kept == kNever ? kNone - n : uint32_t(kept - now);
            note_advance(n);
            if (s_rows_apart == 0) {
                s_all.advance(n);
            } else {
                bring_rows(g_psx_port_lazy.all_rows, now);
                s_rows_apart = 0;
                psx_clock_lazy_off();
            }
            if (int32_t(g_sio_routed_seq) != last_sio_seq_seen)
                interrupts_service_scheduled_events();
        } else {
            settle_rows();
            left = step_to_now(pos, now);
        }
        // Which exit a run's code brings the service in at (a loop's copies
        // against its exact ones) is no part of the machine's state: the
        // guest only reads the devices through a sync to the clock, and a
        // save state or a digest reads them through
        // psx_devices_settle_to_clock.
        g_psx_port_lazy.synced = now;
    }
    set_deadline_from_horizon(left);
    psx_in_device_service = 0;
    psx_cyc_regime_update();
    run_hooks(now);
}

}  // namespace

// A port access between two events (pos < now < kept, the rows apart):
// steps the rows in `m`, which stand at or before pos, up to now, the one
// chunk the service would make short of every event. The devices count as
// standing at now from the start (no step looks at where they stand), so
// that nothing but the rows left is kept across the steps.
namespace {

__attribute__((noinline)) void step_rows_to_synced(uint32_t m) {
    for (; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        const uint64_t to = g_psx_port_lazy.synced;
        const uint32_t n = uint32_t(to - g_psx_row_pos[i]);
        g_psx_row_pos[i] = to;
        s_clocked[i].advance(n);
    }
}

// A step made serial progress: the service notes it with every row
// standing at now, as the full sync would.
__attribute__((noinline)) void note_serial_progress(uint64_t now) {
    bring_rows(g_psx_port_lazy.all_rows, now);
    s_rows_apart = 0;
    psx_clock_lazy_off();
    interrupts_service_scheduled_events();
}

// What follows the rows' steps, from where the devices stand.
inline void step_end() {
    const uint64_t now = g_psx_port_lazy.synced;
    if (__builtin_expect(int32_t(g_sio_routed_seq) != last_sio_seq_seen, 0))
        note_serial_progress(now);
    const uint64_t ahead = g_psx_port_lazy.kept - now;
    psx_next_service_cycle =
        psx_cycle_count + (ahead < PSX_SERVICE_HORIZON_CAP ? ahead : PSX_SERVICE_HORIZON_CAP);
    psx_device_service_leave();
    run_hooks(now);
}

}  // namespace

extern "C" __attribute__((noinline)) void psx_devices_port_step_rows(uint32_t m, uint64_t now) {
    psx_device_service_enter();
    g_psx_port_lazy.synced = now;
    if ((m & (m - 1)) != 0) {
        step_rows_to_synced(m);
    } else if (m != 0) {
        // One row, the usual case (a DMA poll while a transfer may move),
        // keeps nothing across its step.
        const uint32_t i = uint32_t(__builtin_ctz(m));
        const uint32_t n = uint32_t(now - g_psx_row_pos[i]);
        g_psx_row_pos[i] = now;
        s_clocked[i].advance(n);
    }
    step_end();
}

extern "C" __attribute__((noinline)) void psx_devices_port_step_end(void) { step_end(); }

namespace {

// The same with the quiet row taken out of `rows` first.
void port_sync_between_events(uint32_t rows, uint64_t now) {
    uint32_t m = rows & g_psx_port_lazy.all_rows;
    if (!*g_psx_port_lazy.quiet_moving && (m & g_psx_port_lazy.quiet_row) != 0) {
        m &= ~g_psx_port_lazy.quiet_row;
        *g_psx_port_lazy.quiet_pos = now;
    }
    psx_devices_port_step_rows(m, now);
}

}  // namespace

extern "C" {

uint64_t psx_get_cycle_count(void) { return psx_cycle_count_now(); }

// Out of line, so that the charges in this file keep their fast path lean.
__attribute__((noinline)) void psx_devices_service_to_now(void) {
    if (psx_in_device_service) return;
    if (g_psx_render_pass_active) {
        apply_freeze_rule();
        return;
    }
    service_to_now();
}

void psx_devices_mmio_sync(void) {
    g_psx_port_write_moves_nothing = 0;
    psx_cyc_batch_flush();
    // The usual case: no render pass, no service under way, no call count.
    if ((g_psx_render_pass_active | psx_in_device_service | g_plp_cycle_diag) == 0) {
        if (g_psx_port_lazy.synced != psx_cycle_count)
            service_to_now(false);
        else
            set_deadline_from_horizon();
        return;
    }
    if (g_psx_render_pass_active) {
        apply_freeze_rule();
        return;
    }
    if (g_psx_port_lazy.synced != psx_cycle_count) {
        if (psx_in_device_service) return;
        service_to_now();
    } else {
        set_deadline_from_horizon();
    }
}

}  // extern "C"

namespace {}  // namespace

// The whole port sync: anything the usual case in line does not take.
extern "C" __attribute__((noinline)) void psx_devices_port_sync_full(uint32_t rows) {
    // Rows stay behind only in the plain regime (which has no accumulator
    // attached either), outside a render pass and the call count, with the
    // VBLANK in the horizon; anything else is the full sync.
    if (((rows & g_psx_port_lazy.lag_rows) == g_psx_port_lazy.lag_rows) |
        ((g_psx_cyc_regime | g_psx_render_pass_active | g_plp_cycle_diag) != 0))
        return psx_devices_mmio_sync();
    g_psx_port_write_moves_nothing = 0;
    // The batch flush of the plain regime, which has no accumulator.
    if (const uint32_t batch = g_psx_cyc_batch; batch != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycle_count += batch;
        if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
    }
    const uint64_t now = psx_cycle_count;
    const uint64_t pos = g_psx_port_lazy.synced;
    const uint64_t kept = g_psx_port_lazy.kept;
    // Between two events (pos < now < kept, at most 32 bits apart), with
    // nothing moved and no serial progress to note since the last sync.
    if (g_psx_clock_events_moved != 0 || int32_t(g_sio_routed_seq) != last_sio_seq_seen ||
        now - pos - 1 >= kNone - 1 || kept <= now)
        return psx_devices_mmio_sync();
    if (s_rows_apart == 0) split_rows(pos);
    port_sync_between_events(rows, now);
}

extern "C" {

// The usual case, with nothing to save, in line: the kept event, the next
// hook, the rows apart and nothing moved are folded into
// g_psx_port_lazy_until. It steps no row at all where the access names none
// that moves.
void psx_devices_port_sync(uint32_t rows) { psx_port_sync_in_line(rows, g_psx_cyc_batch, false); }

void psx_devices_settle(void) { settle_rows(); }

void psx_devices_settle_to_clock(void) {
    settle_rows();
    // Only short of the deadline and of the next hook, where the service
    // fires no event and runs no hook: at or past either it would do so at
    // the reader instead of at the run's own next check (the conservative
    // regime keeps the deadline at 0), so the devices stay where they are.
    const uint64_t now = psx_cycle_count;
    if ((psx_in_device_service | g_psx_render_pass_active) == 0 && g_psx_port_lazy.synced != now &&
        now < psx_next_service_cycle && now < s_next_hook)
        service_to_now();
}

void psx_devices_port_written(void) {
    if (g_psx_port_write_moves_nothing != 0) {
        g_psx_port_write_moves_nothing = 0;
        return;
    }
    psx_clock_events_moved();
    if (psx_in_device_service || g_psx_render_pass_active ||
        g_psx_port_lazy.synced != psx_cycle_count)
        return;
    const uint32_t h = std::min(horizon_at(psx_cycle_count), PSX_SERVICE_HORIZON_CAP);
    if (psx_cycle_count + h < psx_next_service_cycle) psx_next_service_cycle = psx_cycle_count + h;
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (s_cycle_replay_active) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_render_pass_active) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) apply_freeze_rule();
        return;
    }
    // Inside a service every charge only adds to the clock, in every regime:
    // stepping the devices again from within their own service would nest.
    if (!g_event_step_conservative || psx_in_device_service) {
        psx_cycle_count += n;
        if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle)
            psx_devices_service_to_now();
        return;
    }
    advance_conservative(n);
}

uint32_t psx_mult_latency_u(uint32_t operand) { return psx_rt_mult_latency_u(operand); }

uint32_t psx_mult_latency_s(int32_t operand) { return psx_rt_mult_latency_s(operand); }

uint64_t psx_muldiv_set(CPUState* cpu, uint32_t latency) {
    psx_cyc_batch_flush();
    cpu->muldiv_ready = psx_cycle_count + latency;
    return cpu->muldiv_ready;
}

void psx_muldiv_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    if (psx_cycle_count >= cpu->muldiv_ready) return;
    uint64_t left = cpu->muldiv_ready - psx_cycle_count;
    if (left == 1) {
        cpu->muldiv_ready = psx_cycle_count;
        return;
    }
    uint32_t w = left > kNone ? kNone : uint32_t(left);
    uint8_t* credit = &cpu->load_credit[cpu->credit_slot];
    *credit = w >= *credit ? 0 : uint8_t(*credit - w);
    psx_advance_cycles(w);
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 63u]; }

namespace {
// Charges what is left of the GTE's busy time; returns it.
uint32_t gte_wait(CPUState* cpu) {
    psx_cyc_batch_flush();
    if (cpu->gte_ready <= psx_cycle_count) return 0;
    uint64_t left = cpu->gte_ready - psx_cycle_count;
    uint32_t w = left > kNone ? kNone : uint32_t(left);
    psx_advance_cycles(w);
    return w;
}
}  // namespace

void psx_gte_set(CPUState* cpu, uint32_t latency) {
    gte_wait(cpu);
    cpu->gte_ready = psx_cycle_count + latency;
}

void psx_gte_stall(CPUState* cpu) { gte_wait(cpu); }

void psx_gte_read(CPUState* cpu, uint32_t dest_reg) {
    cpu->last_gte_stall = gte_wait(cpu);
    cpu->pending_load_reg = uint8_t(dest_reg & 31u);
}

int psx_cycle_freeze_begin(CycleFreezeState* state, uint64_t budget, void (*overrun)(void)) {
    if (state == nullptr || g_psx_render_pass_active) return 0;
    settle_rows();  // the pass may save and put back device state
    state->cycle = psx_cycle_count;
    state->next_service = psx_next_service_cycle;
    state->batch = g_psx_cyc_batch;
    state->batch_limit = g_psx_cyc_batch_limit;
    state->local_acc = g_psx_cyc_local_acc;
    state->local_acc_count = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    state->in_device_service = psx_in_device_service;
    state->bb_defer = g_psx_cyc_bb_defer;

    s_freeze_start = psx_cycle_count;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_in_device_service = 0;
    s_freeze_limit = budget;
    s_freeze_overrun = overrun;
    psx_next_service_cycle = freeze_deadline();
    psx_render_pass_set(1);
    psx_exit_attention_put(PSX_ATTEND_RENDER_PASS, 1);
    psx_store_attention_put(PSX_STORE_RENDER_PASS, 1);
    psx_cyc_regime_update();
    return 1;
}

void psx_cycle_freeze_end(CycleFreezeState* state) {
    psx_render_pass_set(0);
    psx_exit_attention_put(PSX_ATTEND_RENDER_PASS, 0);
    psx_store_attention_put(PSX_STORE_RENDER_PASS, 0);
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (state == nullptr) {
        psx_cyc_regime_update();
        return;
    }
    psx_cycle_count = state->cycle;
    psx_next_service_cycle = state->next_service;
    g_psx_cyc_batch = state->batch;
    g_psx_cyc_batch_limit = state->batch_limit;
    g_psx_cyc_local_acc = state->local_acc;
    if (state->local_acc != nullptr) *state->local_acc = state->local_acc_count;
    psx_in_device_service = state->in_device_service;
    g_psx_cyc_bb_defer = state->bb_defer;
    psx_cyc_regime_update();
    psx_clock_events_moved();  // the pass may put device state back
}

int psx_cycle_replay_begin(uint64_t value) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    settle_rows();
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = value;
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t value = psx_cycle_count;
    if (s_cycle_replay_active) {
        s_cycle_replay_active = 0;
        psx_cycle_count = s_cycle_replay_live;
    }
    return value;
}

void psx_cycles_reset_for_boot(void) {
    psx_cycle_count = 0;
    psx_write_queue_reset();
    g_psx_port_lazy.synced = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    if (g_psx_cyc_local_acc != nullptr) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_hook = 0;
    s_rows_apart = 0;
    psx_clock_events_moved();
    psx_cyc_regime_update();
}

void psx_cycles_resync_after_restore(CPUState* cpu) {
    if (g_psx_cyc_local_acc != nullptr) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    g_psx_port_lazy.synced = psx_cycle_count;
    s_rows_apart = 0;  // every row took its state from the restore
    psx_clock_events_moved();
    psx_cyc_regime_update();
    idle_skip_forget_after_restore(psx_cycle_count);
    psx_write_queue_reset();
    if (cpu != nullptr) {
        cpu->muldiv_ready = psx_cycle_count;
        cpu->gte_ready = psx_cycle_count;
        for (uint8_t& c : cpu->load_credit) c = 0;
        cpu->credit_slot = 0;
        cpu->last_load_slot = uint8_t(PSX_NO_REG);
        cpu->pending_load_reg = uint8_t(PSX_NO_REG);
        cpu->last_gte_stall = 0;
    }
    g_clock_restore_hooks.discard_held_load();
    g_clock_restore_hooks.resync_irq_pacing();
}

void psx_event_step_conservative_env_init(void) {
    const char* v = std::getenv("PSX_EVENT_STEP_CONSERVATIVE");
    g_event_step_conservative = (v != nullptr && v[0] == '1') ? 1u : 0u;
    psx_cyc_regime_update();
}

void psx_clock_attach_devices(const PsxClockedDevice* devices, uint32_t count) {
    if (count > PSX_CLOCKED_DEVICES_MAX) count = PSX_CLOCKED_DEVICES_MAX;
    s_vblank_in_horizon = false;
    for (uint32_t i = 0; i < count; i++) {
        s_clocked[i] = devices[i];
        if (devices[i].cycles_to_next_event == interrupts_cycles_to_vblank)
            s_vblank_in_horizon = true;
    }
    s_clocked_count = count;
    g_psx_port_lazy.all_rows = count >= 32 ? ~0u : (1u << count) - 1u;
    // A kept event beyond a port access proves no VBLANK falls due before it
    // only when the VBLANK is in the horizon.
    g_psx_port_lazy.lag_rows = s_vblank_in_horizon ? g_psx_port_lazy.all_rows : 0u;
    g_psx_port_lazy.still_rows = g_psx_port_lazy.all_rows;
    s_rows_apart = 0;
    g_psx_port_lazy.quiet_row = 0;
    g_psx_port_lazy.quiet_step = nullptr;
    g_psx_port_lazy.quiet_pos = &g_psx_row_pos[0];
    g_psx_port_lazy.quiet_moving = &kAlwaysMoving;
    s_all = kWalkRows;
    psx_clock_events_moved();
}

void psx_clock_attach_quiet_row(uint32_t row_bit, const bool* moving, void (*step)(uint32_t)) {
    const bool one_row = row_bit != 0 && (row_bit & (row_bit - 1)) == 0;
    if (!one_row || (row_bit & g_psx_port_lazy.all_rows) == 0 || moving == nullptr) {
        g_psx_port_lazy.quiet_row = 0;
        g_psx_port_lazy.quiet_moving = &kAlwaysMoving;
        g_psx_port_lazy.still_rows = g_psx_port_lazy.all_rows;
        g_psx_port_horizon = 0;
        return;
    }
    g_psx_port_lazy.quiet_row = row_bit;
    g_psx_port_lazy.still_rows = g_psx_port_lazy.all_rows & ~row_bit;
    g_psx_port_horizon = 0;
    g_psx_port_lazy.quiet_pos = &g_psx_row_pos[__builtin_ctz(row_bit)];
    g_psx_port_lazy.quiet_step = step != nullptr ? step : s_clocked[__builtin_ctz(row_bit)].advance;
    g_psx_port_lazy.quiet_moving = moving;
}

void psx_clock_attach_compiled(const PsxClockedDevice* all) {
    s_all = all != nullptr ? *all : kWalkRows;
    psx_clock_events_moved();
}

uint32_t psx_clock_device_count(void) { return s_clocked_count; }

uint32_t psx_clocked_cycles_to_irq(uint32_t mask) {
    settle_rows();
    return s_all.cycles_to_irq(mask);
}

uint32_t psx_clocked_cycles_to_wake(uint32_t mask) {
    settle_rows();
    return s_all.cycles_to_wake(mask);
}

void psx_cycles_watchdog_fire(void) {}
void psx_cycles_pc_sample_fire(void) {}

}  // extern "C"

namespace {

// The rings and traces stamp their records with the guest clock from the
// program's start.
[[maybe_unused]] const bool attached_to_recorders = [] {
    RecorderStamps part = {};
    part.cycle = psx_get_cycle_count;
    part.charged_cycle = &psx_cycle_count;
    recorder_stamps_attach(&part);
    return true;
}();

}  // namespace
