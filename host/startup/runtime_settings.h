// The process-wide runtime settings of the program entry and the order in
// which their sources apply: default, game.toml, settings.toml, mod-owned
// resets, environment, then the launcher and late command-line overrides.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "host/startup/startup_state.h"

extern "C" {
extern int g_headless;
extern int g_hidden_window;

extern int g_video_renderer, g_video_scale, g_video_internal_res, g_video_internal_res_env;
extern int g_video_ref_lines, g_video_requested_scale, g_video_scale_applies, g_video_win_w;
extern uint8_t g_video_aa;
extern int g_video_texfilter, g_video_fmv_filter;
extern int g_video_geometry_correction, g_video_perspective_texturing;
extern int g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern int g_video_pgxp_position_fallback, g_video_pgxp_preserve_projection, g_video_pgxp_mod_only;
extern int g_video_screen;
extern uint8_t g_video_scanlines;
extern float g_video_scanline_strength;
extern int g_video_aspect_num, g_video_aspect_den, g_video_vsync, g_low_latency_input;
extern int g_video_depth24_trailing_margin, g_fullscreen;
extern int g_frame_interpolation, g_frame_interpolation_fps;
extern int g_frame_interpolation_blend, g_frame_interpolation_source;
extern int g_smooth_60fps, g_gl_fbo_present;
extern int g_audio_freq;
extern uint8_t g_audio_spu_hq;
extern int g_rewind_enabled, g_rewind_depth, g_rewind_interval;
extern int g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
    g_hotkey_pad_fast_forward_toggle;
extern int g_auto_skip_fmv;
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total, g_fmv_skip_no_xa,
    g_fmv_skip_no_xa_hold;
extern int g_turbo_loads_enabled, g_turbo_load_wall_multiplier, g_turbo_load_release_frames;
extern int g_turbo_audio_sink_enabled, g_turbo_audio_sink_config_enabled;
extern int g_idle_skip_enabled;
extern uint32_t g_ws_anchor_addr;
extern uint8_t g_ws_hud_sprt, g_ws_adaptive_view;
extern int g_ws_native_wide, g_ws_engaged, g_ws_adaptive_max_num, g_ws_adaptive_max_den;
extern int controller_deadzone, controller_anti_deadzone;
extern int g_offline_pad_count, g_force_digital_pads;
extern int g_mod_controller_mode_override, g_mod_load_wall_multiplier, g_mod_load_release_frames,
    g_mod_disc_speed_divisor, g_mod_disc_instant_rate, g_mod_texfilter;
extern uint8_t g_mod_native_vblank_rate;
extern double g_frame_period_ms, g_guest_frame_period_ms, g_host_refresh_hz;
}

// "on": set, not empty, not beginning with "0".
bool env_switch_on(const char* name);
// The four pad hotkey codes keep 1..26, 100..111, above 1000 and 0; any
// other value becomes the key's default.
int pad_hotkey_code(int value, int default_code);
// The game-configuration items of the runtime settings, in their order.
void apply_game_config_settings(const BrantovexV4::GameConfig& config,
                                BrantovexV4::StartupState& state);
// settings.toml beside the executable: the broken-file handling, every
// present key, forced digital pads, mod-owned clamps and the environment.
void apply_user_settings(const char* argv0, BrantovexV4::StartupState& state);
// The rules of the settings above on an already loaded record (tests).
void apply_user_settings_record(const BrantovexV4::UserSettings& settings, const char* argv0,
                                BrantovexV4::StartupState& state);
// Resets the mod-owned values and lets the plugins set them (after commit).
void apply_mod_owned_settings(BrantovexV4::StartupState& state);
// Path of the settings file of this run.
extern std::filesystem::path g_lnch_settings_path;
