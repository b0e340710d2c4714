/* The runtime settings the frontend reads each tick. The program's settings
 * (host/startup/runtime_settings.cpp) own them and fill them at start-up;
 * the values in the comments are the defaults they start from. */
#ifndef BRANTOVEX_HOST_FRONTEND_SETTINGS_H
#define BRANTOVEX_HOST_FRONTEND_SETTINGS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_video_scale;                   /* software internal scale, 1 */
extern uint8_t g_video_aa;                  /* smooth scaling, 1 */
extern int g_video_aspect_num;              /* display aspect, 4 */
extern int g_video_aspect_den;              /* 3 */
extern int g_video_vsync;                   /* swap interval when vsync is used, 1 */
extern int g_video_win_w;                   /* window width, 0 automatic */
extern int g_video_depth24_trailing_margin; /* 8 */
extern int g_fullscreen;
extern int g_hidden_window;
extern int g_headless;
extern int g_smooth_60fps;
extern int g_low_latency_input;
extern int g_frame_interpolation;
extern int g_offline_pad_count;          /* local pads configured */
extern uint8_t g_mod_native_vblank_rate; /* a mod keeps its own pacing */
extern int g_turbo_load_wall_multiplier;
extern int g_turbo_loads_enabled;       /* load acceleration chosen, 0 */
extern int g_turbo_load_release_frames; /* ticks it stays on after a load, 6 */
extern double g_frame_period_ms;        /* 1000 / 59.94 */
extern double g_guest_frame_period_ms;  /* 1000 / 59.94 */
extern double g_host_refresh_hz;        /* 0 unknown */
extern int g_logical_w;                 /* 640 */
extern uint32_t g_ws_anchor_addr;       /* widescreen anchor address, 0 */
extern uint8_t g_ws_hud_sprt;           /* HUD sprite squash, 0 */
extern uint8_t g_ws_adaptive_view;      /* adaptive view, 0 */
extern int g_ws_native_wide;            /* native-wide presentation, 1 */
extern int g_ws_engaged;                /* widescreen applies, 1 */
extern int g_ws_adaptive_max_num;       /* widest adaptive aspect, 16 */
extern int g_ws_adaptive_max_den;       /* 9 */
extern int g_audio_freq;                /* audio device rate, 44,100 */
extern int g_turbo_audio_sink_enabled;  /* turbo renders into the sink, 0 */

/* Set by the program entry alone (no default here). */
extern uint8_t g_video_scanlines;       /* 0 */
extern float g_video_scanline_strength; /* 0.5 */
extern int g_video_renderer;            /* 0 software, 1 OpenGL */
extern int g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
    g_hotkey_pad_fast_forward_toggle;
extern int g_frame_interpolation_fps, g_frame_interpolation_blend, g_frame_interpolation_source;
extern int g_auto_skip_fmv;
extern int g_mod_controller_mode_override, g_mod_load_wall_multiplier, g_mod_load_release_frames,
    g_mod_disc_speed_divisor, g_mod_disc_instant_rate, g_mod_texfilter;

#ifdef __cplusplus
}
#endif

#endif
