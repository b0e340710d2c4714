// Present cadence and fast forward. The guest period follows the video
// standard; the pacer runs at the panel's own period only when the panel is
// within 2 % of the guest rate, which is also exactly when driver vsync may
// own the cadence.
#include "host/frontend/present_cadence.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/latency_ring.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/settings/runtime_settings_record.h"
#include "platform/sdl_compat.h"
#include "host/frontend/sw_present.h"
#include "render/gl/frame_pacing.h"
#include "render/gl/gl_interpolation.h"
#include "render/widescreen/ws_debug.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/gpu_backend.h"

extern "C" {
// State of the frame pacer, handed to the wait function by address. Normal and divided waits share
// it, so a change of speed carries on from the same state.
uint64_t s_frame_pacer;
// Nonzero keeps driver vsync from owning the cadence, whatever the settings and the panel say.
int g_present_vsync_disabled;
// Fast forward locked on by the toggle. It is combined with the held key, so releasing the key
// does not end a locked fast forward.
int g_manual_turbo_latched;
}

namespace {

// This is 1000 / 59.94, so guest_rate gives back the 59.94 Hz named in the log.
constexpr double kNtscPeriodMs = 16.683350016683352;
constexpr double kPalPeriodMs = 20.0;

uint32_t s_video_timing_generation_seen;
// Display whose rate was taken last; -2 means none yet.
int s_host_refresh_display_idx = -2;
uint64_t s_host_refresh_last_probe_ms;

// Once read it is -1 for unlimited speed or a factor from 2 to 16.
int s_ff_multiplier = -2;  // -2 not read yet
int s_turbo_held;
int s_turbo_was_down;
// The three skip counters run round separately, one for each reason to leave out presents. A frame
// is let through when its counter returns to 0.
int s_turbo_skip;
int s_turbo_present_skip;
int s_fmv_skip_present_skip;
uint64_t s_turbo_loads_frames;
int s_presentation_fast_forward;
// Consecutive frames with load activity, and the frames for which acceleration still holds after
// it. Only load_acceleration_step and the reset change them.
int s_load_run;
int s_release_run;

// Replaceable through present_cadence_set_pacer; both kinds of wait go through this pointer.
void (*s_pacer_wait)(uint64_t*, double) = frame_pacer_wait;

PresentRingEntry s_pres_ring[PRESENT_RING_SIZE];
// Entries ever written, not entries held. The next one goes to this number modulo the ring size.
uint64_t s_pres_ring_total;

void show_message(const char* text, int ms) { host_osd_push(text, ms); }

double guest_rate() {
    return g_settings.present.guest_frame_period_ms > 0.0
               ? 1000.0 / g_settings.present.guest_frame_period_ms
               : 0.0;
}

// Falls back to the guest's own period. The zero rate also makes the vsync check fail, so the
// wall-clock pacer takes over once the cadence is applied.
void host_refresh_unknown(int display) {
    s_host_refresh_display_idx = display;
    g_settings.present.host_refresh_hz = 0.0;
    g_settings.present.frame_period_ms = g_settings.present.guest_frame_period_ms;
    std::printf("brantovex: host refresh unknown; keeping %.2f Hz pacing\n",
                g_settings.present.frame_period_ms > 0.0
                    ? 1000.0 / g_settings.present.frame_period_ms
                    : 0.0);
    apply_present_cadence();
}

// The pacer wait of a faster cadence; counts as this tick's pacing.
void pace_divided(int divisor) {
    // The callers make sure that the period is positive and the divisor at least 2. At 16.68 ms, a
    // divisor of 4 waits for 4.17 ms steps.
    s_pacer_wait(&s_frame_pacer, g_settings.present.frame_period_ms / divisor);
    latency_ring_mark(1);
}

}  // namespace

extern "C" {

// Needs a paced guest, vsync switched on, no interpolation and a known panel rate near the
// guest's. For 59.94 Hz the margin is about 1.2 Hz, so a 60 Hz panel qualifies and 75 or 144 Hz
// panels do not.
int psx_present_vsync_owns_cadence(void) {
    // No network play in this build: it neither forces vsync off nor runs.
    if (!(g_settings.present.frame_period_ms > 0.0) || g_settings.video.vsync == 0) return 0;
    if (g_settings.present.frame_interpolation || g_present_vsync_disabled) return 0;
    if (!(g_settings.present.host_refresh_hz > 0.0) ||
        !(g_settings.present.guest_frame_period_ms > 0.0))
        return 0;
    const double rate = guest_rate();
    return std::fabs(g_settings.present.host_refresh_hz - rate) <= 0.02 * rate ? 1 : 0;
}

unsigned present_effective_swap_interval(void) {
    return psx_present_vsync_owns_cadence() ? unsigned(g_settings.video.vsync) : 0u;
}

// Pushes the decision to the software renderer, which is told only on or off, and to the latency
// ring, which gets the interval itself. It must run after the panel rate and periods are stored,
// since the decision is worked out from them.
void apply_present_cadence(void) {
    const unsigned interval = present_effective_swap_interval();
    if (SDL_Renderer* r = sw_present_renderer()) sdlc_set_render_vsync(r, interval != 0);
    latency_ring_set_present_mode(int(interval));
}

// Cheap to call often: nothing happens until the timing generation moves. The generation is noted
// before the other checks, so a change ignored under native_vblank_rate is not looked at again
// later.
void sync_guest_cadence_to_video_standard(void) {
    const uint32_t gen = psx_video_timing_generation();
    if (gen == s_video_timing_generation_seen) return;
    s_video_timing_generation_seen = gen;
    if (g_settings.mod.native_vblank_rate) return;
    const int pal = psx_video_timing_is_pal();
    const double period = pal ? kPalPeriodMs : kNtscPeriodMs;
    if (period == g_settings.present.guest_frame_period_ms) return;
    // Both periods start out equal. Only present_cadence_take_panel may then move frame_period_ms
    // to the panel's value.
    g_settings.present.guest_frame_period_ms = period;
    g_settings.present.frame_period_ms = period;
    std::printf("brantovex: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC",
                pal ? 50.0 : 59.94);
    if (frontend_window()) refresh_host_display_cadence(1, 0);
    // The interpolator was given rates that follow from the old period, so it is set up again. It
    // takes a rate, not a period: 20 ms is passed as 50.
    if (g_settings.present.frame_interpolation && gr_backend() == 1)
        gl_renderer_set_interpolation(
            g_settings.present.frame_interpolation, g_settings.present.host_refresh_hz,
            g_settings.present.frame_interpolation_fps, 1000.0 / g_settings.present.frame_period_ms,
            g_settings.present.frame_interpolation_blend);
}

// Takes display d with rate r and settles which period the pacer uses. Unless force is set, a
// known display whose rate moved by no more than 0.05 Hz changes nothing, which keeps the log
// quiet and the renderer untouched.
void present_cadence_take_panel(int d, double r, int force) {
    // Written as a negation so that a NaN rate also counts as unknown.
    if (!(r > 0.0)) {
        if (d != s_host_refresh_display_idx || force) {
            host_refresh_unknown(d);
        } else if (std::fabs(g_settings.present.host_refresh_hz) > 0.05) {
            host_refresh_unknown(d);
        }
        return;
    }
    if (d == s_host_refresh_display_idx && !force &&
        std::fabs(r - g_settings.present.host_refresh_hz) <= 0.05)
        return;
    s_host_refresh_display_idx = d;
    g_settings.present.host_refresh_hz = r;
    // Goes back to the guest period first, so that the period of an earlier matching panel does
    // not survive a move to one that doesn't match.
    g_settings.present.frame_period_ms = g_settings.present.guest_frame_period_ms;
    const double rate = guest_rate();
    if (!(g_settings.present.guest_frame_period_ms > 0.0)) {
        std::printf(
            "brantovex: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz "
            "pacing\n",
            r, 0.0);
    } else if (std::fabs(r - rate) <= 0.02 * rate) {
        // For a 60 Hz panel and an NTSC guest the period goes from 16.6834 to 16.6667 ms, and the
        // game runs about 0.1 % faster in exchange for an even cadence.
        g_settings.present.frame_period_ms = 1000.0 / r;
        std::printf("brantovex: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", r,
                    1000.0 / r);
    } else {
        std::printf(
            "brantovex: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz "
            "pacing\n",
            r, rate);
    }
    apply_present_cadence();
}

void refresh_host_display_cadence(int force, int now) {
    SDL_Window* window = frontend_window();
    uint64_t t = sdlc_ticks();
    const int d = sdlc_window_display(window);
    // On an unchanged display the rate is queried again only after a full second. now lifts this
    // limit, while force is just passed on. A clock that went backwards also leads to a new query.
    if (!now && d == s_host_refresh_display_idx && s_host_refresh_last_probe_ms != 0 &&
        t >= s_host_refresh_last_probe_ms && t - s_host_refresh_last_probe_ms <= 999)
        return;
    // 0 stands for never probed, so a probe at tick 0 is stored as 1.
    s_host_refresh_last_probe_ms = t ? t : 1;
    present_cadence_take_panel(d, sdlc_display_refresh_hz(d), force);
}

// Returns -1 for unlimited speed, otherwise a factor from 2 to 16, with 4 for anything unusable.
// "8" gives 8, "0" gives -1, and "1", "17" and "3x" all give 4.
int fast_forward_parse_speed(const char* text) {
    if (!text || !*text) return 4;
    if (std::strcmp(text, "max") == 0 || std::strcmp(text, "MAX") == 0 ||
        std::strcmp(text, "0") == 0)
        return -1;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Rejects text without digits and text with something left after the number.
    if (end == text || *end != '\0') return 4;
    return v >= 2 && v <= 16 ? int(v) : 4;
}

int manual_fast_forward_multiplier(void) {
    if (s_ff_multiplier == -2)
        s_ff_multiplier = fast_forward_parse_speed(std::getenv("PSX_FAST_FORWARD_SPEED"));
    return s_ff_multiplier;
}

// The message comes from here because present_cadence_fast_paths stays silent while the lock is
// on.
void fast_forward_toggle_flip(void) {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    if (!g_manual_turbo_latched) {
        show_message("Fast forward: off", 900);
        return;
    }
    const int m = manual_fast_forward_multiplier();
    char text[40];
    if (m < 0)
        std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    else
        std::snprintf(text, sizeof text, "Fast forward: %dx (locked)", m);
    show_message(text, 900);
}

void present_cadence_set_turbo_held(int held) { s_turbo_held = held ? 1 : 0; }

// Returns 1 when this frame should not be presented and 0 when it should. paced tells the caller
// that the frame's pacing is already dealt with, so that it doesn't wait a second time. Manual
// fast forward comes first, and a frame it drops never reaches the counters further down.
int present_cadence_fast_paths(int turbo, int fmv_skip, int* paced) {
    *paced = 0;
    // Manual fast forward.
    if (s_turbo_held || g_manual_turbo_latched) {
        const int m = manual_fast_forward_multiplier();
        s_presentation_fast_forward = 1;
        // Faster speeds present less often: factors 2 to 4 show every second frame, higher ones
        // and unlimited every fourth.
        const int n = (m < 0 || m > 4) ? 4 : 2;
        // Shown only on the first frame of a hold, not on each frame the key stays down.
        if (!s_turbo_was_down && !g_manual_turbo_latched) {
            char text[40];
            if (m < 0)
                std::snprintf(text, sizeof text, "Fast forward: max");
            else
                std::snprintf(text, sizeof text, "Fast forward: %dx", m);
            show_message(text, 900);
        }
        s_turbo_was_down = 1;
        // Unlimited speed has no wait at all, yet the frame still counts as paced; otherwise the
        // normal wait would hold it back.
        if (m > 0 && g_settings.present.frame_period_ms > 0.0) pace_divided(m);
        *paced = 1;
        // With n = 2 the counter goes 1, 0, 1, 0, and only the frames at 0 go on.
        s_turbo_skip = (s_turbo_skip + 1) % n;
        if (s_turbo_skip != 0) return 1;
    } else {
        s_turbo_skip = 0;
        s_turbo_was_down = 0;
    }
    // Load acceleration and boot turbo.
    if (turbo) {
        s_turbo_loads_frames++;
        // A multiplier of 1 or less adds no wait here and leaves paced as it was.
        if (g_settings.turbo.load_wall_multiplier > 1 && g_settings.present.frame_period_ms > 0.0) {
            pace_divided(g_settings.turbo.load_wall_multiplier);
            *paced = 1;
        }
        // One frame in 30 gets through, so the picture still moves now and then during a load.
        s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
        if (s_turbo_present_skip != 0) return 1;
    }
    // Automatic movie skip.
    if (fmv_skip) {
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
        if (s_fmv_skip_present_skip != 0) return 1;
    }
    return 0;
}

int load_acceleration_run(void) { return s_load_run; }

// Tells whether this frame is accelerated. A load must last into its fourth frame before it
// counts, which filters out short reads, and acceleration then holds for load_release_frames after
// the load ends. With a release of 10, loads on frames 1 to 6 give 0, 0, 0, 1, 1, 1, followed by
// ten more 1s.
int load_acceleration_step(int load) {
    // Network play and the self-check's re-simulation, which also switch it
    // off, do not exist in this build.
    if (!g_settings.turbo.loads_enabled) {
        s_load_run = s_release_run = 0;
        return 0;
    }
    if (load) {
        bool engage = true;
        // The run stops counting at 1048576 so that it can't overflow; past that point engage
        // simply stays true.
        if (s_load_run <= 1048575) {
            s_load_run++;
            // A load that returns while the release is still running is accelerated at once,
            // without the three-frame delay.
            engage = s_load_run > 3 || s_release_run >= 1;
        }
        if (engage) s_release_run = g_settings.turbo.load_release_frames;
        return engage ? 1 : 0;
    }
    s_load_run = 0;
    if (s_release_run >= 1) {
        s_release_run--;
        return 1;
    }
    return 0;
}

// The normal wait of one frame. With a period of 0 there is none, but the latency mark is still
// made.
void present_cadence_pace_frame(void) {
    if (g_settings.present.frame_period_ms > 0.0)
        s_pacer_wait(&s_frame_pacer, g_settings.present.frame_period_ms);
    latency_ring_mark(1);
}

// Only prints. The branches repeat the conditions of psx_present_vsync_owns_cadence in order to
// name the reason, so a change there has to be made here too.
void present_cadence_print_summary(void) {
    if (!(g_settings.present.frame_period_ms > 0.0)) {
        std::printf("brantovex: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (g_settings.video.vsync == 0 || g_settings.present.frame_interpolation) {
        std::printf("brantovex: present cadence: wall-clock pacer (%.4f ms/frame)\n",
                    g_settings.present.frame_period_ms);
    } else if (!g_present_vsync_disabled && g_settings.present.host_refresh_hz > 0.0 &&
               g_settings.present.guest_frame_period_ms > 0.0 &&
               std::fabs(g_settings.present.host_refresh_hz - guest_rate()) <=
                   0.02 * guest_rate()) {
        std::printf(
            "brantovex: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f "
            "ms/frame)\n",
            g_settings.present.host_refresh_hz, g_settings.present.frame_period_ms);
    } else if (g_settings.present.host_refresh_hz > 0.0) {
        std::printf(
            "brantovex: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off "
            "on %.0f Hz panel\n",
            g_settings.present.frame_period_ms, g_settings.present.host_refresh_hz);
    } else {
        std::printf(
            "brantovex: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off "
            "(host refresh unknown)\n",
            g_settings.present.frame_period_ms);
    }
}

int psx_presentation_fast_forward(void) { return s_presentation_fast_forward; }
void present_cadence_set_presentation_fast_forward(int on) {
    s_presentation_fast_forward = on ? 1 : 0;
}
uint64_t present_cadence_turbo_frames(void) { return s_turbo_loads_frames; }

void present_cadence_set_pacer(void (*wait)(uint64_t*, double)) {
    // Null restores the standard wait, so the pointer can always be called.
    s_pacer_wait = wait ? wait : frame_pacer_wait;
}

// Claims the next slot, fills in what is known at this point and returns it so that the caller can
// add more. The pointer stays with this entry only until the ring comes round and reuses the slot.
PresentRingEntry* present_ring_commit(uint8_t path, uint16_t width, uint16_t rows,
                                      uint16_t out_width) {
    WsDebugInfo ws;
    gpu_ws_get_debug(&ws);
    PresentRingEntry* e = &s_pres_ring[s_pres_ring_total % PRESENT_RING_SIZE];
    s_pres_ring_total++;
    *e = PresentRingEntry{};
    e->frame = uint32_t(ws.cur_frame);
    e->width = width;
    e->rows = rows;
    e->out_width = out_width;
    // Clamped before narrowing, since a plain cast would turn 65536 into 0.
    e->nw_extra = uint16_t(std::clamp(ws.nw_extra, 0, 65535));
    e->path = path;
    e->game_mode = uint8_t(ws.game_mode);
    e->present_native_43 = uint8_t(ws.present_native_43);
    const int64_t age = int64_t(ws.cur_frame) - int64_t(ws.last_tag_frame);
    // The age is worked out in 64 bits; one that doesn't fit the field is stored as the largest
    // value instead of a wrapped number.
    e->tag_age = age >= INT32_MIN && age <= INT32_MAX ? int32_t(age) : INT32_MAX;
    e->gte_verts = uint16_t(std::min<uint32_t>(ws.gte_verts, 65535));
    e->ovh_prims = uint16_t(std::min<uint32_t>(ws.ovh_prims, 65535));
    return e;
}

uint64_t present_ring_total(void) { return s_pres_ring_total; }

int present_ring_get(uint64_t seq, PresentRingEntry* out) {
    // Accepts only entries already written and not yet overwritten. With PRESENT_RING_SIZE + 5
    // written, numbers 0 to 4 are gone and 5 is the oldest that can be read.
    if (!out || seq >= s_pres_ring_total || s_pres_ring_total - seq > PRESENT_RING_SIZE) return 0;
    *out = s_pres_ring[seq % PRESENT_RING_SIZE];
    return 1;
}

// Clears pacing, skip and load state for a new run. The held key, the lock, the chosen wait
// function and the present ring are left alone.
void present_cadence_reset(void) {
    s_frame_pacer = 0;
    s_turbo_skip = s_turbo_was_down = 0;
    s_turbo_present_skip = s_fmv_skip_present_skip = 0;
    s_turbo_loads_frames = 0;
    s_presentation_fast_forward = 0;
    s_load_run = s_release_run = 0;
    // Together with the cleared probe time, this makes the next refresh query the display again
    // instead of trusting the last answer.
    s_host_refresh_display_idx = -2;
    s_host_refresh_last_probe_ms = 0;
    s_ff_multiplier = -2;  // a new run reads PSX_FAST_FORWARD_SPEED again
}

}  // extern "C"
