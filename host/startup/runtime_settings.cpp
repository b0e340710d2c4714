/*
 * Settles the run's settings in layers, each writing over the one before in g_settings and
 * StartupState. apply_game_config_settings lays down the game's values, then apply_user_settings
 * loads settings.toml and hands it to apply_user_settings_record, which overrides, resets the
 * mod-owned options and reads the environment. That second layer relies on offer_vulkan and
 * config_pad_mode from the first. apply_mod_owned_settings has to follow both, because it records
 * the settled values as a baseline before it lets plugins change them.
 */
#include "host/startup/runtime_settings.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "host/settings/runtime_settings_record.h"
#include "host/startup/bios_choice.h"
#include "host/startup/disc_choice.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/startup.h"
#include "mods/mod_plugin_services.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks.h"
#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "runtime/core/cycles.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/sio/sio.h"
#include "netplay/netplay_inactive.h"
#include "render/widescreen/draw_distance_clamp.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/render_pass_sandbox.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "runtime/dispatch/precise_slice.h"
#include "runtime/dispatch/vsync_query.h"
#include "runtime/gpu/gpu_backend.h"

namespace fs = std::filesystem;
using BrantovexV4::StartupState;

// Set by apply_user_settings before the file is read, so it names the path even when loading
// fails.
fs::path g_lnch_settings_path;

namespace {

// The mod-owned baseline: what plugins may change, as it was before them.
struct ModOwnedBaseline {
    // False until apply_mod_owned_settings fills the record; the other fields hold no settled
    // values before that.
    bool captured = false;
    int vsync = 1, interpolation = 0, interpolation_fps = 0, skip_fmv = 0;
    double frame_period = 0, guest_frame_period = 0;
} g_mod_owned_baseline;

// A variable that is set but empty still counts as set, and atoi then reads it as 0. When the
// variable is missing, *value keeps what it had.
bool env_set(const char* name, const char** value) {
    const char* v = std::getenv(name);
    if (v == nullptr) return false;
    *value = v;
    return true;
}

}  // namespace

// Only the first character decides: "0" and "01" are off, while "1" and even "no" are on.
bool env_switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0 && v[0] != '0';
}

// Passes through 0, 1..26, 100..111 and anything above 1000; all else becomes the default. With a
// default of 1272, a stored 50 or -3 gives 1272, 105 stays 105, and 0 stays 0 rather than turning
// into the default.
int pad_hotkey_code(int v, int default_code) {
    if (v == 0) return 0;
    if ((v >= 1 && v <= 26) || (v >= 100 && v <= 111) || v > 1000) return v;
    return default_code;
}

// Most values are copied whether or not game.toml named them; the has_ flags guard those whose
// present value should survive a missing key. It runs before the user's record, which overrides
// the same fields.
void apply_game_config_settings(const BrantovexV4::GameConfig& config, StartupState& state) {
    const BrantovexV4::RuntimeConfig& rc = config.runtime;
    if (rc.has_turbo_loads || rc.has_offer_turbo_loads) {
        const bool both = rc.has_turbo_loads && rc.has_offer_turbo_loads;
        std::printf(
            "brantovex: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load "
            "acceleration is off unless the player enables the \"Fast Loading (host "
            "pacing)\" mod. Remove the key from game.toml.\n",
            rc.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
            rc.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    }
    if (rc.turbo_audio_sink) {
        // The config copy outlives the session's own switch: apply_mod_owned_settings restores
        // audio_sink_enabled from it before plugins run.
        g_settings.turbo.audio_sink_config_enabled = g_settings.turbo.audio_sink_enabled = 1;
        std::printf("brantovex: turbo_audio_sink enabled (opt-in)\n");
    }
    const char* idle = std::getenv("PSX_IDLE_SKIP");
    // The environment wins in both directions: only a value starting with 1 enables the skip, so
    // an empty or "yes" value turns it off even when game.toml asks for it.
    psx_idle_skip_set_enabled(idle != nullptr ? (idle[0] == '1') : rc.idle_skip);
    std::printf("brantovex: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                idle != nullptr ? " (environment override)" : "");
    psx_precise_slice_init_from_env();
    for (uint32_t site : config.event_horizon_sites)
        psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : config.event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);

    g_settings.video.scale = rc.supersampling;
    g_settings.video.depth24_trailing_margin = rc.depth24_trailing_margin;
    g_settings.video.internal_res = rc.internal_resolution;
    g_settings.video.ref_lines = rc.resolution_reference_lines;
    // A width below 1 keeps the window width already set.
    if (rc.window_width >= 1) g_settings.video.win_w = rc.window_width;
    g_settings.video.aa = rc.antialiasing ? 1 : 0;
    g_settings.video.texfilter = rc.texture_filtering;
    g_settings.video.fmv_filter = rc.fmv_filter;
    g_settings.video.geometry_correction = rc.geometry_correction;
    g_settings.video.perspective_texturing = rc.perspective_texturing;
    g_settings.video.pgxp_cpu_mode = rc.pgxp_cpu_mode;
    g_settings.video.pgxp_tolerance = float(rc.pgxp_tolerance);
    g_settings.video.pgxp_position_fallback = rc.pgxp_position_fallback;
    g_settings.video.pgxp_preserve_projection = rc.pgxp_preserve_projection;
    g_settings.video.pgxp_mod_only = rc.pgxp_mod_only;
    g_settings.video.renderer = rc.renderer;
    g_settings.video.renderer_named = rc.renderer_named ? 1 : 0;
    g_settings.video.screen = rc.crt_filter;
    g_settings.video.scanlines = rc.scanlines ? 1 : 0;
    g_settings.video.scanline_strength = float(rc.scanline_strength);
    g_settings.video.aspect_num = rc.aspect_ratio_w;
    g_settings.video.aspect_den = rc.aspect_ratio_h;
    g_settings.input.low_latency_input = rc.low_latency_input;
    g_settings.video.vsync = rc.vsync;
    g_settings.present.frame_interpolation = rc.frame_interpolation;
    g_settings.present.frame_interpolation_fps = rc.frame_interpolation_fps;
    g_settings.fmv.skip_total_table = rc.fmv_skip_total_table;
    g_settings.fmv.skip_movie_id = rc.fmv_skip_movie_id;
    // Zero means no value here, so the current end total stays.
    if (rc.fmv_skip_end_total != 0) g_settings.fmv.skip_end_total = rc.fmv_skip_end_total;
    g_settings.fmv.skip_no_xa = rc.fmv_skip_no_xa;
    g_settings.fmv.skip_no_xa_hold = rc.fmv_skip_no_xa_hold;
    g_settings.ws.anchor_addr = config.widescreen_sprite_anchor_addr;
    g_settings.ws.hud_sprt = config.widescreen_hud_sprt_squash ? 1 : 0;
    g_settings.ws.native_wide = config.widescreen_native_wide;
    gte_ws_configure_dome_sites(config.widescreen_dome_call_sites.data(),
                                int(config.widescreen_dome_call_sites.size()));

    g_settings.audio.spu_hq = rc.spu_hq ? 1 : 0;
    g_settings.fmv.auto_skip_fmv = rc.auto_skip_fmv;
    if (rc.has_pad_modes) state.pad_mode = rc.p1_mode;
    if (rc.has_p1_device) state.p1_source = rc.p1_device;
    state.controller_policy = rc.lock_mode;
    state.controller_panel_hidden = rc.lock_device;
    // Stored even without has_pad_modes, because a controller policy later puts this mode back
    // over the user's choice.
    state.config_pad_mode = rc.p1_mode;
    // One key feeds both dead zones; the user's record can then set the global one and the first
    // pad's apart.
    if (rc.has_deadzone) state.p1_deadzone = state.global_deadzone = rc.deadzone;
    if (rc.has_anti_deadzone) controller_anti_deadzone = rc.anti_deadzone;
    if (rc.has_multitap_port) sio_set_multitap_port(rc.multitap_port == 2);
    if (rc.has_multitap_analog) {
        sio_set_multitap_analog(rc.multitap_analog);
        state.multitap_analog = rc.multitap_analog;
    }
    sio_set_legacy_cfg(rc.legacy_pad_config);
    // The variable can only turn this present path off; without it the field is left alone.
    if (env_switch_on("PSX_GL_FORCE_CPU_PRESENT")) g_settings.video.gl_fbo_present = 0;

    state.fast_boot = rc.fast_boot;
    state.bios_hle = rc.bios_hle;
    state.keep_intro = rc.bios_hle_keep_intro;
    BrantovexV4::mod_runtime_set_hide_hidden_features(rc.hide_hidden_mod_features);
    bios_choice_set_openbios_allowed(rc.openbios);
    psx_hle_scheduler_set_default(rc.hle_scheduler);
    state.overlay_worker_wanted = rc.overlay_cache;
    // Either source is enough to offer Vulkan. The user's record tests the result, so it has to be
    // settled here first.
    state.offer_vulkan = config.offer_vulkan || rc.offer_vulkan;
}

// Keys missing from the record leave the game's value standing, apart from the two card switches,
// which fall back to enabled. The order of the later steps matters: controller policy over the
// user's pad choice, then the resets of mod-owned options, then the environment, which therefore
// has the last word in this function.
void apply_user_settings_record(const BrantovexV4::UserSettings& s, const char* argv0,
                                StartupState& state) {
    if (s.has_skip_launcher) state.skip_launcher_settings = s.skip_launcher;
    if (s.has_renderer) {
        g_settings.video.renderer = s.renderer;
        g_settings.video.renderer_named = 1;
        // A refused Vulkan choice becomes OpenGL, yet renderer_named stays 1, so it still counts
        // as an explicit choice.
        if (s.renderer == 2 && !state.offer_vulkan) {
            std::printf(
                "brantovex: settings requested Vulkan, but this game does not offer "
                "Vulkan in the launcher; using OpenGL.\n");
            g_settings.video.renderer = 1;
        }
    }
    // A multiplier from the user clears the game's internal resolution, which would otherwise
    // remain beside it. The internal resolution key is read afterwards, so when the record has
    // both keys, both values are kept.
    if (s.has_supersampling) {
        g_settings.video.scale = s.supersampling;
        g_settings.video.internal_res = 0;
    }
    if (s.has_internal_resolution) g_settings.video.internal_res = s.internal_resolution;
    if (s.has_window_width) g_settings.video.win_w = s.window_width;
    if (s.has_antialiasing) g_settings.video.aa = s.antialiasing ? 1 : 0;
    if (s.has_texture_filtering) g_settings.video.texfilter = s.texture_filtering;
    if (s.has_fmv_filter) g_settings.video.fmv_filter = s.fmv_filter;
    if (s.has_geometry_correction) g_settings.video.geometry_correction = s.geometry_correction;
    if (s.has_perspective_texturing)
        g_settings.video.perspective_texturing = s.perspective_texturing;
    if (s.has_crt_filter) g_settings.video.screen = s.crt_filter;
    if (s.has_scanlines) g_settings.video.scanlines = s.scanlines ? 1 : 0;
    if (s.has_scanline_strength) g_settings.video.scanline_strength = float(s.scanline_strength);
    if (s.has_auto_skip_fmv) g_settings.fmv.auto_skip_fmv = s.auto_skip_fmv;
    // Only a stored true is reported; a stored false asks for nothing and passes silently.
    if (s.has_turbo_loads && s.turbo_loads)
        std::printf(
            "brantovex: settings.toml [video] turbo_loads = true is DEPRECATED and "
            "ignored; enable the \"Fast Loading (host pacing)\" mod instead. The stale "
            "key is dropped on the next settings save.\n");
    if (s.has_fast_boot) state.fast_boot = s.fast_boot;
    if (s.has_bios_hle) state.bios_hle = s.bios_hle;
    if (s.has_fullscreen) g_settings.window.fullscreen = s.fullscreen;
    if (s.has_aspect_ratio) {
        g_settings.video.aspect_num = s.aspect_ratio_w;
        g_settings.video.aspect_den = s.aspect_ratio_h;
    }
    if (s.has_frequency) g_settings.audio.freq = s.frequency;
    if (s.has_spu_hq) g_settings.audio.spu_hq = s.spu_hq ? 1 : 0;
    if (s.has_rewind) g_settings.rewind.enabled = s.rewind;
    if (s.has_rewind_depth) g_settings.rewind.depth = s.rewind_depth;
    if (s.has_rewind_interval) g_settings.rewind.interval = s.rewind_interval;
    // The last argument is used for codes pad_hotkey_code does not accept. A stored 0 is kept as
    // 0, and the toggle below also falls back to 0.
    if (s.has_rewind_pad) g_settings.hotkey.pad_rewind = pad_hotkey_code(s.rewind_pad, 1272);
    if (s.has_save_state_menu_pad)
        g_settings.hotkey.pad_save_state_menu = pad_hotkey_code(s.save_state_menu_pad, 2040);
    if (s.has_fast_forward_pad)
        g_settings.hotkey.pad_fast_forward = pad_hotkey_code(s.fast_forward_pad, 1528);
    if (s.has_fast_forward_toggle_pad)
        g_settings.hotkey.pad_fast_forward_toggle = pad_hotkey_code(s.fast_forward_toggle_pad, 0);
    // A BIOS path that is already explicit wins over the stored one. bios_path is a bare pointer
    // into the string held by arg_texts, so that entry must stay alive and in place while the
    // pointer is used.
    if (s.has_bios_path && !state.bios_explicit) {
        state.arg_texts.push_back(anchor_on_exe_dir(argv0, s.bios_path).string());
        state.bios_path = state.arg_texts.back().c_str();
        state.bios_explicit = true;
    }
    apply_configured_disc(state, s, argv0);
    if (s.has_memcard_dir) state.state_dir = anchor_on_exe_dir(argv0, s.memcard_dir);
    if (s.has_card1) state.card1 = anchor_on_exe_dir(argv0, s.card1);
    if (s.has_card2) state.card2 = anchor_on_exe_dir(argv0, s.card2);
    // Assigned in every case, unlike the keys around it: a record without the switch enables the
    // card, whatever the state held before.
    state.card1_enabled = s.has_enable1 ? s.enable1 : true;
    state.card2_enabled = s.has_enable2 ? s.enable2 : true;
    if (s.has_multitap_analog) {
        state.multitap_analog = s.multitap_analog;
        sio_set_multitap_analog(s.multitap_analog);
    }
    if (s.has_language) state.language = s.language;
    // Of the per-pad entries only index 0 is taken, in line with the single offline pad set below.
    if (s.has_device[0]) state.p1_source = s.device[0];
    if (s.has_pad_mode[0]) state.pad_mode = s.pad_mode[0];
    if (s.has_pad_deadzone[0]) state.p1_deadzone = s.pad_deadzone[0];
    if (s.has_deadzone) state.global_deadzone = s.deadzone;
    g_settings.input.offline_pad_count = 1;
    if (s.has_low_latency_input) g_settings.input.low_latency_input = s.low_latency_input;
    if (s.has_vsync) g_settings.video.vsync = s.vsync;
    if (s.has_frame_interpolation) g_settings.present.frame_interpolation = s.frame_interpolation;
    if (s.has_frame_interpolation_fps)
        g_settings.present.frame_interpolation_fps = s.frame_interpolation_fps;

    // Cleared first, so that a value forced by an earlier pass does not stay when the policy no
    // longer asks for it.
    g_settings.input.force_digital_pads = 0;
    if (state.controller_policy) {
        // Undoes the user's pad mode from above. If the game's mode is 2, pads are forced digital
        // and multitap analog goes off too, even where game.toml or the user had turned it on.
        state.pad_mode = state.config_pad_mode;
        if (state.pad_mode == 2) {
            g_settings.input.force_digital_pads = 1;
            sio_set_multitap_analog(0);
            state.multitap_analog = false;
        }
    }

    // The value may come from game.toml as well as from the user, since both write this field;
    // either way it ends at 0, and only a plugin run later can set it.
    if (g_settings.fmv.auto_skip_fmv != 0) {
        std::printf(
            "brantovex: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_settings.fmv.auto_skip_fmv = 0;
    }
    if (g_settings.turbo.loads_enabled != 0) {
        std::printf("brantovex: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        g_settings.turbo.loads_enabled = 0;
    }
    // Either field being non-zero resets both, so a frame rate left over without the switch is
    // cleared as well.
    if (g_settings.present.frame_interpolation != 0 ||
        g_settings.present.frame_interpolation_fps != 0) {
        std::printf(
            "brantovex: Frame interpolation is mod-owned for this title; ignoring the "
            "legacy Settings value\n");
        g_settings.present.frame_interpolation = g_settings.present.frame_interpolation_fps = 0;
    }
    // The numbers are compared as they stand, not as a ratio: 16:9 becomes 4:3, and so does 8:6,
    // with the message printed in both cases.
    if (g_settings.video.aspect_num != 4 || g_settings.video.aspect_den != 3) {
        std::printf(
            "brantovex: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
            g_settings.video.aspect_num, g_settings.video.aspect_den);
        g_settings.video.aspect_num = 4;
        g_settings.video.aspect_den = 3;
    }

    // Read after the resets above, so PSX_FRAME_INTERPOLATION=1 takes effect although the same
    // wish in settings.toml was just dropped. Text that is not a number reads as 0, which switches
    // an option off.
    const char* v = nullptr;
    if (env_set("PSX_LOW_LATENCY_INPUT", &v))
        g_settings.input.low_latency_input = std::atoi(v) != 0;
    if (env_set("PSX_VSYNC", &v)) g_settings.video.vsync = std::atoi(v);
    if (env_set("PSX_SMOOTH_60FPS", &v)) g_settings.present.smooth_60fps = std::atoi(v) != 0;
    if (env_set("PSX_FRAME_INTERPOLATION", &v))
        g_settings.present.frame_interpolation = std::atoi(v) != 0;
    if (env_set("PSX_FRAME_INTERPOLATION_FPS", &v)) {
        const int fps = std::atoi(v);
        // Accepts 0 or at least 90: 120 is taken, while 60 is ignored and leaves the 0 from the
        // reset above.
        if (fps == 0 || fps >= 90) g_settings.present.frame_interpolation_fps = fps;
    }
}

// Loads the settings file beside the executable and applies it. Leftover temporary files are
// removed before the load, and a file with a syntax error is moved aside so that the launcher can
// write a fresh one.
void apply_user_settings(const char* argv0, StartupState& state) {
    const fs::path path = exe_dir_from_argv(argv0) / "settings.toml";
    g_lnch_settings_path = path;
    psx_remove_stale_temp_files(path.c_str());
    BrantovexV4::UserSettings s = BrantovexV4::load_user_settings(path);
    if (s.syntax_error) {
        std::fprintf(stderr, "brantovex: %s: %s\n", path.string().c_str(),
                     s.syntax_message.c_str());
        // Drops whatever was parsed before the error, so no half-read settings are applied.
        s = BrantovexV4::UserSettings{};
        fs::path bad = path;
        // Appends to the whole name, giving settings.toml.bad. An older file of that name is
        // deleted first, so the newest broken file is the one kept.
        bad += ".bad";
        std::error_code ec;
        fs::remove(bad, ec);
        // Sets ec again, so the note below depends on the rename alone and not on whether there
        // was an old file to delete.
        fs::rename(path, bad, ec);
        const std::string note = !ec ? "The broken file was preserved as:\n" + bad.string()
                                     : "The broken file was left at:\n" + path.string();
        launcher_warning("Settings file ignored",
                         "settings.toml has a TOML syntax error, so ALL settings in it were "
                         "ignored this run (renderer, BIOS/disc paths, everything).\n\n" +
                             note +
                             "\n\nFix the syntax error and restore the file, or set your "
                             "options again from the launcher (a fresh settings.toml will be "
                             "written).");
    }
    // Also runs with the empty record after a syntax error, because the card defaults, the resets
    // and the environment overrides still have to be applied.
    apply_user_settings_record(s, argv0, state);
}

// Works in a fixed order: clear the override fields, save the baseline, clear the hooks, activate
// the plugins, then carry over what they asked for. Clearing after the activation would wipe the
// plugins' own requests, and saving the baseline after it would record their changes as the
// player's.
void apply_mod_owned_settings(StartupState& state) {
    // -1 stands for no request. The tests after the activation look for values of 0 or more, so 0
    // remains a real choice for a plugin.
    g_settings.mod.controller_mode_override = g_settings.mod.load_wall_multiplier =
        g_settings.mod.load_release_frames = -1;
    g_settings.mod.disc_speed_divisor = g_settings.mod.disc_instant_rate = -1;
    g_settings.turbo.audio_sink_enabled = g_settings.turbo.audio_sink_config_enabled;
    g_settings.turbo.load_wall_multiplier = 0;
    g_settings.turbo.load_release_frames = 6;
    g_settings.turbo.loads_enabled = 0;
    // Filled by position, so the values must keep the order of the fields in ModOwnedBaseline.
    g_mod_owned_baseline = {true,
                            g_settings.video.vsync,
                            g_settings.present.frame_interpolation,
                            g_settings.present.frame_interpolation_fps,
                            g_settings.fmv.auto_skip_fmv,
                            g_settings.present.frame_period_ms,
                            g_settings.present.guest_frame_period_ms};
    g_settings.mod.native_vblank_rate = 0;
    g_settings.mod.texfilter = -1;
    gr_set_texture_filter(g_settings.video.texfilter);
    g_settings.ws.adaptive_view = 0;
    g_settings.ws.adaptive_max_num = 16;
    g_settings.ws.adaptive_max_den = 9;
    g_settings.present.frame_interpolation_blend = g_settings.present.frame_interpolation_source =
        0;
    // Hooks and scene tests from an earlier activation are dropped here; a plugin that is still
    // enabled has to register its own again when it is activated.
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    render_pass_reset_session();
    psx_mod_set_adaptive_backdrop_preload(0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_set_texture_bank_resolver(nullptr);
    psx_mod_set_texture_bank_batching(0);
    mod_runtime_activate_plugins();
    // Outside a session the local viewport is cleared, and this comes after the plugins so that
    // nothing they set there remains.
    if (!psx_netplay_active()) gpu_ws_set_netplay_local_viewport(0, 0);
    // Replaces the pad mode even where the controller policy had put the game's own mode back.
    if (g_settings.mod.controller_mode_override >= 0)
        state.pad_mode = g_settings.mod.controller_mode_override;
    // A multiplier of 0 means uncapped and still turns the acceleration on. The audio sink follows
    // the multiplier and not game.toml: 4 switches it on, while 0 and 1 switch it off even if the
    // config had enabled it. The release frames are taken over along with the multiplier, with no
    // test of their own.
    if (g_settings.mod.load_wall_multiplier >= 0) {
        g_settings.turbo.loads_enabled = 1;
        g_settings.turbo.load_wall_multiplier = g_settings.mod.load_wall_multiplier;
        g_settings.turbo.load_release_frames = g_settings.mod.load_release_frames;
        g_settings.turbo.audio_sink_enabled = g_settings.mod.load_wall_multiplier >= 2;
        if (g_settings.mod.load_wall_multiplier == 0)
            std::printf("brantovex: mod selected uncapped load acceleration (%d release frames)\n",
                        g_settings.turbo.load_release_frames);
        else
            std::printf("brantovex: mod selected %dx load acceleration (%d release frames)\n",
                        g_settings.mod.load_wall_multiplier, g_settings.turbo.load_release_frames);
    }
    text_xlate_set_language(state.language.c_str());
}
