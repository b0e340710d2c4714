/*
 * Answers the session layer's calls from one global script and logs what the callers hand over.
 * Time is scripted too: the clock reads now_ms, which in this code moves only at a wait for data,
 * and on_wait can then change the answers before the caller asks again. Functions with empty
 * bodies or constant results cannot be steered by a test. Nothing here resets the record between
 * tests.
 */
#include "tests/fakes/netplay_session_fake.h"

#include <cstdio>

NetplaySessionFake g_netplay_session_fake;

uint64_t netplay_session_fake_clock(void) { return g_netplay_session_fake.now_ms; }

namespace {
NetplaySessionFake& f() { return g_netplay_session_fake; }
}  // namespace

extern "C" {

void psx_netplay_diag_tick(void) {}
void psx_netplay_shutdown(void) { f().shutdowns++; }
void psx_netplay_cold_reset(void) {}
void psx_netplay_stage_local(const NetplayPadSample* sample) { f().staged.push_back(*sample); }
void psx_netplay_pad_trace_dev(int source, int device, int mode, uint16_t buttons) {
    f().traces.push_back({source, device, mode, buttons});
}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_touch_peer_liveness(void) { f().touches++; }
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) { f().pumps++; }
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
// The argument is ignored and no real time passes. With step_ms 250, four waits take now_ms from
// 1000 to 2000. At the default 0 the clock stands still, so a deadline passes only if the test or
// on_wait moves now_ms.
void psx_netplay_wait_recv(int) {
    f().waits++;
    f().now_ms += f().step_ms;
    // Calling an empty std::function throws, so a test without a hook must skip this.
    if (f().on_wait) f().on_wait();
}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}

int psx_netplay_active(void) { return f().active; }
int psx_netplay_is_running(void) { return f().running; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return f().sim; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return f().needs_local_sample; }
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local_word, uint32_t* remote_word) {
    // Every ask is counted, also those answered 0. With desync_passes 2, asks one and two report
    // the desync; the third returns 0 and leaves the outputs untouched.
    if (f().desync_asks++ >= f().desync_passes) return 0;
    *tick = f().desync_tick;
    *local_word = f().desync_local;
    *remote_word = f().desync_remote;
    return 1;
}
int psx_netplay_peer_disconnected(uint32_t timeout_ms) {
    f().disconnect_timeouts.push_back(timeout_ms);
    return f().disconnected;
}
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }
int psx_netplay_in_load_barrier(void) { return f().in_load_barrier; }
int psx_netplay_consume_load_apply_failed(void) {
    // Reading the flag clears it, so one scripted failure is reported once.
    const int failed = f().load_apply_failed;
    f().load_apply_failed = 0;
    return failed;
}
int psx_netplay_remote_lead(void) { return f().lead; }
int psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }

int psx_netplay_local_slot(void) { return 0; }
int psx_netplay_start(const PsxNetplayConfig*) { return f().start_result; }
const char* psx_netplay_transport_name(void) { return "fake"; }
int psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
// Admits on exactly one poll: with admit_after_polls 3, the third answers 1 and the fourth 0
// again.
int psx_netplay_poll_admit(void) { return ++f().polls == f().admit_after_polls ? 1 : 0; }
int psx_netplay_input_delay(void) { return 2; }
int psx_netplay_live_pad_buttons(uint16_t* buttons) {
    if (buttons) *buttons = 0xFFFF;
    return 0;
}
void psx_netplay_admit_wait_info(char* buf, size_t capacity, uint32_t* sim, int32_t* lead) {
    if (buf && capacity > 0) std::snprintf(buf, capacity, "%s", f().stall_tag.c_str());
    if (sim) *sim = f().sim;
    if (lead) *lead = f().lead;
}
int psx_netplay_diag_snapshot(char* buf, size_t capacity, int32_t* a, int32_t* b) {
    if (buf && capacity > 0) std::snprintf(buf, capacity, "fake");
    if (a) *a = 0;
    if (b) *b = 0;
    return 0;
}

}  // extern "C"
