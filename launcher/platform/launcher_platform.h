/* The launcher window: SDL with an OpenGL 3.3 core context, its size
 * metrics, pictures and textures, boot-timing marks and the text hook. Main
 * thread only. */
#ifndef BRANTOVEX_LAUNCHER_PLATFORM_LAUNCHER_PLATFORM_H
#define BRANTOVEX_LAUNCHER_PLATFORM_LAUNCHER_PLATFORM_H

#include <SDL.h>
#include <stdint.h>

#include "platform/boot_timing.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherPlatform {
    SDL_Window* window;
    SDL_GLContext gl_context;
    int32_t logical_width, logical_height; /* user-interface size, logical units */
    int32_t pixel_width, pixel_height;     /* drawable size */
    float display_scale;
    float content_ratio; /* window width / logical width */
} LauncherPlatform;

typedef struct LauncherTexture {
    uint32_t id; /* 0 when loading failed */
    int32_t width, height;
} LauncherTexture;

/* The smallest window the player can size it to, in logical units: every
 * page's texts still fit whole. */
enum { LAUNCHER_MIN_LOGICAL_WIDTH = 1000, LAUNCHER_MIN_LOGICAL_HEIGHT = 720 };

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
/* The smallest size the player can give the window, in logical units. */
void launcher_platform_set_minimum_size(LauncherPlatform* p, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_present(LauncherPlatform* p);
void launcher_platform_close(LauncherPlatform* p);
/* Whether closing the window also shuts SDL down (default 1). */
void launcher_platform_set_quit_sdl(int quit);
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);

/* Size arithmetic of the open step, apart from SDL. `usable_w` or
 * `usable_h` of 0 or below means no usable area is known. */
void launcher_platform_initial_size(int width, int height, int usable_w, int usable_h, int* out_w,
                                    int* out_h);
/* `ZIR_FORCE_USABLE_BOUNDS` as "%dx%d" with two positive numbers: 1. */
int launcher_platform_forced_bounds(int* w, int* h);
/* Metrics from the window size, the pixel size and SDL's scale (0 when SDL
 * reports none), with `force_scale` the value of `ZIR_FORCE_SCALE` (null when
 * unset). Fills the four metric fields of *p. */
void launcher_platform_compute_metrics(LauncherPlatform* p, int w, int h, int pixel_w, int pixel_h,
                                       float sdl_scale, const char* force_scale);

/* 8-bit RGBA rows, top first; free with launcher_image_free. */
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(uint8_t* pixels);
/* Alpha 0 for every pixel within `tolerance` of the top-left colour in red,
 * green and blue (one linear walk); a negative tolerance counts as 0. */
void launcher_image_colorkey(uint8_t* rgba, int width, int height, int tolerance);
LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);

const char* launcher_i18n_language(void);
/* Every launcher text passes through here (a translation table hooks in). */
const char* launcher_i18n_text(const char* text);

#ifdef __cplusplus
}
#endif

#endif
