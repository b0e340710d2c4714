/*
 * Answers the whole session interface with constants that agree with one another: starting is
 * refused, no session is active, and requests report 0. Admission is the exception that returns 1,
 * so a caller that waits for it can go on. Nothing here changes state, so calls may come in any
 * order and number.
 */
#include "netplay/netplay_inactive.h"

#include <cstdio>

namespace {

char g_np_diag_arch[32] = "off";

}  // namespace

extern "C" {

/* Do nothing. */
void psx_netplay_diag_tick(void) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
// The pointer is not read, so null is accepted, as in the CPU calls below.
void psx_netplay_stage_local(const NetplayPadSample*) {}
void psx_netplay_pad_trace_dev(int, int, int, uint16_t) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
void psx_netplay_wait_recv(int) {}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}

/* Return 0: false, none, a zero count. */
int psx_netplay_active(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
// The three outputs are left unwritten, so a caller may read them only after a non-zero result.
int psx_netplay_input_desync(uint32_t*, uint32_t*, uint32_t*) { return 0; }
int psx_netplay_peer_disconnected(uint32_t) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
int psx_netplay_remote_lead(void) { return 0; }
int psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }

/* Return -1: refused, no slot. */
int psx_netplay_local_slot(void) { return -1; }
// Refuses without reading the record, even when its enabled field is 1.
int psx_netplay_start(const PsxNetplayConfig*) { return -1; }
/* Other results. */
const char* psx_netplay_transport_name(void) { return "none"; }
int psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
int psx_netplay_poll_admit(void) { return 1; }
// Equal to the default delay in the configuration, but fixed: PSX_NET_DELAY does not change it.
int psx_netplay_input_delay(void) { return 2; }

int psx_netplay_live_pad_buttons(uint16_t* buttons) {
    // The buttons are active-low, so a zero here would mean every button held.
    if (buttons) *buttons = 0xFFFF;
    return 0;
}

void psx_netplay_admit_wait_info(char* buf, size_t capacity, uint32_t* sim, int32_t* lead) {
    // A capacity of 2 gives "o"; with 0 the buffer is left untouched, without even a terminator.
    if (buf && capacity > 0) std::snprintf(buf, capacity, "off");
    if (sim) *sim = 0;
    if (lead) *lead = 0;
}

int psx_netplay_diag_snapshot(char* buf, size_t capacity, int32_t* a, int32_t* b) {
    // Passed as an argument rather than as the format, so a percent sign in the text would be
    // copied literally.
    if (buf && capacity > 0) std::snprintf(buf, capacity, "%s", g_np_diag_arch);
    if (a) *a = 0;
    if (b) *b = 0;
    return 0;
}

}  // extern "C"
