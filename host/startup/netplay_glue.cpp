/*
 * Ties the network-play engine to the rest of the host: it checks the disc, starts a session,
 * measures its timing, repeats the last picture during holds and ends the session with a reason.
 * The game configuration has to be forwarded first, because the disc check compares against what
 * it stores in g_netplay_glue. A start then runs from the disc check through the engine's start to
 * the first admit barrier, and only an admitted session turns vsync and idle skipping off.
 * Failures and endings pass through netplay_soft_exit, which returns to the lobby or ends the
 * process.
 */
#include "host/startup/netplay_glue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_config.h"
#include "diagnostics/crash_trace.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/sw_present.h"
#include "host/frontend/window_modes.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/disc_choice.h"
#include "host/startup/launcher_callbacks.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup.h"
#include "host/startup/startup_state.h"
#include "netplay/netplay_exit_reason.h"
#include "netplay/netplay_inactive.h"
#include "netplay/psx_lobby_client.h"
#include "netplay/psx_netplay_rb.h"
#include "platform/host_time.h"
#include "platform/perf_counter.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/widescreen.h"
#include "runtime/core/cycles.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/scheduler.h"
#include "runtime/gpu/gpu_backend.h"

namespace fs = std::filesystem;

// One instance shared by the launcher read-back, the barrier and the functions here. It carries
// the lobby flag, the timing counters and the exit text between them.
NetplayGlue g_netplay_glue;

// Replaces the expectations and the fingerprint map as a whole, so nothing from an earlier
// configuration remains.
void netplay_glue_forward_game_config(const BrantovexV4::GameConfig& config) {
    NetplayGlue& g = g_netplay_glue;
    g.disc_expect = BrantovexV4::NetplayDiscExpect{};
    g.disc_expect.require_cue = config.require_cue;
    g.disc_expect.required_tracks = config.required_tracks;
    g.disc_expect.has_required_leadout = config.has_required_leadout;
    g.disc_expect.required_leadout_lba = config.required_leadout_lba;
    g.disc_expect.required_disc_fp = config.required_disc_fp;
    // The single fingerprint wins; the first of the list stands in only when it is empty.
    if (g.disc_expect.required_disc_fp.empty() && !config.required_disc_fps.empty())
        g.disc_expect.required_disc_fp = config.required_disc_fps.front();
    g.g_disc_netplay_fps.clear();
    // Discs and fingerprints are paired by position up to the shorter list. With three discs and
    // two fingerprints the third disc gets no entry and keeps the general expectation.
    for (size_t i = 0; i < config.discs.size() && i < config.required_disc_fps.size(); i++)
        g.g_disc_netplay_fps[disc_key(config.discs[i])] = config.required_disc_fps[i];
    g_netplay_local_viewport = config.local_viewport == "vertical_split" ? 1 : 0;
    g_netplay_local_viewport_projection = config.local_viewport_renderer == "projection" ? 1 : 0;
    const std::string& a = config.local_viewport_aspect;
    // Unknown or empty text gives 0, which apply_netplay_local_viewport_aspect treats as no split
    // view.
    g.g_netplay_local_viewport_aspect = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "adaptive" ? 3 : 0;
}

BrantovexV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& path) {
    // Works on a copy, so the fingerprint of one disc does not leak into the shared expectation.
    BrantovexV4::NetplayDiscExpect expect = g_netplay_glue.disc_expect;
    const auto& fps = g_netplay_glue.g_disc_netplay_fps;
    if (!fps.empty()) {
        auto it = fps.find(disc_key(path));
        if (it != fps.end()) expect.required_disc_fp = it->second;
    }
    return expect;
}

// A since of 0 means no mismatch is pending. The unsigned subtraction survives the 32-bit clock
// wrapping: from 0xFFFFFF00 to 0x00000B00 is 0xC00, or 3072 ms, which is past a hold of 3000.
int netplay_boot_mismatch_final(uint32_t since, uint32_t now, uint32_t hold) {
    return since != 0 && uint32_t(now - since) >= hold ? 1 : 0;
}

// Rounds to the nearest millisecond and keeps the result between 8 and 33: 16.68 becomes 17, and
// 40 becomes 33.
uint32_t netplay_hold_period_ms(double frame_period_ms) {
    const int ms = int(frame_period_ms + 0.5);
    return uint32_t(std::clamp(ms, 8, 33));
}

// A disconnect while a boot mismatch is pending is reported as the mismatch, the likelier cause.
// Every other reason, null included, passes through unchanged.
const char* netplay_soft_exit_reason(const char* reason, uint32_t boot_mismatch_since_ms) {
    if (reason != nullptr && std::strcmp(reason, "netplay_peer_disconnect") == 0 &&
        boot_mismatch_since_ms != 0)
        return "netplay_boot_mismatch";
    return reason;
}

// The load and link limits count 90 seconds from the barrier's entry, the admit limit 20 seconds
// from the first running pass. With running_start at 5000 the admit stall is due at 25000, however
// long linking took before. Null means keep waiting.
const char* netplay_barrier_stall_reason(uint64_t now, uint64_t entry, uint64_t running_start,
                                         bool running, bool in_load_barrier) {
    constexpr uint64_t kLinkMs = 90000, kAdmitMs = 20000;
    if (in_load_barrier && now - entry >= kLinkMs) return "netplay_load_stall";
    if (!running && now - entry >= kLinkMs) return "netplay_link_stall";
    if (running && running_start != 0 && now - running_start >= kAdmitMs)
        return "netplay_admit_stall";
    return nullptr;
}

// The buttons are active low. In analog mode the D-pad also pushes the left stick fully: 0xFFDF,
// Right held, gives 255 on the first axis and 128 on the second. Right wins over Left and Down
// over Up when both are held, and the other two axes stay centred.
NetplayPadSample netplay_pad_sample_from_word(uint16_t word, bool analog) {
    constexpr uint16_t kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080;
    const auto held = [word](uint16_t bit) { return (word & bit) == 0; };
    NetplayPadSample sample{};
    sample.buttons = word;
    for (uint8_t& b : sample.sticks) b = 128;
    if (analog) {
        sample.sticks[0] = held(kRight) ? 255 : held(kLeft) ? 0 : 128;
        sample.sticks[1] = held(kDown) ? 255 : held(kUp) ? 0 : 128;
        sample.analog = 1;
    }
    sample.valid = 1;
    return sample;
}

NetplayPadSample netplay_headless_pad_sample(void) {
    return netplay_pad_sample_from_word(0xFFFF, true);
}

// No system error is known here, and this build has no netplay library.
const char* netplay_start_failure(int rc, const PsxNetplayConfig& config) {
    // The buffer is static so that the returned text outlives the call, as netplay_start_attempt
    // needs when it keeps the pointer for the exit reason. The next call overwrites it.
    static char text[192];
    netplay_start_failure_text(rc, 0, config.bind, config.peer, -1, 0, "", text, sizeof text);
    return text;
}

bool netplay_timing_on(void) {
    NetplayGlue& g = g_netplay_glue;
    // A negative value means the environment has not been read. Unset, empty or starting with 0
    // turns timing off; any other text turns it on.
    if (g.s_np_timing_enabled < 0) {
        const char* v = std::getenv("PSX_NETPLAY_TIMING");
        g.s_np_timing_enabled = v != nullptr && v[0] != 0 && v[0] != '0' ? 1 : 0;
    }
    return g.s_np_timing_enabled == 1;
}

void netplay_note_present(void) {
    NetplayGlue& g = g_netplay_glue;
    if (!psx_netplay_active() || !netplay_timing_on()) return;
    const uint64_t now = g.clock_ms();
    // The first present has nothing to measure against, and a clock that went back gives no gap.
    // After 128 gaps further ones are dropped until the report empties the list, but the last time
    // still moves on.
    if (g.s_present_last_ms != 0 && g.s_present_last_ms <= now && g.s_present_gaps_n < 128)
        g.s_present_gaps_ms[g.s_present_gaps_n++] = uint32_t(now - g.s_present_last_ms);
    g.s_present_last_ms = now != 0 ? now : 1;
}

bool netplay_timing_report(char* buf, size_t size) {
    NetplayGlue& g = g_netplay_glue;
    if (!netplay_timing_on() || size == 0) return false;
    const uint32_t n = g.s_present_gaps_n;
    // Sorting in place destroys the order of arrival, which is harmless because the samples are
    // discarded below.
    std::sort(g.s_present_gaps_ms, g.s_present_gaps_ms + n);
    // The index stays below n: 100 samples use index 95, 128 use 121, and a single sample uses 0.
    const uint32_t p95 = n != 0 ? g.s_present_gaps_ms[n * 95 / 100] : 0;
    const uint32_t max = n != 0 ? g.s_present_gaps_ms[n - 1] : 0;
    const uint64_t freq = psx_perf_frequency();
    // Counting at least one frame keeps the divisions below from dividing by zero.
    const double frames = g.s_np_timing_frames != 0 ? double(g.s_np_timing_frames) : 1.0;
    // Milliseconds per counter tick, spread over the frames. At 10,000,000 ticks a second and 50
    // frames, 5,000,000 guest ticks come out as 10 ms per frame.
    const double per_frame_ms = freq != 0 ? 1000.0 / double(freq) / frames : 0.0;
    const uint32_t replayed = psx_netplay_rb_take_replay_ticks();
    std::snprintf(buf, size,
                  "[NETPLAY] present p95=%ums max=%ums (n=%u) | guest %.2fms admit %.2fms per "
                  "frame | replay %.1f%%",
                  p95, max, n, double(g.s_np_guest_ticks) * per_frame_ms,
                  double(g.s_np_admit_ticks) * per_frame_ms,
                  100.0 * double(replayed) / (frames + double(replayed)));
    g.s_present_gaps_n = 0;
    // The times of the last present and the last admission are left alone, so the first gap of the
    // next period is still measured.
    g.s_np_timing_frames = g.s_np_guest_ticks = g.s_np_admit_ticks = 0;
    return true;
}

void netplay_hold_last_present_tick(void) {
    NetplayGlue& g = g_netplay_glue;
    // Without a known frame period 59.94 Hz is assumed, which gives a hold period of 17 ms.
    const uint32_t period = netplay_hold_period_ms(g_settings.present.frame_period_ms > 0
                                                       ? g_settings.present.frame_period_ms
                                                       : 1000.0 / 59.94);
    const uint64_t now = g.clock_ms();
    const bool gl = gr_backend() == 1 && gl_renderer_active();
    // A held picture must not be blended with the frames around it.
    if (gl) gl_renderer_set_interpolation_suspended(1);
    // The barrier calls this on every pass, far more often than a frame lasts, so early calls stop
    // here. Interpolation is suspended before this test and stays so even when nothing is
    // presented.
    if (g.s_hold_last_ms != 0 && g.s_hold_last_ms <= now && now - g.s_hold_last_ms < period) return;
    // A failed present leaves the hold time unchanged, so the next pass tries again at once.
    if (!(gl ? gl_renderer_present_hold_last() : sw_present_hold_last())) return;
    netplay_note_present();
    g.s_hold_last_ms = now;
}

void apply_netplay_local_viewport_aspect(bool netplay) {
    const int aspect = g_netplay_glue.g_netplay_local_viewport_aspect;
    // Also the way to switch the split view off, when called for a run without network play.
    if (!netplay || !g_netplay_local_viewport || aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
    // The adaptive view is off while the fixed aspect is applied. Choice 3 starts from 16:9 and
    // then turns it back on with 21:9 as its limit.
    g_settings.ws.adaptive_view = 0;
    display_aspect_apply(aspect == 2 ? 21 : 16, 9);
    if (aspect == 3) {
        g_settings.ws.adaptive_max_num = 21;
        g_settings.ws.adaptive_max_den = 9;
        g_settings.ws.adaptive_view = 1;
    }
}

// Returns only for a session from the lobby; otherwise the runtime is shut down and the process
// exits with 0. Code after a call therefore serves the lobby case alone.
void netplay_soft_exit(const char* reason) {
    NetplayGlue& g = g_netplay_glue;
    // The mismatch time is read before psx_netplay_shutdown, while the session it belongs to still
    // exists.
    reason = netplay_soft_exit_reason(reason, psx_netplay_rb_boot_dig0_mismatch_since_ms());
    g.g_netplay_exit_reason_text = netplay_exit_reason_text(reason);
    psx_crash_trace_set_exit_origin(reason);
    if (g.g_netplay_vsync_forced_off) {
        // The flag changes before the cadence is applied, as in netplay_enter_session, so the
        // cadence is worked out with the new value.
        g.g_netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    if (g.g_netplay_from_lobby) {
        std::printf("brantovex: netplay ended (%s) \u2014 returning to lobby\n",
                    reason != nullptr ? reason : "");
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    if (g.g_netplay_exit_reason_text != nullptr)
        std::fprintf(stderr, "brantovex: %s\n", g.g_netplay_exit_reason_text);
    shutdown_runtime();
    std::exit(0);
}

// With OpenGL the scale is left alone and only reported. Otherwise the simulation is brought down
// to 1x.
void netplay_choose_renderer(bool opengl) {
    if (opengl) {
        if (g_settings.video.scale >= 2)
            std::printf("brantovex: netplay GL present supersampling %dx (SW authority stays 1x)\n",
                        g_settings.video.scale);
        return;
    }
    if (g_settings.video.scale >= 2)
        std::printf(
            "brantovex: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
            g_settings.video.scale);
    gr_set_scale(1);
    // Takes the scale back from the renderer, so the setting matches what it really runs at.
    g_settings.video.scale = gr_scale();
}

namespace {

// The disc fingerprint network play would run with, or -1 after the refusal.
int verify_disc(const BrantovexV4::StartupState& state, const fs::path& mount_path,
                const BrantovexV4::DiscIdentity* mounted) {
    // With no disc to mount, a fingerprint already established for this session is enough; without
    // one the start is refused.
    if (mount_path.empty()) {
        if (g_session_disc_fp.empty()) {
            std::fprintf(stderr,
                         "brantovex: netplay refused \u2014 no verified disc TOC fingerprint "
                         "(mount the supported .cue dump)\n");
            return -1;
        }
        psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
        return 0;
    }
    const BrantovexV4::NetplayDiscExpect expect = netplay_expect_for_disc(mount_path);
    // The verdict and the fingerprint come from the track layout alone, so
    // the identity start-up found (with its own expected serial) serves.
    BrantovexV4::DiscIdentity id;
    if (mounted != nullptr) {
        // A copy again, so applying the network-play rules does not alter the identity start-up
        // goes on using.
        id = *mounted;
        BrantovexV4::apply_netplay_disc_expect(id, expect);
    } else {
        id = BrantovexV4::identify_disc(mount_path,
                                        expected_serial_for_disc(mount_path, state.serial), 0,
                                        false, false, &expect);
    }
    // The lobby gets the fingerprint before the verdict, so it is set even when the disc is then
    // refused.
    psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    if (id.toc_fingerprint.empty() || !id.netplay_ok) {
        // The policy's own reason is preferred, then the identification error, and a general
        // sentence when both are empty.
        const std::string& why = !id.netplay_reason.empty() ? id.netplay_reason : id.error;
        std::fprintf(stderr,
                     "brantovex: netplay refused \u2014 disc mount not valid for online (%s)\n",
                     why.empty() ? "TOC fingerprint missing or policy failed" : why.c_str());
        return -1;
    }
    return 0;
}

// A started session: the split view, the tick-0 admission, then lockstep
// with driver vsync and idle skipping off.
void netplay_enter_session(const PsxNetplayConfig& np) {
    apply_netplay_local_viewport_aspect(true);
    std::printf(
        "brantovex: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s "
        "peer=%s session=%u\n",
        psx_netplay_transport_name(), np.slot, np.input_player, np.delay, np.force_turn, np.bind,
        np.transport == 1 ? "(ice)" : np.peer, np.session_id);
    std::printf("brantovex: netplay waiting for peer START + tick-0 admit\u2026\n");
    std::fflush(stdout);
    // There is no frame yet and so no pad word; -1 makes the barrier sample the device itself.
    netplay_barrier_admit(-1);
    // The barrier also returns when the session ended while waiting. Stopping here keeps vsync and
    // idle skipping as they were for the lobby.
    if (psx_return_to_lobby_requested()) return;
    g_netplay_glue.g_netplay_vsync_forced_off = 1;
    apply_present_cadence();
    psx_idle_skip_set_enabled(0);
    std::printf("brantovex: netplay \u2014 idle_skip forced off\n");
    std::printf("brantovex: netplay lockstep armed (sim_tick=%u, vsync off)\n",
                psx_netplay_sim_tick());
    // A session after the first of this process is a rematch: say where the
    // guest stands as it enters again.
    if (++g_netplay_glue.s_sessions_entered > 1) {
        char stall[64];
        uint32_t sim = 0;
        int32_t lead = 0;
        psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
        std::printf(
            "brantovex: rematch enter-guest sim=%u stall=%s lead=%d device_svc=%d call_unit=%d "
            "cyc=%llu\n",
            sim, stall, int(lead), int(psx_in_device_service), int(g_call_unit_depth),
            static_cast<unsigned long long>(psx_cycle_count));
    }
}

}  // namespace

// Returns 1 when the disc or bind is refused or a start outside the lobby fails. It returns 0 once
// a session was entered, and also after a failed lobby start, which has already asked to return to
// the lobby.
int netplay_start_attempt(BrantovexV4::StartupState& state, const fs::path& mount_path,
                          const BrantovexV4::DiscIdentity* mounted) {
    PsxNetplayConfig& np = state.netplay;
    if (verify_disc(state, mount_path, mounted) != 0) return 1;
    if (np.bind[0] == 0) {
        std::fprintf(
            stderr,
            "brantovex: netplay refused \u2014 empty bind (bind='%s' peer='%s' session=%u)\n",
            np.bind, np.peer, np.session_id);
        return 1;
    }
    // One local player is set whatever the configuration held, and the change stays in
    // state.netplay.
    np.input_player = 0;
    np.slots = 1;
    const int code = psx_netplay_start(&np);
    if (code >= 0) {
        netplay_enter_session(np);
        return 0;
    }
    const char* sentence = netplay_start_failure(code, np);
    const char* system_text = "";  // the start attempt reports no system error
    std::fprintf(stderr,
                 "brantovex: netplay start failed (%d) \u2014 %s%s%s%s (slot=%d bind=%s peer=%s)\n",
                 code, sentence, system_text[0] ? " [system: " : "", system_text,
                 system_text[0] ? "]" : "", np.slot, np.bind, np.peer);
    if (!g_netplay_glue.g_netplay_from_lobby) return 1;
    netplay_soft_exit("netplay_start_failed");
    // Has to come after netplay_soft_exit, which sets a text from the general reason; this puts
    // the specific sentence in its place.
    g_netplay_glue.g_netplay_exit_reason_text = sentence;
    return 0;
}
