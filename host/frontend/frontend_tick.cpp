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
#include "host/frontend/frontend_settings.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/sw_present.h"
#include "host/frontend/window_modes.h"
#include "host/input/pad_input.h"
#include "netplay/netplay_inactive.h"
#include "platform/perf_counter.h"
#include "platform/sdl_compat.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timers.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/gpu/gpu.h"
#include "state/rewind.h"

// The runtime half of the shutdown belongs to the program entry; a window
// closed before the entry provides it still ends the process cleanly.
extern "C" __attribute__((weak)) int shutdown_runtime(void);
// The CD-ROM's load queries are not built yet; until they are the answer is
// "no load".
extern "C" __attribute__((weak)) int cdrom_load_in_progress(void);
extern "C" __attribute__((weak)) int cdrom_savestate_cd_wait_active(void);

namespace {

int s_fps_telemetry_enabled = -1;
char s_fps_base_title[200];
uint64_t s_fps_last_time, s_fps_last_frame;

bool env_switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

[[noreturn]] void quit_from_tick(const char* origin) {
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

// Drains the host event queue. Quit ends the process; a moved or resized
// window may sit on another panel, so the next probe ignores its rate limit.
void drain_events() {
    bool window_changed = false;
    for (;;) {
        const int kind = sdlc_poll_event();
        if (kind == SDLC_EVENT_NONE) break;
        if (kind == SDLC_EVENT_QUIT) quit_from_tick("sdl_window_close");
        if (kind == SDLC_EVENT_WINDOW_CHANGED) window_changed = true;
    }
    if (window_changed && frontend_window()) refresh_host_display_cadence(0, 1);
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
    // Display fps exists only with the OpenGL renderer's interpolation,
    // which this build does not have.
    if (!g_headless && frontend_window()) {
        char title[256];
        std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title, fps,
                      speed);
        sdlc_set_window_title(frontend_window(), title);
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, speed,
                 static_cast<unsigned long long>(s_frame_count));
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

// A windowed run samples player 1's pad; a headless one holds both pads
// released.
void sample_pads() {
    if (g_headless) {
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
    } else {
        sample_pad_into_sio();
    }
}

void vblank_body() {
    psx_scheduler_top_level_resume_clear();
    s_frame_count++;
    if (test_stop_frames() != 0 && s_frame_count >= test_stop_frames())
        quit_from_tick("test_stop_frames");
    psx_rewind_note_frame();

    fps_readout();
    if (!g_headless && frontend_window()) drain_events();

    sample_pads();
    if (!g_headless) update_controller_rumble();

    latency_ring_frame_begin();
    const int started = fntrace_is_game_started();
    const int load =
        started && ((cdrom_load_in_progress && cdrom_load_in_progress()) ||
                    (cdrom_savestate_cd_wait_active && cdrom_savestate_cd_wait_active()));
    const int boot_turbo = psx_bios_hle_boot_turbo_active();
    const int turbo = load_acceleration_step(load) || boot_turbo;
    // The automatic movie skip is not part of this build yet.
    const int fmv_skip = 0;
    if (!psx_netplay_active()) sdl_audio_update(fmv_skip, turbo);
    present_cadence_set_presentation_fast_forward(turbo || fmv_skip);

    adaptive_view_update(frontend_window());
    // Widescreen is released while the BIOS boots and engages with the game.
    if (g_ws_engaged) {
        refresh_widescreen_projection();
    } else if (started) {
        g_ws_engaged = 1;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
    }

    if (g_headless || !frontend_window()) return;
    refresh_host_display_cadence(0, 0);
    psx_rewind_present_tick(uint32_t(sdlc_ticks()));

    int paced = 0;
    if (present_cadence_fast_paths(turbo, fmv_skip, &paced)) return;
    if (!paced) present_cadence_pace_frame();
    if (g_low_latency_input) {
        // Read the pads again as late as possible before the picture goes out.
        sdlc_update_gamepads();
        sdlc_pump_events();
        sample_pads();
        latency_ring_restamp_input();
    }

    if (gpu_depth24_present_hold_tick()) return;
    sw_present_frame();
}

}  // namespace

extern "C" {

void frontend_register_vblank(void) { gpu_set_vblank_callback(sdl_vblank_present); }

void frontend_reset_run_statics(void) {
    s_fps_last_time = s_fps_last_frame = 0;
    present_cadence_reset();
    sw_present_reset_run();
}

void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    vblank_body();
}

}  // extern "C"
