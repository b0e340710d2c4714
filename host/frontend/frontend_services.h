/* What the frontend offers the rest of the program: the save-state
 * services' and the self-check's notifications, the setters mod plugins
 * choose presentation and loading options with (declared where the plugins
 * live, mods/mod_frontend_setters.h), the per-frame hook list and the
 * getters and setters of the render-pass code and the debug server. Main
 * thread only. */
#ifndef BRANTOVEX_HOST_FRONTEND_SERVICES_H
#define BRANTOVEX_HOST_FRONTEND_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "mods/mod_frontend_setters.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hands the layers beside the frontend what they ask of it. The program and
 * the runner call it where they start; any program that links this file is
 * attached before main as well. Calling it again changes nothing. */
void frontend_attach_services(void);

/* Save-state and self-check notifications. is_load 0/1, slot 0..11. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);
/* Labels of the keys bound to the save-state menu and to rewind. */
void psx_frontend_menu_key_label(char* buf, size_t size);
void psx_frontend_rewind_key_label(char* buf, size_t size);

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
