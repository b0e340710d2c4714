// Recording fake of what the frontend's overlays and display geometry call
// in the widescreen layer, the GTE, the OpenGL presenter and the save-state
// services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WsConfigureCall {
    int num, den;
    uint32_t anchor;
    int hud, mode;
};
extern std::vector<WsConfigureCall> g_fake_ws_configure;
extern std::vector<std::pair<int, int>> g_fake_gte_aspect;
extern int g_fake_game_started;  // answer of fntrace_is_game_started
// Images the save-state services hand out (null: none).
extern const uint32_t* g_fake_rewind_image;
extern int g_fake_rewind_w, g_fake_rewind_h;
extern float g_fake_rewind_slide;
extern const uint32_t* g_fake_menu_image;
// Answer of psx_selfcheck_resim_active (0: no self-check window runs).
extern int g_fake_selfcheck_resim;
void display_neighbours_fake_reset();
