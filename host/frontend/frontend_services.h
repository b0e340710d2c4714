/* What the frontend offers the rest of the program: the save-state
 * services' and the self-check's notifications, the setters mod plugins
 * choose presentation and loading options with (1 accepted, 0 refused;
 * "brantovex: mod selected" lines on standard output, "brantovex: mod
 * rejected" lines on standard error), the per-frame hook list and the
 * getters and setters of the render-pass code and the debug server. Main
 * thread only. */
#ifndef BRANTOVEX_HOST_FRONTEND_SERVICES_H
#define BRANTOVEX_HOST_FRONTEND_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ControllerPolicyQuery;

/* Hands the layers beside the frontend what they ask of it. The program and
 * the runner call it where they start; any program that links this file is
 * attached before main as well. Calling it again changes nothing. */
void frontend_attach_services(void);

/* Save-state and self-check notifications. is_load 0/1, slot 0..11. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);

/* Mod setters. */
int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den);
int psx_mod_set_native_vblank_rate(unsigned fps);
int psx_mod_set_frame_interpolation(unsigned fps);
int psx_mod_set_frame_interpolation_blend(unsigned kind);
int psx_mod_set_frame_interpolation_source(unsigned source);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
int psx_mod_set_controller_presentation_policy(
    unsigned player, uint32_t (*callback)(const struct ControllerPolicyQuery*),
    unsigned initial_mode, int config_capable);
void psx_mod_set_texture_filter(unsigned mode);

/* Per-frame hooks: null is ignored; the tick calls them in registration
 * order once per vertical blank. */
void mod_register_frame_hook(void (*callback)(void));
void mod_frame_hooks_run(void);

/* Render-pass code and debug server. */
int psx_smooth_60fps_set(int on);
int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);
void debug_get_fmv_config(int* auto_skip, uint32_t* total_table, uint32_t* movie_id,
                          uint32_t* no_xa_hold, const char** config_path);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive);
int psx_debug_window_size(int width, int height);
/* The internal resolution in force (the environment's when set), the
 * reference lines, the requested scale, whether the window asked for high
 * pixel density, and the window's size and its size in pixels (0 without a
 * window). Each out may be null. */
void psx_video_resolution_info(int* internal_res, int* ref_lines, int* requested_scale, int* hidpi,
                               int* window_w, int* window_h, int* pixels_w, int* pixels_h);

#ifdef __cplusplus
}
#endif

#endif
