/* The one place where the frontend meets SDL. The frontend is written
 * against the SDL3 calls its design names; this build has SDL2, so each
 * sdlc_ function here is the SDL3 call (named in its comment) done with the
 * SDL2 counterpart. Main thread only. */
#ifndef BRANTOVEX_PLATFORM_SDL_COMPAT_H
#define BRANTOVEX_PLATFORM_SDL_COMPAT_H

#include <SDL.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD) unless both are already up. */
int sdlc_init_video(void);
/* SDL_Quit. */
void sdlc_quit(void);
const char* sdlc_error(void);
/* SDL_GetTicks: milliseconds since SDL started. */
uint64_t sdlc_ticks(void);
/* SDL_SetHint / SDL_SetHintWithPriority(..., SDL_HINT_OVERRIDE). */
void sdlc_set_hint(const char* name, const char* value, int override_priority);

enum { SDLC_WINDOW_RESIZABLE = 1, SDLC_WINDOW_HIDDEN = 2, SDLC_WINDOW_HIGH_DENSITY = 4 };
/* SDL_CreateWindow(title, w, h, flags). */
SDL_Window* sdlc_create_window(const char* title, int w, int h, int flags);
void sdlc_destroy_window(SDL_Window* window);
/* SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay()): 1 and the size. */
int sdlc_primary_usable_bounds(int* w, int* h);
/* SDL_GetDisplayForWindow: a display number, 0 when SDL cannot tell. */
int sdlc_window_display(SDL_Window* window);
/* SDL_GetCurrentDisplayMode(d)->refresh_rate (primary for d = 0); 0 when
 * there is no mode or no rate. */
double sdlc_display_refresh_hz(int display);
void sdlc_set_window_title(SDL_Window* window, const char* title);
const char* sdlc_window_title(SDL_Window* window);

/* SDL_CreateRenderer(window, NULL). With the "opengl" driver hint set and no
 * OpenGL, SDL3 picks another driver itself; SDL2 fails instead, so the
 * second try (retry != 0) drops the hint and lets SDL2 choose. */
SDL_Renderer* sdlc_create_renderer(SDL_Window* window, int retry);
void sdlc_destroy_renderer(SDL_Renderer* renderer);
/* SDL_SetRenderVSync(renderer, on): 0 on success. */
int sdlc_set_render_vsync(SDL_Renderer* renderer, int on);
/* SDL_SetRenderLogicalPresentation(renderer, w, h, LETTERBOX). */
int sdlc_set_logical_letterbox(SDL_Renderer* renderer, int w, int h);
/* SDL_CreateTexture(renderer, ARGB8888, STREAMING, w, h). */
SDL_Texture* sdlc_create_streaming_texture(SDL_Renderer* renderer, int w, int h);
void sdlc_destroy_texture(SDL_Texture* texture);
/* SDL_SetTextureScaleMode(texture, nearest ? NEAREST : LINEAR). */
int sdlc_set_texture_nearest(SDL_Texture* texture, int nearest);
/* SDL_LockTexture over the top-left w x h corner: the rows and their pitch. */
int sdlc_lock_texture(SDL_Texture* texture, int w, int h, uint32_t** pixels, int* pitch_bytes);
void sdlc_unlock_texture(SDL_Texture* texture);
/* Clear to opaque black (SDL_SetRenderDrawColor + SDL_RenderClear). */
void sdlc_clear_black(SDL_Renderer* renderer);
/* SDL_RenderTexture(renderer, texture, &src, &dst) with float rectangles
 * (x, y, w, h) in logical coordinates. */
int sdlc_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const float src[4],
                        const float dst[4]);
/* SDL_RenderPresent. */
void sdlc_present(SDL_Renderer* renderer);

/* Host events the tick acts on. */
enum { SDLC_EVENT_NONE = 0, SDLC_EVENT_QUIT, SDLC_EVENT_WINDOW_CHANGED, SDLC_EVENT_OTHER };
/* SDL_PollEvent, sorted: quit (SDL_EVENT_QUIT or a close request), window
 * moved to another display / resized / shown (SDL_EVENT_WINDOW_*), other. */
int sdlc_poll_event(void);
/* SDL_PushEvent of a quit event. */
int sdlc_push_quit(void);

/* OpenGL on the window. SDLC_WINDOW_OPENGL asks sdlc_create_window for a
 * window that can carry an OpenGL context. */
enum { SDLC_WINDOW_OPENGL = 8 };
/* SDL_GL_SetAttribute: 0 on success. */
int sdlc_gl_set_attribute(SDL_GLattr attr, int value);
/* SDL_GL_CreateContext (made current by SDL): null on failure. */
SDL_GLContext sdlc_gl_create_context(SDL_Window* window);
/* SDL_GL_DestroyContext. */
void sdlc_gl_destroy_context(SDL_GLContext context);
/* SDL_GL_MakeCurrent: 0 on success. */
int sdlc_gl_make_current(SDL_Window* window, SDL_GLContext context);
/* SDL_GL_SetSwapInterval: 0 on success. */
int sdlc_gl_set_swap_interval(int interval);
/* SDL_GL_GetProcAddress. */
void* sdlc_gl_get_proc_address(const char* name);
/* SDL_GL_SwapWindow. */
void sdlc_gl_swap_window(SDL_Window* window);

#ifdef __cplusplus
}
#endif

#endif
