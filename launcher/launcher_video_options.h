// The display, renderer, image-quality, pacing and rewind options of the
// working settings copy. Gated operations do nothing while the host does not
// offer their option; cyclers repair a value outside their choices; labels
// are literals or static buffers the next call of the same operation
// overwrites. UI thread only.
#pragma once

// Only pointers to the model pass through these declarations, so callers that need its fields must
// include launcher/launcher_model.h.
struct LauncherModel;

// Window and presentation.
void launcher_model_set_scale(LauncherModel* model, int n);
// Steps the window scale from 1 to 6 and then back to 1.
void launcher_model_cycle_scale(LauncherModel* model);
// The factor followed by "x", such as "3x". A value below 1 reads "1x", but one above 6 is shown
// as stored until a setter or cycler repairs it.
const char* launcher_model_scale_label(const LauncherModel* model);
// 0 is Off, 1 Borderless and 2 Exclusive; other numbers go to the nearer end.
void launcher_model_set_fullscreen(LauncherModel* model, int n);
// Visits all three modes in turn, unlike the toggle below.
void launcher_model_cycle_fullscreen(LauncherModel* model);
// Switches between Off and Borderless. Exclusive is not remembered: after it has been switched
// off, the next call gives Borderless.
void launcher_model_toggle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
// Stores a width only, out of 960, 1280, 1600 and 1920; no height is written.
void launcher_model_cycle_window_size(LauncherModel* model);
// Width and height as text. The height follows the current display aspect, so the label can change
// without a new width.
const char* launcher_model_window_size_label(const LauncherModel* model);
// Works even when the host does not offer the combined scaling filter, unlike the cycler that
// follows.
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
// Reads "Nearest" without a model, where most labels here are empty.
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
// Index 0 is 4:3, 1 is 16:9 and 2 is 21:9; any other index is not offered. The answer comes from
// the host's aspect mask and does not look at a host view list.
bool launcher_model_aspect_offered(const LauncherModel* model, int i);
// Changes only the aspect index, never the adaptive view, and does nothing when the host gives
// neither a view list nor an aspect mask.
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
// Takes in the adaptive view as one more choice after the fixed ones. With neither a view list nor
// an aspect mask it works on the widescreen flag instead of the aspect index.
void launcher_model_cycle_view_mode(LauncherModel* model);
// Names the choice the view-mode cycler stands on; an active adaptive view comes before any stored
// aspect.
const char* launcher_model_view_mode_label(const LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
// "Default" when the host gives no layouts, and "" for a layout whose label is null.
const char* launcher_model_display_layout_label(const LauncherModel* model);
// Adds d, which may be negative, and holds the result to 1..16. It needs a profile that offers the
// option.
void launcher_model_ws_cells_delta(LauncherModel* model, int d);
// The count as "8 cells"; a stored 0 reads as 8.
const char* launcher_model_ws_cells_label(const LauncherModel* model);

// Renderer and image quality.
bool launcher_model_renderer_offered(const LauncherModel* model);
int launcher_model_renderer_count(const LauncherModel* model);
const char* launcher_model_renderer_label_at(const LauncherModel* model, int i);
const char* launcher_model_renderer_label(const LauncherModel* model);
const char* launcher_model_renderer_note(const LauncherModel* model);
const char* launcher_model_renderer_id(const LauncherModel* model);
void launcher_model_set_renderer(LauncherModel* model, int i);
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
void launcher_model_toggle_renderer(LauncherModel* model);
void launcher_model_apply_renderer_settings(LauncherModel* model);
bool launcher_model_internal_resolution_offered(const LauncherModel* model);
int launcher_model_internal_resolution_count(const LauncherModel* model);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int i);
int launcher_model_internal_resolution_index(const LauncherModel* model);
const char* launcher_model_internal_resolution_label(const LauncherModel* model);
void launcher_model_set_internal_resolution(LauncherModel* model, int i);
const char* launcher_model_internal_resolution_note(const LauncherModel* model);
void launcher_model_apply_internal_resolution_settings(LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
void launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_perspective_texturing(LauncherModel* model);
int launcher_model_toggle_geometry_correction(LauncherModel* model);
bool launcher_model_geometry_correction_inert(const LauncherModel* model);
void launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int p);
int launcher_model_scanline_strength_pct(const LauncherModel* model);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* dir);

// Pacing, rewind and loading.
void launcher_model_set_vsync(LauncherModel* model, int v);
void launcher_model_toggle_vsync(LauncherModel* model);
void launcher_model_cycle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
int launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead(LauncherModel* model, int n);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
int launcher_model_toggle_skip_fmv(LauncherModel* model);
int launcher_model_toggle_turbo_loads(LauncherModel* model);
