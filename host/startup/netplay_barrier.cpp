// The per-frame admit barrier of a network-play session: the frame waits
// here until the engine admits it, with the window kept alive, the local
// pad sample staged when the engine asks for it, and every stall ended by a
// soft exit with its reason.
#include <cstdio>
#include <cstring>

#include "diagnostics/freeze_heartbeat.h"
#include "diagnostics/starvation_ring.h"
#include "host/frontend/frontend_settings.h"
#include "host/input/pad_input.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/netplay_glue.h"
#include "netplay/netplay_inactive.h"
#include "netplay/psx_lobby_client.h"
#include "netplay/psx_netplay_rb.h"
#include "netplay/start_input_diag.h"
#include "platform/host_time.h"
#include "platform/perf_counter.h"
#include "platform/sdl_compat.h"
#include "runtime/core/scheduler.h"

namespace {

// Pad words are active low: a cleared bit means the button is held, so 0xFFF7 is Start alone.
constexpr uint16_t kStart = 0x0008;
constexpr uint64_t kLogEveryMs = 2000;
constexpr uint32_t kBootMismatchHoldMs = 3000;

// Player one's device, sampled as the frame's pad sampling does, with a
// trace of it offered to the engine.
NetplayPadSample sample_device() {
    // Starts from no button held and centred sticks. The sample is marked valid whatever
    // sample_player_one_pad returns, so a missing device does not keep the engine waiting for
    // input.
    uint16_t word = 0xFFFF;
    uint8_t sticks[4] = {128, 128, 128, 128};
    bool analog = false;
    const bool sampled = sample_player_one_pad(&word, sticks, &analog);
    NetplayPadSample s{};
    s.buttons = word;
    for (int i = 0; i < 4; i++) s.sticks[i] = sticks[i];
    s.analog = analog ? 1 : 0;
    s.valid = 1;
    const PlayerInput& p = pad_input_state().g_players[0];
    // The trace gets -1 as the device unless the sampling succeeded and player one has a gamepad
    // open.
    const int device = sampled && p.gamepad ? int(sdlc_gamepad_joystick_id(p.gamepad)) : -1;
    psx_netplay_pad_trace_dev(int(p.source), device, analog ? 1 : 2, word);
    if (psx_start_bisect_enabled())
        psx_start_bisect_log("cap", psx_netplay_sim_tick(), -1, (word & kStart) == 0, -1, -1, 0,
                             psx_netplay_rb_tip_holding(), psx_netplay_rb_is_resimulating());
    return s;
}

// Headless runs come first and ignore the pad word. A negative word means sample the device; a
// full word of 0xFFFF is still positive as an int, so it counts as a real word with nothing held.
NetplayPadSample local_sample(int pad_word) {
    if (g_settings.window.headless) return netplay_headless_pad_sample();
    if (pad_word < 0) return sample_device();
    const uint16_t word = uint16_t(pad_word);
    return netplay_pad_sample_from_word(word, pad_word_mode(word) == 1);
}

// The window's events while the barrier waits; a close or Escape ends the
// session.
void poll_window_events() {
    // Ending the session leaves the loop at once with later events still queued. netplay_soft_exit
    // comes back only for a session from the lobby, and pass then checks for the lobby request.
    SdlcEvent ev;
    while (sdlc_poll_event(&ev)) {
        if (ev.kind == SDLC_EVENT_QUIT) {
            netplay_soft_exit("sdl_window_close");
            return;
        }
        if (ev.kind == SDLC_EVENT_KEY_DOWN && ev.key == SDLK_ESCAPE) {
            netplay_soft_exit("netplay_barrier_escape");
            return;
        }
        // Lets a pad plugged in or pulled out during a long wait be picked up before the next
        // sample.
        if (ev.kind == SDLC_EVENT_GAMEPAD_ADDED || ev.kind == SDLC_EVENT_GAMEPAD_REMOVED)
            refresh_player_devices();
    }
    if (!psx_start_bisect_no_gc_update_in_admit()) sdlc_update_gamepads();
}

// What the engine says it waits for; an empty stall tag shows as "?".
struct WaitInfo {
    char tag[64] = "";
    uint32_t sim = 0;
    int32_t lead = 0;
    WaitInfo() {
        psx_netplay_admit_wait_info(tag, sizeof tag, &sim, &lead);
        if (tag[0] == 0) std::snprintf(tag, sizeof tag, "?");
    }
};

// The stall line of a reason from netplay_barrier_stall_reason.
void print_stall(const char* reason) {
    // Reads the engine's live wait state, so it has to run before netplay_soft_exit shuts the
    // session down.
    const WaitInfo w;
    const char* what = std::strcmp(reason, "netplay_load_stall") == 0   ? "state barrier"
                       : std::strcmp(reason, "netplay_link_stall") == 0 ? "link stall"
                                                                        : "admit stall";
    std::fprintf(
        stderr, "brantovex: netplay %s timeout sim=%u stall=%s lead=%d \u2014 returning to lobby\n",
        what, w.sim, w.tag, w.lead);
}

void print_waiting(uint64_t elapsed, bool running) {
    const WaitInfo w;
    std::fprintf(stderr, "brantovex: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n",
                 w.sim, w.tag, w.lead, static_cast<unsigned long long>(elapsed),
                 running ? "" : ", linking");
}

// Each of these states keeps the simulation from giving a new picture, so the barrier shows the
// last one again. The FMV case counts only in rollback mode and outside a resimulation.
bool hold_picture() {
    return psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
           (psx_netplay_rb_fmv_media_active() && psx_netplay_rollback_mode() &&
            !psx_netplay_is_resimulating());
}

// One pass of the wait: 1 when the barrier is done (admitted or ended).
struct Wait {
    // Zero means not set: running_start until the session is first seen running, perf_entry while
    // timing is off.
    uint64_t entry = 0, running_start = 0, last_log = 0, perf_entry = 0;
    bool first = true;
};

// The reasons to end are checked before admission is polled, so a session that has run out of time
// is not admitted in the same pass. A return of 0 asks for another pass.
int pass(Wait& w, int pad_word) {
    NetplayGlue& g = g_netplay_glue;
    const uint64_t now = g.clock_ms();
    const bool running = psx_netplay_is_running() != 0;
    psx_netplay_pump();
    // Done once per barrier and not once per pass, so a peer that stays silent during this wait
    // can still time out.
    if (w.first) psx_netplay_touch_peer_liveness();
    w.first = false;
    const bool load = psx_netplay_in_load_barrier() != 0;
    // Only a running session outside the load barrier hands over its liveness timeout. Otherwise 0
    // is passed, and the limits in netplay_barrier_stall_reason still apply.
    const uint32_t timeout =
        running && !load ? uint32_t(psx_netplay_running_liveness_timeout_ms()) : 0;
    // A clock reading of 0 is stored as 1, since 0 would mean that the session has not run yet.
    if (running && w.running_start == 0) w.running_start = now != 0 ? now : 1;

    // At most one reason is chosen, and the order is its priority. The load failure is consumed
    // only if neither a disconnect nor a boot mismatch came first.
    const char* end = nullptr;
    if (psx_netplay_peer_disconnected(timeout)) {
        end = "netplay_peer_disconnect";
    } else if (netplay_boot_mismatch_final(psx_netplay_rb_boot_dig0_mismatch_since_ms(),
                                           uint32_t(now), kBootMismatchHoldMs)) {
        std::fprintf(
            stderr,
            "brantovex: netplay boot digest mismatch held %u ms \u2014 returning to lobby\n",
            kBootMismatchHoldMs);
        end = "netplay_boot_mismatch";
    } else if (psx_netplay_consume_load_apply_failed()) {
        end = "netplay_load_failed";
    } else if ((end = netplay_barrier_stall_reason(now, w.entry, w.running_start, running, load)) !=
               nullptr) {
        print_stall(end);
    } else if (now - w.last_log >= kLogEveryMs) {
        // last_log starts at the barrier's entry, so a wait shorter than 2000 ms prints nothing
        // and a longer one prints at most once in that time.
        w.last_log = now;
        print_waiting(now - (w.running_start != 0 ? w.running_start : w.entry), running);
    }
    if (end != nullptr) {
        // Returns only when the session came from the lobby; otherwise the process exits inside
        // the call.
        netplay_soft_exit(end);
        if (psx_return_to_lobby_requested()) return 1;
    }

    psx_lobby_pump();
    uint32_t tick = 0, local = 0, remote = 0;
    if (psx_netplay_input_desync(&tick, &local, &remote)) {
        if (!g.desync_logged)
            std::fprintf(stderr,
                         "brantovex: netplay INPUT desync tick=%u local=%08x remote=%08x \u2014 "
                         "stalled\n",
                         tick, local, remote);
        // Cleared on entry and on admission, so a desync is reported once per stall and not every
        // 16 ms.
        g.desync_logged = 1;
        psx_host_sleep_ms(16);
        // A desync does not end the session by itself. Each pass stops here before admission until
        // one of the end reasons above applies, such as the admit stall after 20 seconds of
        // running.
        return 0;
    }

    // While the tip is held the pad is captured even if the engine has not asked, unless the
    // bisect switch turns that off.
    if (psx_netplay_needs_local_sample() ||
        (psx_netplay_rb_tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
        NetplayPadSample sample = local_sample(pad_word);
        psx_netplay_normalize_pad(&sample);
        psx_netplay_stage_local(&sample);
    } else if (psx_start_bisect_spin_log() && !g_settings.window.headless) {
        psx_start_bisect_log("spin", psx_netplay_sim_tick(), -1, -1, -1, -1, 0,
                             psx_netplay_rb_tip_holding(), psx_netplay_rb_is_resimulating());
    }

    if (psx_netplay_poll_admit()) {
        g.desync_logged = 0;
        // Adds this barrier's whole wait to the admit time. Its end is also where the guest time
        // of the next frame begins.
        if (w.perf_entry != 0) {
            const uint64_t t = psx_perf_counter();
            g.s_np_admit_ticks += t - w.perf_entry;
            g.s_np_last_admit_end = t;
        }
        return 1;
    }

    // The pause is lifted only around the resume flush, so a freeze there can be noticed while
    // plain waiting does not count as one.
    freeze_heartbeat_set_paused(0);
    psx_netplay_rb_flush_resume();
    freeze_heartbeat_set_paused(1);
    if (!g_settings.window.headless) poll_window_events();
    // The window events just polled may have ended the session, in which case nothing more should
    // be presented or waited for.
    if (psx_return_to_lobby_requested()) return 1;
    if (hold_picture()) netplay_hold_last_present_tick();
    psx_netplay_wait_recv(1);
    starvation_watchdog_heartbeat();
    return 0;
}

}  // namespace

void netplay_barrier_admit(int pad_word) {
    NetplayGlue& g = g_netplay_glue;
    sdlc_pump_events();
    // Quit requests queued before the barrier are dropped, pumped in first so that none arrives
    // late. A close during the wait is handled by poll_window_events.
    sdlc_drop_quit_events();
    Wait w;
    w.entry = w.last_log = g.clock_ms();
    g.desync_logged = 0;
    if (netplay_timing_on()) {
        w.perf_entry = psx_perf_counter();
        // Guest time runs from the end of the last admission to this entry. The first barrier has
        // no earlier admission, so it adds neither a frame nor guest ticks.
        if (g.s_np_last_admit_end != 0 && g.s_np_last_admit_end <= w.perf_entry) {
            g.s_np_timing_frames++;
            g.s_np_guest_ticks += w.perf_entry - g.s_np_last_admit_end;
        }
    }
    freeze_heartbeat_set_paused(1);
    while (pass(w, pad_word) == 0) {
    }
    freeze_heartbeat_set_paused(0);
}
