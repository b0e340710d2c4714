// The settings the frontend reads, at the program's defaults, for programs
// that test the frontend without the program's settings module.
#include "host/frontend/frontend_settings.h"

extern "C" {
int g_video_scale = 1;
uint8_t g_video_aa = 1;
int g_video_aspect_num = 4;
int g_video_aspect_den = 3;
int g_video_vsync = 1;
int g_video_win_w = 0;
int g_video_depth24_trailing_margin = 8;
int g_fullscreen = 0;
int g_hidden_window = 0;
int g_headless = 0;
int g_smooth_60fps = 0;
int g_low_latency_input = 1;
int g_frame_interpolation = 0;
uint8_t g_mod_native_vblank_rate = false;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_loads_enabled = 0;
int g_turbo_load_release_frames = 6;
double g_frame_period_ms = 16.683350016683352;
double g_guest_frame_period_ms = 16.683350016683352;
double g_host_refresh_hz = 0.0;
uint32_t g_ws_anchor_addr = 0;
uint8_t g_ws_hud_sprt = 0;
uint8_t g_ws_adaptive_view = 0;
int g_ws_native_wide = 1;
int g_ws_engaged = 1;
int g_ws_adaptive_max_num = 16;
int g_ws_adaptive_max_den = 9;
int g_audio_freq = 44100;
int g_turbo_audio_sink_enabled = 0;
}
