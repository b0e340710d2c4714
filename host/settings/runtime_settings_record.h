// The program's runtime settings: one record, filled at start-up by the
// settings loader (host/startup/runtime_settings.cpp) in the order default,
// game.toml, settings.toml, mod-owned resets, environment; the launcher, the
// command line, the bring-up and the frontend's menus adjust some of them
// later. Each field keeps its setting's name without the `g_` and the group
// word (`g_video_scale` is `video.scale`); the initialisers are the defaults.
// The record holds plain values only, so it is constant-initialised and reads
// its defaults even from other files' static initialisers.
#pragma once

#include <cstdint>

namespace BrantovexV4 {

struct RuntimeSettings {
    // The program's window.
    struct Window {
        int headless = 0;
        int hidden_window = 0;
        int fullscreen = 0;
        bool operator==(const Window&) const = default;
    } window;

    // Renderer, picture and screen.
    struct Video {
        int renderer = 1;          // 0 software, 1 OpenGL, 2 Vulkan
        int renderer_named = 0;    // the settings or the command line chose it
        int scale = 1;             // supersampling factor
        int internal_res = 0;      // lines: 0 none, -1 match the display
        int internal_res_env = 0;  // PSX_INTERNAL_RESOLUTION; wins when not 0
        int ref_lines = 240;       // lines of one native frame
        int requested_scale = 1, scale_applies = 1;
        int hidpi_window = 0;  // the game window asked for high pixel density
        int win_w = 0;         // window width, 0 automatic
        uint8_t aa = 1;
        int texfilter = 0, fmv_filter = 0;
        int geometry_correction = 0, perspective_texturing = 0;
        int pgxp_cpu_mode = 0;
        float pgxp_tolerance = 0.5f;
        int pgxp_position_fallback = 1, pgxp_preserve_projection = 0, pgxp_mod_only = 0;
        int screen = 0;  // screen-colour model
        uint8_t scanlines = 0;
        float scanline_strength = 0.5f;
        int aspect_num = 4, aspect_den = 3;
        int vsync = 1;
        int depth24_trailing_margin = 8;  // frames of 24-bit output after a movie
        int gl_fbo_present = 1;
        bool operator==(const Video&) const = default;
    } video;

    // Frame pacing and interpolation.
    struct Present {
        int frame_interpolation = 0, frame_interpolation_fps = 0;
        int frame_interpolation_blend = 0, frame_interpolation_source = 0;
        int smooth_60fps = 0;
        double frame_period_ms = 16.683350016683352;  // 1000 / 59.94
        double guest_frame_period_ms = 16.683350016683352;
        double host_refresh_hz = 0.0;  // 0 unknown
        bool operator==(const Present&) const = default;
    } present;

    struct Audio {
        int freq = 44100;
        uint8_t spu_hq = 0;
        bool operator==(const Audio&) const = default;
    } audio;

    struct Input {
        int low_latency_input = 1;
        int offline_pad_count = 2;
        int force_digital_pads = 0;
        bool operator==(const Input&) const = default;
    } input;

    // Pad hotkey binding codes, 0 none.
    struct Hotkey {
        int pad_rewind = 1272, pad_save_state_menu = 2040, pad_fast_forward = 1528,
            pad_fast_forward_toggle = 0;
        bool operator==(const Hotkey&) const = default;
    } hotkey;

    struct Rewind {
        int enabled = 0, depth = 50, interval = 15;
        bool operator==(const Rewind&) const = default;
    } rewind;

    // Movie skipping: the switch and the game's guest addresses and counts.
    struct Fmv {
        int auto_skip_fmv = 0;
        uint32_t skip_total_table = 0, skip_movie_id = 0, skip_end_total = 3, skip_no_xa = 0,
                 skip_no_xa_hold = 4;
        bool operator==(const Fmv&) const = default;
    } fmv;

    // Load acceleration.
    struct Turbo {
        int loads_enabled = 0, load_wall_multiplier = 0, load_release_frames = 6;
        int audio_sink_enabled = 0, audio_sink_config_enabled = 0;
        bool operator==(const Turbo&) const = default;
    } turbo;

    // Widescreen.
    struct Ws {
        uint32_t anchor_addr = 0;
        uint8_t hud_sprt = 0, adaptive_view = 0;
        int native_wide = 1, engaged = 1, adaptive_max_num = 16, adaptive_max_den = 9;
        bool operator==(const Ws&) const = default;
    } ws;

    // What mod plugins set while they activate; -1 means not set.
    struct Mod {
        int controller_mode_override = -1, load_wall_multiplier = -1, load_release_frames = -1,
            disc_speed_divisor = -1, disc_instant_rate = -1, texfilter = -1;
        uint8_t native_vblank_rate = 0;
        bool operator==(const Mod&) const = default;
    } mod;

    bool operator==(const RuntimeSettings&) const = default;
};

}  // namespace BrantovexV4

extern BrantovexV4::RuntimeSettings g_settings;
