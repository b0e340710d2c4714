/* The port sync's usual case in line, for the port accesses of the I/O
 * dispatch and the timed loads; the clock keeps what it reads. */
#ifndef BRANTOVEX_RUNTIME_CORE_PORT_SYNC_H
#define BRANTOVEX_RUNTIME_CORE_PORT_SYNC_H

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/port_load_attention.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the usual case of the port sync reads and writes, kept by the clock so
 * that a port access can make that case in line (psx_port_sync_in_line). */
typedef struct PsxPortLazy {
    uint64_t synced;          /* where the devices stand (the rows kept apart at or before it) */
    uint64_t kept;            /* the devices' next event as last asked */
    uint64_t* quiet_pos;      /* where the quiet row stands */
    const bool* quiet_moving; /* the quiet row steps nothing while this reads false */
    uint32_t quiet_row;       /* its bit, 0: none */
    void (*quiet_step)(uint32_t cycles); /* its advance while the flag reads true */
    uint32_t all_rows;                   /* one bit per attached row */
    uint32_t lag_rows;                   /* the same, or 0 while no row may stay behind */
    uint32_t still_rows;                 /* all_rows without the quiet row */
} PsxPortLazy;
extern PsxPortLazy g_psx_port_lazy;
/* Where each row stands while the rows are apart (cycles.cpp). */
extern uint64_t g_psx_row_pos[PSX_CLOCKED_DEVICES_MAX];
/* The out-of-line ends of the sync below: a port access between two events
 * stepping the rows in `m` (the quiet row taken out, the batch flushed) up to
 * `now`, and the whole sync for anything else. */
void psx_devices_port_step_rows(uint32_t m, uint64_t now);
void psx_devices_port_sync_full(uint32_t rows);
/* The end of psx_devices_port_step_rows from where the devices stand, for a
 * step made in line below whose end is not the usual one. */
void psx_devices_port_step_end(void);

/* What psx_port_sync_try_in_line leaves to its caller. */
#define PSX_PORT_SYNC_FULL 0x80000000u

/* The deadline an access at `now` leaves: the nearer of the kept event and
 * the cap. */
static inline void psx_port_deadline_from_kept(uint64_t now, uint64_t kept) {
    const uint64_t capped = now + PSX_SERVICE_HORIZON_CAP;
    psx_next_service_cycle = kept < capped ? kept : capped;
}

/* The devices stand at `now` (the clock), their next event as last asked
 * `kept`: the sync's usual end, which only sets the deadline to the nearer of
 * the event and the cap. Every caller is short of the lazy limit, which is
 * at or before the kept event, so kept > now. The deadline only moves later
 * and the devices stand at the clock, so the known loads' horizon holds. */
static inline void psx_port_sync_leave_rows_at(uint64_t now, uint64_t kept) {
    g_psx_port_lazy.synced = now;
    psx_port_deadline_from_kept(now, kept);
}

/* The end of psx_devices_port_step_rows for an access that has made its
 * read without stepping the rows psx_port_sync_try_in_line left: they owe
 * their cycles still, and the devices stand at the clock. */
static inline void psx_port_sync_leave_rows(void) {
    psx_port_sync_leave_rows_at(psx_cycle_count, g_psx_port_lazy.kept);
}

/* The tests of the sync's usual case for an access at `now` naming the
 * attached rows `m` (every row: `all`), nothing written yet: the switch words
 * clear (`switches`: the caller's, the render pass and the call count among
 * them), short of the lazy limit and, where `deadline`, of the deadline,
 * past where the devices stand and not every row named. Short of the limit
 * every row may stay behind (lag_rows is all_rows), no serial progress is
 * left to note and the clock is less than 2^32 - 1 cycles past the
 * devices. */
static inline bool psx_port_sync_usual(uint64_t now, uint32_t m, uint32_t all, uint32_t switches,
                                       bool deadline) {
    return !(__builtin_expect(switches != 0, 0) ||
             __builtin_expect(now >= g_psx_port_lazy_until, 0) ||
             __builtin_expect(deadline && now >= psx_next_service_cycle, 0) ||
             __builtin_expect(now <= g_psx_port_lazy.synced, 0) || __builtin_expect(m == all, 0));
}

/* The quiet row taken out of `m` and brought to `now` where it steps
 * nothing: every port access brings the DMA up. */
static inline uint32_t psx_port_take_quiet(uint32_t m, uint64_t now) {
    if (__builtin_expect((m & g_psx_port_lazy.quiet_row) != 0, 1) &&
        __builtin_expect(!*g_psx_port_lazy.quiet_moving, 1)) {
        m ^= g_psx_port_lazy.quiet_row; /* one bit, and set */
        *g_psx_port_lazy.quiet_pos = now;
    }
    return m;
}

/* psx_devices_port_sync's usual case made in line for a port access at
 * psx_cycle_count + `batch`: between two events, short of the next hook and
 * the deadline, the rows apart, nothing moved, no serial progress to note,
 * the plain regime. Answers 0 when the sync is made; PSX_PORT_SYNC_FULL when
 * nothing is done yet and psx_devices_port_sync_full(rows) makes it; else the
 * rows psx_devices_port_step_rows must step to psx_cycle_count, which then
 * stands at the access with nothing batched. `charged`: the caller has found
 * the plain regime and the clock short of the deadline itself (a timed
 * load). */
static inline uint32_t psx_port_sync_try_in_line(uint32_t rows, uint32_t batch, bool charged) {
    const uint64_t now = psx_cycle_count + batch;
    const uint32_t all = g_psx_port_lazy.all_rows;
    uint32_t m = rows & all;
    const uint32_t switches =
        (charged ? 0u : g_psx_cyc_regime) |
        (g_psx_port_load_attention & (PSX_PORT_LOAD_RENDER_PASS | PSX_PORT_LOAD_CYCLE_DIAG));
    if (!psx_port_sync_usual(now, m, all, switches, !charged)) return PSX_PORT_SYNC_FULL;
    g_psx_port_write_moves_nothing = 0;
    if (batch != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycle_count = now;
    }
    const uint64_t kept = g_psx_port_lazy.kept;
    m = psx_port_take_quiet(m, now);
    if (m != 0) return m;
    psx_port_sync_leave_rows_at(now, kept);
    return 0;
}

/* psx_devices_port_step_rows(quiet_row, psx_cycle_count) in line, for the
 * rows psx_port_sync_try_in_line leaves (the quiet row with its flag up: a
 * poll of the DMA while a transfer moves). Short of the lazy limit no hook is
 * due, so the usual end only sets the deadline. */
static inline void psx_port_step_quiet(void) {
    const uint64_t now = psx_cycle_count;
    psx_device_service_enter();
    g_psx_port_lazy.synced = now;
    uint64_t* const pos = g_psx_port_lazy.quiet_pos;
    const uint32_t n = (uint32_t)(now - *pos);
    *pos = now;
    g_psx_port_lazy.quiet_step(n);
    if (__builtin_expect(
            (g_psx_port_lazy.synced != now) | ((int32_t)g_sio_routed_seq != last_sio_seq_seen),
            0)) {
        psx_devices_port_step_end();
        return;
    }
    const uint64_t ahead = g_psx_port_lazy.kept - now;
    psx_next_service_cycle =
        psx_cycle_count + (ahead < PSX_SERVICE_HORIZON_CAP ? ahead : PSX_SERVICE_HORIZON_CAP);
    psx_device_service_leave();
}

/* For a row psx_port_sync_try_in_line has left (one bit): the cycles it
 * owes up to the clock. */
static inline uint32_t psx_port_row_lag(uint32_t row) {
    return (uint32_t)(psx_cycle_count - g_psx_row_pos[__builtin_ctz(row)]);
}

/* The rows psx_port_sync_try_in_line leaves (not 0, not the full sync)
 * stepped to psx_cycle_count. */
static inline void psx_port_step_left(uint32_t left) {
    if (left == g_psx_port_lazy.quiet_row)
        psx_port_step_quiet();
    else
        psx_devices_port_step_rows(left, psx_cycle_count);
}

/* The same as psx_devices_port_sync, its usual case in line. */
static inline void psx_port_sync_in_line(uint32_t rows, uint32_t batch, bool charged) {
    const uint32_t left = psx_port_sync_try_in_line(rows, batch, charged);
    if (__builtin_expect(left == PSX_PORT_SYNC_FULL, 0))
        psx_devices_port_sync_full(rows);
    else if (left != 0)
        psx_port_step_left(left);
}

#ifdef __cplusplus
}
#endif

#endif
