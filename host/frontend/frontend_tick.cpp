// The frontend tick: the host's half of every guest vertical blank. It runs
// inside the guest's timeline, so everything here (events, the pacer wait,
// the present) stretches the guest frame in host time; one present at most
// per tick.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/latency_ring.h"
#include "host/audio/audio_output.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_diag.h"
#include "host/frontend/frontend_events.h"
#include "host/frontend/frontend_services.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/input/pad_input.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/sw_present.h"
#include "host/frontend/window_modes.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/netplay_frame.h"
#include "netplay/netplay_inactive.h"
#include "netplay/psx_netplay_rb.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_autocapture.h"
#include "platform/perf_counter.h"
#include "platform/sdl_compat.h"
#include "runtime/core/bus.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "render/gl/gl_interpolation.h"
#include "state/rewind.h"
#include "state/selfcheck.h"

// The runtime half of the shutdown belongs to the program entry; a window
// closed before the entry provides it still ends the process cleanly.
extern "C" __attribute__((weak)) int shutdown_runtime(void);

namespace {

// While the OpenGL renderer blends frames it waits for each present itself.
bool blending_paces() {
    return g_settings.present.frame_interpolation && gr_backend() == 1 &&
           gl_renderer_interpolation_owns_cadence();
}

int s_fps_telemetry_enabled = -1;
char s_fps_base_title[200];
uint64_t s_fps_last_time, s_fps_last_frame;

bool env_switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

void fps_readout() {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = env_switch_on("PSX_FPS_TELEMETRY");
    if (!s_fps_telemetry_enabled) return;
    const uint64_t now = psx_perf_counter();
    if (s_fps_last_time == 0) {
        s_fps_last_time = now;
        s_fps_last_frame = s_frame_count;
        if (frontend_window() && !s_fps_base_title[0])
            std::snprintf(s_fps_base_title, sizeof s_fps_base_title, "%s",
                          sdlc_window_title(frontend_window()));
        return;
    }
    const uint64_t f = psx_perf_frequency();
    if (f == 0 || now - s_fps_last_time < f) return;
    const double secs = double(now - s_fps_last_time) / double(f);
    const double fps = double(s_frame_count - s_fps_last_frame) / secs;
    const double speed = fps / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    // Display fps exists only with the OpenGL renderer's blending.
    double display = 0.0;
    if (g_settings.present.frame_interpolation && gr_backend() == 1)
        display =
            g_settings.present.frame_interpolation_fps >= 1
                ? double(g_settings.present.frame_interpolation_fps)
                : (g_settings.present.host_refresh_hz > 0.0 ? g_settings.present.host_refresh_hz
                                                            : 0.0);
    if (!g_settings.window.headless && frontend_window()) {
        char title[256];
        if (display > 0.0)
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                          s_fps_base_title, fps, speed, display);
        else
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title, fps,
                          speed);
        sdlc_set_window_title(frontend_window(), title);
    }
    if (!g_settings.window.headless) {
        char status[96];
        if (display > 0.0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", fps,
                          speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", fps, speed);
        host_osd_set_status(status);
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, speed,
                 static_cast<unsigned long long>(s_frame_count));
    char timing[192];
    if (psx_netplay_active() && netplay_timing_report(timing, sizeof timing))
        std::fprintf(stderr, "%s\n", timing);
    std::fflush(stderr);
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
}

// For tests and scripted runs: BRANTOVEX_TEST_STOP_FRAMES=N ends the program
// cleanly, as a closed window does, after N guest frames.
uint64_t test_stop_frames() {
    static const uint64_t n = [] {
        const char* v = std::getenv("BRANTOVEX_TEST_STOP_FRAMES");
        return v ? std::strtoull(v, nullptr, 10) : 0ull;
    }();
    return n;
}

// The self-check's masher comes first; otherwise a windowed run samples
// player 1's pad and a headless one holds both pads released.
void sample_pads() {
    uint16_t mashed = 0xFFFF;
    if (psx_selfcheck_mash_override(&mashed)) {
        apply_input_override_to_sio(mashed);
    } else if (g_settings.window.headless) {
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
    } else {
        sample_pad_into_sio();
    }
}

int s_fmv_skip_hold, s_fmv_skip_last_mdec;

// The automatic movie skip: while the MDEC decodes (with XA audio, or
// without it when the game says its movies are silent) the movie is cut
// short, through the game's own movie-length table when it names one, else
// by pressing START. A short hold-over bridges the decoder's pauses.
// Returns 1 when the skip acted this tick.
int fmv_auto_skip_step() {
    const int count = int(mdec_get_decode_count());
    const bool decoding = count != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = count;
    const bool xa = cdrom_xa_stream_active() != 0;
    const BrantovexV4::RuntimeSettings::Fmv& f = g_settings.fmv;
    bool skip = false;
    if (decoding && xa) {
        s_fmv_skip_hold = 4;
        skip = true;
    } else if (decoding) {
        if (f.skip_no_xa) {
            s_fmv_skip_hold = int(f.skip_no_xa_hold);
            skip = s_fmv_skip_hold > 0;
        } else if (s_fmv_skip_hold > 0) {
            s_fmv_skip_hold--;
        }
    } else if (s_fmv_skip_hold > 0) {
        s_fmv_skip_hold--;
        skip = s_fmv_skip_hold > 0 && (xa || f.skip_no_xa);
    }
    if (!skip) return 0;
    if (f.skip_total_table != 0) {
        const uint32_t id = psx_read_byte(f.skip_movie_id);
        psx_host_write_half(f.skip_total_table + id * 2, f.skip_end_total & 0xFFFFu);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);
    }
    return 1;
}

// Cards go to disk once the guest's writes stop; a card that could not be
// created or saved is told to the player on screen.
void card_write_back_tick() {
    memcard_frame_tick();
    static uint32_t shown = 0;
    uint32_t seq = 0;
    const char* text = memcard_problem(&seq, nullptr);
    if (seq == shown) return;
    shown = seq;
    if (text[0]) host_osd_push(text, 8000);
}

// What the exit step needs of the body: the turbo flag of step 17 (0 when
// the tick returned earlier) and whether it reached the present step.
struct TickExit {
    int turbo = 0;
    int reached = 0;
};

void sdl_vblank_present_body(TickExit& out) {
    psx_scheduler_top_level_resume_clear();
    s_frame_count++;
    const uint64_t frame = s_frame_count;
    if (test_stop_frames() != 0 && frame >= test_stop_frames()) frontend_quit("test_stop_frames");
    psx_rewind_note_frame();
    card_write_back_tick();

    frame_report_tick(frame);
    runtime_perf_tick_begin();
    runtime_perf_diag_tick();
    fps_readout();
    stack_probe_tick(frame);
    if (!g_settings.window.headless && frontend_window()) {
        frontend_handle_events();
        frontend_poll_pad_hotkeys();
        psx_rewind_present_tick(uint32_t(sdlc_ticks()));
        frontend_run_modal_overlays();
    }

    // A self-check replay feeds the recorded pads itself.
    if (!psx_selfcheck_replay_input()) sample_pads();
    psx_selfcheck_finish_frame(g_settings.input.offline_pad_count > 2 && !sio_get_multitap());
    if (!g_settings.window.headless) update_controller_rumble();

    latency_ring_frame_begin();
    if (!psx_netplay_active() && !psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();
    const int started = fntrace_is_game_started();
    const int load = started && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
    const int boot_turbo = psx_bios_hle_boot_turbo_active();
    const int turbo = load_acceleration_step(load) || boot_turbo;
    load_transition_note(uint32_t(frame), load_acceleration_run(), cdrom_data_read_active(), load,
                         turbo);
    out.turbo = turbo;
    const int fmv_skip =
        g_settings.fmv.auto_skip_fmv && !psx_netplay_active() && !psx_selfcheck_resim_active()
            ? fmv_auto_skip_step()
            : 0;
    // The audio gate, mute hold-over and fades live outside the snapshot; held
    // still through a self-check window, the recording and every replay see
    // the same gate. The SPU still mixes through the pump after the blank.
    if (!psx_netplay_active() && !psx_selfcheck_resim_active()) sdl_audio_update(fmv_skip, turbo);
    present_cadence_set_presentation_fast_forward(turbo || fmv_skip);
    mod_frame_hooks_run();
    // New guest code may be worth a capture; the provider then takes in
    // what a compile produced.
    const uint64_t capture_from = runtime_perf_stamp();
    overlay_autocapture_tick();
    runtime_perf_add_autocapture(capture_from);
    const uint64_t poll_from = runtime_perf_stamp();
    if (const CodeProvider* provider = code_provider_active(); provider && provider->poll)
        provider->poll();
    runtime_perf_add_provider_poll(poll_from);

    adaptive_view_update(frontend_window());
    // Widescreen is released while the BIOS boots and engages with the game.
    if (g_settings.ws.engaged) {
        refresh_widescreen_projection();
    } else if (started) {
        g_settings.ws.engaged = 1;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
    }

    if (g_settings.window.headless || !frontend_window()) return;
    refresh_host_display_cadence(0, 0);

    int paced = 0;
    if (present_cadence_fast_paths(turbo, fmv_skip, &paced)) return;
    if (!paced && blending_paces()) {
        latency_ring_mark(1);
    } else if (!paced) {
        const uint64_t t0 = runtime_perf_enabled() ? psx_perf_counter() : 0;
        present_cadence_pace_frame();
        if (t0) runtime_perf_add_pacer(psx_perf_counter() - t0);
    }
    if (g_settings.input.low_latency_input && !psx_selfcheck_input_locked()) {
        // Read the pads again as late as possible before the picture goes out.
        sdlc_update_gamepads();
        sdlc_pump_events();
        sample_pads();
        latency_ring_restamp_input();
    }

    if (gpu_depth24_present_hold_tick()) return;
    out.reached = 1;
    sw_present_frame();
}

}  // namespace

extern "C" {

void frontend_quit(const char* origin) {
    psx_crash_trace_set_exit_origin(origin);
    int status = 0;
    if (shutdown_runtime)
        status = shutdown_runtime();
    else
        frontend_window_close();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

void fps_readout_toggle(void) {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = env_switch_on("PSX_FPS_TELEMETRY");
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
    s_fps_last_time = s_fps_last_frame = 0;
    if (!s_fps_telemetry_enabled) {
        if (frontend_window() && s_fps_base_title[0])
            sdlc_set_window_title(frontend_window(), s_fps_base_title);
        host_osd_set_status(nullptr);
    }
    s_fps_base_title[0] = 0;
    host_osd_push(s_fps_telemetry_enabled ? "FPS readout on" : "FPS readout off", 1500);
}

void frontend_register_vblank(void) { gpu_set_vblank_callback(sdl_vblank_present); }

void frontend_reset_run_statics(void) {
    s_fps_last_time = s_fps_last_frame = 0;
    s_fmv_skip_hold = s_fmv_skip_last_mdec = 0;
    present_cadence_reset();
    sw_present_reset_run();
}

void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    TickExit exit_step;
    sdl_vblank_present_body(exit_step);
    if (psx_netplay_active() && !psx_return_to_lobby_requested()) {
        netplay_barrier_admit(sio_get_pad_buttons_slot(0));
        psx_netplay_rb_flush_resume();
    }
    runtime_perf_note_exit();
    post_load_probe_on_vblank(exit_step.turbo, exit_step.reached);
    // A pending self-check reload happens between two frames.
    psx_selfcheck_flush_load();
}

void fps_readout_restart(void) { s_fps_last_time = s_fps_last_frame = 0; }

}  // extern "C"
