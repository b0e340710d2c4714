// The setters mod plugins choose presentation and loading options with.
// Each checks its arguments, stores the choice in the runtime settings and
// says on the console what it accepted or refused; a refusal changes
// nothing.
#include <cstdio>

#include "host/frontend/frontend_gl.h"
#include "host/frontend/frontend_services.h"
#include "host/frontend/frontend_settings.h"
#include "host/input/pad_input.h"
#include "host/settings/runtime_settings_record.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

// Never narrower than 4:3, each term 1..99.
bool aspect_ok(unsigned num, unsigned den) {
    // Cross-multiplying avoids fractions: 4:3 gives 12 >= 12 and passes, 16:9 gives 48 >= 36, and
    // 5:4 fails with 15 >= 16. The limits on the terms are tested first and keep the products
    // small.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

// Zero is a valid special value whose meaning depends on the caller: uncapped for the VBlank rate,
// display refresh for interpolation.
bool rate_ok(unsigned fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }

// The format goes directly to fprintf, so it must hold exactly as many %u as the overload has
// numbers.
void refuse(const char* fmt, unsigned a) { std::fprintf(stderr, fmt, a); }
void refuse(const char* fmt, unsigned a, unsigned b) { std::fprintf(stderr, fmt, a, b); }

}  // namespace

extern "C" {

// Fixed and adaptive aspect exclude each other through adaptive_view, so the later of the two
// calls wins.
int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den) {
    if (!aspect_ok(num, den)) {
        refuse("brantovex: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_settings.video.aspect_num = int(num);
    g_settings.video.aspect_den = int(den);
    g_settings.ws.adaptive_view = 0;
    std::printf("brantovex: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

// Only the pair 0:0 means no upper limit, and it is stored as zeros; 0:9 is refused. The aspect in
// the video settings is left alone and serves as the starting shape.
int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den) {
    const bool unlimited = num == 0 && den == 0;
    if (!unlimited && !aspect_ok(num, den)) {
        refuse("brantovex: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
        return 0;
    }
    g_settings.ws.adaptive_view = 1;
    g_settings.ws.adaptive_max_num = int(num);
    g_settings.ws.adaptive_max_den = int(den);
    if (unlimited)
        std::printf(
            "brantovex: mod selected adaptive display aspect (initial %d:%d, fit to "
            "window, no upper aspect limit)\n",
            g_settings.video.aspect_num, g_settings.video.aspect_den);
    else
        std::printf(
            "brantovex: mod selected adaptive display aspect (initial %d:%d, range 4:3 "
            "through %u:%u)\n",
            g_settings.video.aspect_num, g_settings.video.aspect_den, num, den);
    return 1;
}

// Sets the frame period and the guest frame period together, so presentation and guest pacing keep
// the same rate. A rate of 0 stores a period of 0.0, which stands for no pacing.
int psx_mod_set_native_vblank_rate(unsigned fps) {
    if (!rate_ok(fps)) {
        refuse("brantovex: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    // The video standard no longer changes the periods.
    g_settings.mod.native_vblank_rate = 1;
    if (fps == 0) {
        g_settings.present.frame_period_ms = g_settings.present.guest_frame_period_ms = 0.0;
        // Vertical sync would hold an uncapped rate to the display's refresh.
        g_settings.video.vsync = 0;
        std::printf("brantovex: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    // Kept as a double because most rates have no whole number of milliseconds: 60 gives 16.6667
    // and 144 gives 6.9444.
    const double period = 1000.0 / double(fps);
    g_settings.present.frame_period_ms = g_settings.present.guest_frame_period_ms = period;
    // At 60 the existing vsync choice stays; another rate must not be tied to the display's
    // refresh.
    if (fps != 60) g_settings.video.vsync = 0;
    std::printf("brantovex: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n",
                fps, period);
    return 1;
}

// Leaves both frame periods untouched, which is why guest timing does not change. It does force
// renderer setting 1 and turn vsync off, overriding earlier choices.
int psx_mod_set_frame_interpolation(unsigned fps) {
    if (!rate_ok(fps)) {
        refuse("brantovex: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    g_settings.video.renderer = 1;
    g_settings.video.vsync = 0;
    g_settings.present.frame_interpolation = 1;
    g_settings.present.frame_interpolation_fps = int(fps);
    if (fps > 0)
        std::printf(
            "brantovex: mod selected presentation-only temporal blending at %u "
            "presents/s; guest timing remains stock (no motion vectors)\n",
            fps);
    else
        std::printf(
            "brantovex: mod selected display-refresh presentation-only temporal "
            "blending; guest timing remains stock (no motion vectors)\n");
    return 1;
}

// Stores the kind in the settings and also hands it to the GL renderer directly.
int psx_mod_set_frame_interpolation_blend(unsigned kind) {
    static const char* const kNames[] = {"linear crossfade", "motion-adaptive clarity",
                                         "hold (render passes supply in-between frames)"};
    // This limit also guards the kNames lookup below, so a new kind needs both a name and a higher
    // limit.
    if (kind > 2) {
        refuse("brantovex: mod rejected invalid frame-interpolation blend %u\n", kind);
        return 0;
    }
    g_settings.present.frame_interpolation_blend = int(kind);
    gl_renderer_set_interpolation_blend(int(kind));
    std::printf("brantovex: frame-interpolation blend = %s\n", kNames[kind]);
    return 1;
}

// 0 takes every guest VBlank as a source frame, 1 only the guest's frame flips.
int psx_mod_set_frame_interpolation_source(unsigned source) {
    if (source > 1) {
        refuse("brantovex: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_settings.present.frame_interpolation_source = int(source);
    std::printf("brantovex: frame-interpolation source = %s\n",
                source ? "guest frame flips" : "every guest VBlank");
    return 1;
}

// Takes exactly 0 or 1; other nonzero values are refused rather than read as true.
int psx_mod_set_auto_skip_fmv(int on) {
    if (on != 0 && on != 1) {
        std::fprintf(stderr, "brantovex: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_settings.fmv.auto_skip_fmv = on;
    std::printf("brantovex: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

// Only checks that the path is not empty. The file is not opened here, so a wrong path is still
// accepted and reported as selected. Like interpolation, it forces renderer setting 1.
int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !path[0]) {
        std::fprintf(stderr, "brantovex: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_path = path;
    g_settings.video.renderer = 1;
    std::printf("brantovex: mod selected bezel artwork %s\n", path);
    return 1;
}

// Only upper limits apply, so 0 is accepted for either value. Both are checked before either is
// stored, which keeps the pair consistent.
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        refuse("brantovex: mod rejected load acceleration (multiplier %u, release frames %u)\n",
               multiplier, release_frames);
        return 0;
    }
    // Start-up turns these into load acceleration and says so itself.
    g_settings.mod.load_wall_multiplier = int(multiplier);
    g_settings.mod.load_release_frames = int(release_frames);
    return 1;
}

// Accepts two separate forms: a divisor of 1 to 1024, or divisor 0 with a budget of 1 to 256. The
// pair 0 and 0 fits neither and is refused.
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget) {
    const bool divided = divisor >= 1 && divisor <= 1024;
    const bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
    if (!divided && !instant) {
        refuse("brantovex: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
               instant_budget);
        return 0;
    }
    g_settings.mod.disc_speed_divisor = int(divisor);
    // With a divisor the budget is ignored and -1 marks the instant rate as unset: (4, 10) stores
    // 4 and -1, while (0, 16) stores 0 and 16.
    g_settings.mod.disc_instant_rate = divided ? -1 : int(instant_budget);
    return 1;
}

// Only player 0 and modes 1 and 2 are accepted. Success prints nothing, unlike most setters here.
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode) {
    if (player != 0 || (mode != 1 && mode != 2)) {
        refuse("brantovex: mod rejected controller-mode override (player %u, mode %u)\n", player,
               mode);
        return 0;
    }
    g_settings.mod.controller_mode_override = int(mode);
    return 1;
}

// The callback pointer is kept after this returns, so the function must stay loaded for as long as
// the policy can be used. A second call replaces the whole policy.
int psx_mod_set_controller_presentation_policy(unsigned player,
                                               uint32_t (*callback)(const ControllerPolicyQuery*),
                                               unsigned initial_mode, int config_capable) {
    if (player != 0 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        refuse(
            "brantovex: mod rejected controller-presentation policy (player %u, initial mode "
            "%u)\n",
            player, initial_mode);
        return 0;
    }
    // Lives in the pad input state rather than the runtime settings; any nonzero config_capable is
    // stored as 1.
    pad_input_state().g_mod_controller_policy =
        ControllerPolicy{callback, initial_mode, config_capable != 0 ? 1u : 0u};
    return 1;
}

// The one setter without a result: a mode above 2 is dropped silently. A valid one is stored and
// also passed to the graphics backend at once.
void psx_mod_set_texture_filter(unsigned mode) {
    if (mode > 2) return;
    g_settings.mod.texfilter = int(mode);
    gr_set_texture_filter(int(mode));
}

}  // extern "C"
