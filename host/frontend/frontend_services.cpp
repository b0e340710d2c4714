// The save-state services' notifications and the frontend's reset after a
// state, rewind or self-check load; the per-frame hook list; the getters
// and setters of the render-pass code and the debug server.
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/bindings/host_keymap.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_diag.h"
#include "host/frontend/frontend_events.h"
#include "host/frontend/frontend_services.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/sw_present.h"
#include "host/frontend/window_modes.h"
#include "host/settings/runtime_settings_record.h"
#include "mods/mod_runtime.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/motion_blend.h"
#include "render/widescreen/render_pass_services.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate_notices.h"
#include "state/savestate_slots.h"

namespace {

// Connects the save-state and render-pass layers to the frontend through two callback tables,
// resets host-side audio and presentation after a load, and serves the settings calls of mods and
// the debug server. The initialiser at the end of the file fills the tables before main. Setters
// write g_settings first and then tell the renderer or refresh the projection where a change needs
// it. The hook list is a function-local static, built on first use, so registration works even
// during another file's static initialisation.
std::vector<void (*)()>& mod_frame_hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

// Shared by the full state load and the snapshot load, so both restage VRAM before invalidating
// the present.
void restage_renderers() {
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

}  // namespace

extern "C" {

// Both tables are locals, so the pointers handed over are valid only during each attach call. The
// empty braces leave any field not assigned here null.
void frontend_attach_services(void) {
    RenderPassServices passes{};
    passes.presentation_fast_forward = psx_presentation_fast_forward;
    passes.set_frame_interpolation = psx_mod_set_frame_interpolation;
    passes.set_frame_interpolation_blend = psx_mod_set_frame_interpolation_blend;
    passes.set_frame_interpolation_source = psx_mod_set_frame_interpolation_source;
    render_pass_attach_services(&passes);
    SavestateNotices notices{};
    notices.slot_done = psx_frontend_on_savestate_notify;
    notices.slot_refused = psx_frontend_on_savestate_refused;
    notices.state_loaded = psx_frontend_on_savestate_loaded;
    notices.snapshot_loaded = psx_frontend_on_rb_snap_loaded;
    notices.message = host_osd_push;
    notices.menu_key_label = psx_frontend_menu_key_label;
    notices.rewind_key_label = psx_frontend_rewind_key_label;
    savestate_attach_notices(&notices);
}

// Slots count from 0 but are shown from 1, so slot 0 reads "Saved slot 1". The menu is told of a
// change only after a successful save, and the input guard is armed only after a successful load;
// failures just show their message.
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    char msg[64];
    if (!is_load && ok) {
        psx_savestate_menu_note_slots_changed();
        std::snprintf(msg, sizeof msg, "Saved slot %d", slot + 1);
    } else if (!is_load) {
        std::snprintf(msg, sizeof msg, "Save failed slot %d", slot + 1);
    } else if (ok) {
        savestate_input_guard_arm();
        std::snprintf(msg, sizeof msg, "Loaded slot %d", slot + 1);
    } else {
        std::snprintf(msg, sizeof msg, "Load failed slot %d", slot + 1);
    }
    host_osd_push(msg, 2000);
}

void psx_frontend_on_savestate_refused(int, int, const char* text) { host_osd_push(text, 3000); }

void psx_frontend_on_savestate_loaded(void) {
    psx_projection_reset_session();
    mod_runtime_on_savestate_loaded();
    sw_present_after_state_load(gpu_display_is_depth24() != 0, 0);
    s_frame_pacer = 0;
    // Zeroes the readout's last time, so its next call only takes a new baseline and no rate is
    // worked out across the load.
    fps_readout_restart();
    sdl_audio_request_cycle_resync();
    gpu_depth24_on_savestate_loaded();
    restage_renderers();
    post_load_probe_arm();
}

// Lighter than the full state load: the projection, mod runtime, frame pacer, FPS count and
// post-load probe are left alone.
void psx_frontend_on_rb_snap_loaded(void) {
    const int picture = gpu_display_is_depth24() || mdec_recently_active(8);
    // Wider than picture: a stream that is pending or playing XA audio with no recent decoding, on
    // a display that is not 24-bit, gives movie 1 and picture 0.
    const int movie = picture || cdrom_fmv_stream_pending() || cdrom_xa_stream_active();
    sdl_audio_request_cycle_resync();
    gpu_depth24_on_savestate_loaded();
    sw_present_after_snapshot_load(movie, picture);
    restage_renderers();
}

void psx_frontend_menu_key_label(char* buf, size_t size) {
    host_keymap_label(HOST_KEY_SAVE_STATE_MENU, buf, size);
}

void psx_frontend_rewind_key_label(char* buf, size_t size) {
    host_keymap_label(HOST_KEY_REWIND, buf, size);
}

// Null is turned away here so the run loop can call each entry unchecked. Duplicates are kept and
// run once per registration, and nothing removes an entry, so a callback must stay callable for
// the rest of the run.
void mod_register_frame_hook(void (*callback)(void)) {
    if (callback) mod_frame_hooks().push_back(callback);
}

void mod_frame_hooks_run(void) {
    for (void (*hook)() : mod_frame_hooks()) hook();
}

int psx_smooth_60fps_set(int on) {
    g_settings.present.smooth_60fps = on != 0;
    return g_settings.present.smooth_60fps;
}

int psx_video_set_scanlines(int on, float strength) {
    g_settings.video.scanlines = on != 0;
    // A strength outside 0 to 1, NaN included, keeps the previous one, so passing -1 changes only
    // the switch.
    if (strength >= 0.0f && strength <= 1.0f) g_settings.video.scanline_strength = strength;
    gl_renderer_set_scanlines(g_settings.video.scanlines, g_settings.video.scanline_strength);
    return g_settings.video.scanlines;
}

int psx_video_get_scanlines(float* strength) {
    if (strength) *strength = g_settings.video.scanline_strength;
    return g_settings.video.scanlines;
}

void psx_ws_set_native_wide(int on) {
    // Same order as the tick uses when widescreen first engages: the mode goes to -1 before the
    // refresh.
    g_ws_projection_mode = -1;
    g_settings.ws.native_wide = on != 0;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_settings.ws.native_wide; }

// The adaptive path returns the setter's answer and applies nothing here; the tick calls
// adaptive_view_update at each blank. A refused fixed ratio returns 0 before the window or
// projection is touched.
int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive) {
    if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
    if (!psx_mod_set_fixed_display_aspect(num, den)) return 0;
    display_aspect_apply(int(num), int(den));
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    return 1;
}

int psx_debug_window_size(int width, int height) {
    SDL_Window* w = frontend_window();
    if (!w || width < 64 || width > 16384 || height < 64 || height > 16384) return 0;
    int x = 0, y = 0, ow = 0, oh = 0;
    // Read for the position alone, so the resize leaves the window where it is; the old size is
    // discarded. The limits above are inclusive: 64 and 16384 both pass.
    sdlc_window_geometry(w, &x, &y, &ow, &oh);
    sdlc_set_window_geometry(w, x, y, width, height);
    return 1;
}

void psx_video_resolution_info(int* internal_res, int* ref_lines, int* requested_scale, int* hidpi,
                               int* window_w, int* window_h, int* pixels_w, int* pixels_h) {
    const auto& v = g_settings.video;
    int x = 0, y = 0, w = 0, h = 0, pw = 0, ph = 0;
    if (SDL_Window* win = frontend_window()) {
        sdlc_window_geometry(win, &x, &y, &w, &h);
        sdlc_window_size_in_pixels(win, &pw, &ph);
    }
    // Zero means the environment set nothing. Any other value wins, -1 included: 4 from the
    // environment over a setting of 2 reports 4.
    if (internal_res) *internal_res = v.internal_res_env != 0 ? v.internal_res_env : v.internal_res;
    if (ref_lines) *ref_lines = v.ref_lines;
    if (requested_scale) *requested_scale = v.requested_scale;
    if (hidpi) *hidpi = v.hidpi_window;
    if (window_w) *window_w = w;
    if (window_h) *window_h = h;
    if (pixels_w) *pixels_w = pw;
    if (pixels_h) *pixels_h = ph;
}

}  // extern "C"

namespace {
// The comma expression runs the attach call for its effect and gives the constant its value. The
// call passes only function addresses and reads no setting, so it does not depend on g_settings
// being filled yet.
[[maybe_unused]] const bool s_attached = (frontend_attach_services(), true);
}  // namespace
