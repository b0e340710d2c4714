/* What a translated load from a port the translator knew reads before its
 * own usual case: g_psx_port_load_attention holds a bit for every switch
 * that sends such loads down the general road, kept by the switch's one
 * setter, and is zero only while every switch is off.
 *
 * A bit set without need only sends the load down the general road; a bit
 * missing would let a load past its switch, so nothing but the setters
 * below writes a switch (scripts/check_switch_writers.py checks it). */
#ifndef BRANTOVEX_RUNTIME_CORE_PORT_LOAD_ATTENTION_H
#define BRANTOVEX_RUNTIME_CORE_PORT_LOAD_ATTENTION_H

#include <stdint.h>

#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/timed_load.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_port_load_attention;

/* The bits and who keeps them. */
enum {
    PSX_PORT_LOAD_REGIME = 1u,        /* psx_cyc_regime_update: g_psx_cyc_regime */
    PSX_PORT_LOAD_SWITCHES = 2u,      /* timed_load: g_psx_load_switches unread or on */
    PSX_PORT_LOAD_ATTENTION = 4u,     /* psx_load_attention_put: g_psx_load_attention */
    PSX_PORT_LOAD_TRACE = 8u,         /* psx_mmio_trace_set: g_mmio_trace_active */
    PSX_PORT_LOAD_RENDER_PASS = 16u,  /* psx_render_pass_set: g_psx_render_pass_active */
    PSX_PORT_LOAD_CYCLE_DIAG = 32u,   /* psx_cycle_diag_set: g_plp_cycle_diag */
    PSX_PORT_LOAD_SHADOW_WATCH = 64u, /* psx_shadow_mmio_watch_set: g_shadow_mmio_watch */
};

static inline void psx_port_load_attention_put(uint32_t bits, int on) {
    g_psx_port_load_attention =
        on ? (g_psx_port_load_attention | bits) : (g_psx_port_load_attention & ~bits);
    g_psx_port_horizon = 0;
}

/* g_psx_load_attention's bits (PSX_LOAD_LOCKSTEP, PSX_LOAD_DATA_SHARDS) on
 * or off. */
static inline void psx_load_attention_put(uint32_t bits, int on) {
    g_psx_load_attention = on ? (g_psx_load_attention | bits) : (g_psx_load_attention & ~bits);
    psx_port_load_attention_put(PSX_PORT_LOAD_ATTENTION, g_psx_load_attention != 0);
}

/* The setters of the switches above that have no other writer. The render
 * pass's keeps only its variable and this word's bit: the clock's freeze
 * also keeps the exit and store attention words. */
static inline void psx_render_pass_set(uint32_t on) {
    g_psx_render_pass_active = on;
    psx_port_load_attention_put(PSX_PORT_LOAD_RENDER_PASS, on != 0);
}
static inline void psx_cycle_diag_set(uint32_t on) {
    g_plp_cycle_diag = on;
    psx_port_load_attention_put(PSX_PORT_LOAD_CYCLE_DIAG, on != 0);
}
static inline void psx_mmio_trace_set(int on) {
    g_mmio_trace_active = on;
    psx_port_load_attention_put(PSX_PORT_LOAD_TRACE, on != 0);
}
static inline void psx_shadow_mmio_watch_set(int watch) {
    g_shadow_mmio_watch = watch;
    psx_port_load_attention_put(PSX_PORT_LOAD_SHADOW_WATCH, watch != 0);
}
/* The regime from what it folds (lockstep replay, the conservative event
 * step, a device service, a local accumulator), with its bit: every writer of
 * those calls it after the change. */
static inline void psx_cyc_regime_update(void) {
    g_psx_cyc_regime = g_ls_replay_active | g_event_step_conservative | psx_in_device_service |
                       (uint32_t)(g_psx_cyc_local_acc != 0);
    psx_port_load_attention_put(PSX_PORT_LOAD_REGIME, g_psx_cyc_regime != 0);
}
/* A device service's window opened and closed: the service flag, the regime
 * and the regime's bit together, so that a known port's load made inside it
 * (guest code run from a VBLANK hook) takes the general road. A window opens
 * from the plain regime and no step changes the other regimes, so the close
 * puts the plain regime back. */
static inline void psx_device_service_enter(void) {
    psx_in_device_service = 1;
    g_psx_cyc_regime = 1;
    g_psx_port_load_attention |= PSX_PORT_LOAD_REGIME;
    g_psx_port_horizon = 0;
}
static inline void psx_device_service_leave(void) {
    psx_in_device_service = 0;
    g_psx_cyc_regime = 0;
    g_psx_port_load_attention &= ~(uint32_t)PSX_PORT_LOAD_REGIME;
}
/* g_psx_load_switches: -1 to read again from the environment, 0 or 1. */
void psx_load_switches_set(int on);

#ifdef __cplusplus
}
#endif

#endif
