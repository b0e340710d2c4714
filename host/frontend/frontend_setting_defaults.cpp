// Built-in defaults of the settings the frontend reads. They are weak: the
// program entry's own definitions of the same settings take their place.
#include "host/frontend/frontend_settings.h"

// Gives each setting below a value, so a program links and runs without defining them itself.
// Where another object file has an ordinary definition of the same name, the linker takes that
// one. C linkage leaves the type out of a variable's symbol, so a definition with a different type
// would still link; names and types must be kept in step by hand.
#define BX_WEAK __attribute__((weak))

extern "C" {
BX_WEAK int g_video_scale = 1;
BX_WEAK uint8_t g_video_aa = 1;
BX_WEAK int g_video_aspect_num = 4;
BX_WEAK int g_video_aspect_den = 3;
BX_WEAK int g_video_vsync = 1;
BX_WEAK int g_video_win_w = 0;
BX_WEAK int g_video_depth24_trailing_margin = 8;
BX_WEAK int g_fullscreen = 0;
BX_WEAK int g_hidden_window = 0;
BX_WEAK int g_headless = 0;
BX_WEAK int g_smooth_60fps = 0;
BX_WEAK int g_low_latency_input = 1;
BX_WEAK int g_frame_interpolation = 0;
BX_WEAK bool g_mod_native_vblank_rate = false;
BX_WEAK int g_turbo_load_wall_multiplier = 0;
BX_WEAK int g_turbo_loads_enabled = 0;
BX_WEAK int g_turbo_load_release_frames = 6;
// 1000 / 59.94, the same rate the OpenGL bring-up assumes when no period is set.
BX_WEAK double g_frame_period_ms = 16.683350016683352;
BX_WEAK double g_guest_frame_period_ms = 16.683350016683352;
BX_WEAK double g_host_refresh_hz = 0.0;
BX_WEAK int g_logical_w = 640;
BX_WEAK uint32_t g_ws_anchor_addr = 0;
BX_WEAK uint8_t g_ws_hud_sprt = 0;
BX_WEAK uint8_t g_ws_adaptive_view = 0;
BX_WEAK int g_ws_native_wide = 1;
BX_WEAK int g_ws_engaged = 1;
BX_WEAK int g_ws_adaptive_max_num = 16;
BX_WEAK int g_ws_adaptive_max_den = 9;
BX_WEAK int g_audio_freq = 44100;
BX_WEAK int g_turbo_audio_sink_enabled = 0;
}
