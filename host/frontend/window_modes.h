/* The game window's modes (windowed, borderless desktop, exclusive
 * fullscreen) and the display geometry the presenters and the widescreen
 * code use: the adaptive view, the widescreen projection, the internal
 * resolution of a legacy supersampling factor and the display's pixel
 * height. Main thread only. */
#ifndef BRANTOVEX_HOST_WINDOW_MODES_H
#define BRANTOVEX_HOST_WINDOW_MODES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

typedef struct PsxWindowFullscreen {
    int32_t mode; /* 0 windowed, 1 borderless desktop, 2 exclusive */
    int32_t windowed_x, windowed_y, windowed_w, windowed_h;
    bool maximized, resizable, bordered, cursor_visible;
} PsxWindowFullscreen;

extern PsxWindowFullscreen s_window_fullscreen;
extern int g_ws_projection_mode, g_ws_projection_num, g_ws_projection_den;
extern int g_netplay_local_viewport, g_netplay_local_viewport_projection;

/* Back to the windowed defaults (start-up, before the configured mode). */
void psx_window_fullscreen_reset(void);
/* 0 on success or when already in mode; -1 for a bad argument or a failed
 * switch (steps taken stay taken; the mode changes only on success). */
int psx_window_fullscreen_set(struct SDL_Window* window, unsigned mode);

/* The aspect the adaptive view picks for a w x h window. */
void adaptive_view_aspect(int w, int h, int* num, int* den);
/* Tick step: follows the window's shape when the adaptive view is on. */
void adaptive_view_update(struct SDL_Window* window);
/* Stores a display aspect and applies it to the presenters, the SDL
 * logical presentation and the widescreen projection. */
void display_aspect_apply(int num, int den);
void refresh_widescreen_projection(void);

int psx_ir_from_supersampling(int factor, int base_height);
unsigned psx_sdl_display_pixel_height(struct SDL_Window* window);

#ifdef __cplusplus
}
#endif

#endif
