/* The session layer of the network-play engine, which is not part of this
 * build: every entry point answers that no session exists, none was started
 * and nothing is pending, so each caller takes its offline path. The hot
 * queries (psx_netplay_active, psx_netplay_poll_snap) stay plain calls that
 * touch nothing. */
#ifndef BRANTOVEX_NETPLAY_NETPLAY_INACTIVE_H
#define BRANTOVEX_NETPLAY_NETPLAY_INACTIVE_H

#include <stddef.h>
#include <stdint.h>

#include "netplay/netplay_config.h"
#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The local input handed to the engine: active-low buttons in the serial
 * pad's bit order, the four stick bytes in the serial port's order (128 is
 * the centre), then the analog and valid flags. */
typedef struct NetplayPadSample {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t analog;
    uint8_t valid;
} NetplayPadSample;

/* Do nothing. */
void psx_netplay_diag_tick(void);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_stage_local(const NetplayPadSample* sample);
void psx_netplay_pad_trace_dev(int source, int device, int mode, uint16_t buttons);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(int block);
void psx_netplay_bind_cpu(CPUState* cpu);
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);

/* Return 0: false, none, a zero count. */
int psx_netplay_active(void);
int psx_netplay_is_running(void);
int psx_netplay_ice_failed(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local_word, uint32_t* remote_word);
int psx_netplay_peer_disconnected(uint32_t timeout_ms);
int psx_netplay_is_host(void);
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_remote_lead(void);
int psx_netplay_catchup_budget(void);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
int psx_netplay_is_resimulating(void);

/* Return -1: refused, no slot. */
int psx_netplay_local_slot(void);
int psx_netplay_start(const PsxNetplayConfig* config);
/* Other results. */
const char* psx_netplay_transport_name(void);      /* "none" */
int psx_netplay_running_liveness_timeout_ms(void); /* 1500 */
int psx_netplay_poll_admit(void);                  /* 1: every frame is admitted at once */
int psx_netplay_input_delay(void);                 /* 2 */
/* Writes 0xFFFF (all released) when `buttons` is not null; returns 0. */
int psx_netplay_live_pad_buttons(uint16_t* buttons);
/* The stall text "off" (cut to capacity - 1) and zero for both outputs;
 * each is written only when given. */
void psx_netplay_admit_wait_info(char* buf, size_t capacity, uint32_t* sim, int32_t* lead);
/* The architecture text "off" into the buffer, zero for both; returns 0. */
int psx_netplay_diag_snapshot(char* buf, size_t capacity, int32_t* a, int32_t* b);
/* Marks the sample valid and applies the stick dead zone (105..151 and
 * digital mode give the centre). */
void psx_netplay_normalize_pad(NetplayPadSample* sample);
/* Puts the serial pads back to their canonical state. */
int psx_netplay_release_pads(void);

#ifdef __cplusplus
}
static_assert(sizeof(NetplayPadSample) == 8, "the pad sample is 8 bytes");
#endif

#endif
