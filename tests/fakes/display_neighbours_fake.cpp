/*
 * Stands in for the display's neighbours in two ways: calls that set geometry are appended to
 * vectors, and questions about overlays are answered from globals the test sets. An image pointer
 * decides by itself whether an overlay exists, so the present query and the image query agree. The
 * reset empties the records and clears the answers.
 */
#include "fakes/display_neighbours_fake.h"

#include "render/gl/gl_renderer.h"
#include "render/widescreen/widescreen.h"
#include "runtime/core/gte_services.h"
#include "state/savestate.h"
#include "state/selfcheck.h"

std::vector<WsConfigureCall> g_fake_ws_configure;
std::vector<std::pair<int, int>> g_fake_gte_aspect;
int g_fake_game_started;
const uint32_t* g_fake_rewind_image;
int g_fake_rewind_w, g_fake_rewind_h;
float g_fake_rewind_slide;
const uint32_t* g_fake_menu_image;

int g_fake_selfcheck_resim = 0;

void display_neighbours_fake_reset() {
    g_fake_ws_configure.clear();
    g_fake_gte_aspect.clear();
    // The aspect is held behind the renderer's setter and not in a global here, so it is put back
    // to 4:3 through that call.
    gl_renderer_set_display_aspect(4, 3);
    g_fake_game_started = 0;
    g_fake_rewind_image = nullptr;
    g_fake_rewind_w = g_fake_rewind_h = 0;
    g_fake_rewind_slide = 0.0f;
    g_fake_menu_image = nullptr;
    g_fake_selfcheck_resim = 0;
}

extern "C" {
void gpu_ws_configure(int num, int den, uint32_t anchor, int hud, int mode) {
    g_fake_ws_configure.push_back({num, den, anchor, hud, mode});
}
// Stays 320 whatever gpu_ws_configure was given.
int gpu_ws_display_width(void) { return 320; }
void gte_set_display_aspect(int num, int den) { g_fake_gte_aspect.emplace_back(num, den); }
// Neither output is written, so the caller's variables keep the values they had.
void gl_renderer_fit_wide_aspect(int, int*, int*) {}
int psx_rewind_needs_present(void) { return g_fake_rewind_image != nullptr; }
int psx_savestate_menu_needs_present(void) { return g_fake_menu_image != nullptr; }
// The size is forced to 0 without an image, so a width of 320 left set by a test is not reported
// beside a null pointer.
int psx_rewind_overlay_image(const uint32_t** px, int* w, int* h) {
    *px = g_fake_rewind_image;
    *w = g_fake_rewind_image ? g_fake_rewind_w : 0;
    *h = g_fake_rewind_image ? g_fake_rewind_h : 0;
    return g_fake_rewind_image != nullptr;
}
float psx_rewind_slide(void) { return g_fake_rewind_slide; }
// The frontend tick's per-frame calls into rewind: nothing to count here.
void psx_rewind_note_frame(void) {}
void psx_rewind_present_tick(uint32_t) {}
// Live input every frame; a test may put the machine inside a window.
int psx_selfcheck_replay_input(void) { return 0; }
int psx_selfcheck_input_locked(void) { return 0; }
int psx_selfcheck_resim_active(void) { return g_fake_selfcheck_resim; }
int psx_selfcheck_mash_override(uint16_t*) { return 0; }
void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, int) {}
void psx_selfcheck_finish_frame(int) {}
void psx_selfcheck_flush_load(void) {}
// The size is fixed at 640 by 480, so a test that sets an image should supply 307200 pixels if its
// reader walks the whole of it.
int psx_savestate_menu_overlay_image(const uint32_t** px, int* w, int* h) {
    *px = g_fake_menu_image;
    *w = g_fake_menu_image ? 640 : 0;
    *h = g_fake_menu_image ? 480 : 0;
    return g_fake_menu_image != nullptr;
}
}
