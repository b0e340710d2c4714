/* The host frontend as the program entry sees it: the game window with its
 * presenters, the per-vertical-blank tick and their shutdown. Main thread
 * only. */
#ifndef BRANTOVEX_HOST_FRONTEND_H
#define BRANTOVEX_HOST_FRONTEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

/* Opens SDL video, the game window sized for the display aspect, probes the
 * panel's refresh rate and creates the software presenter; prints the
 * start-up failure ("SDL_Init failed: %s", "SDL_CreateWindow failed: %s",
 * ...) and returns 1 when one happens (the entry then exits 1), else 0.
 * Sets the window icon (argv0 helps find it) and the configured fullscreen
 * mode. Prints the present cadence line last. Not called when headless. */
int frontend_window_open(const char* title, const char* argv0);
/* Registers sdl_vblank_present as the GPU's vertical-blank callback (also
 * when headless). */
void frontend_register_vblank(void);
/* Destroys texture, renderer and window and quits SDL; safe to call when
 * any of them was never created. */
void frontend_window_close(void);
/* Resets the per-run statics (window-title counters, present skips, 24-bit
 * tracking, smoothing, pacer deadline) for a boot. */
void frontend_reset_run_statics(void);

/* The game window, or null. */
struct SDL_Window* frontend_window(void);
/* Whether the window asked for a high-density drawable, its size and its
 * size in pixels; all 0 without a window. Any pointer may be null. */
void frontend_window_metrics(int* hidpi, int* window_w, int* window_h, int* drawable_w,
                             int* drawable_h);
/* Window size for a requested width (0 automatic), the aspect and the
 * primary display's usable bounds (have_bounds 0 when unknown). */
void frontend_window_size(int win_w, int num, int den, int have_bounds, int bw, int bh, int* w,
                          int* h);

/* The vertical-blank callback. */
void sdl_vblank_present(void);

#ifdef __cplusplus
}
#endif

#endif
