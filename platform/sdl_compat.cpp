// SDL3 calls of the frontend done with SDL2. Where SDL2 lacks what SDL3
// offers, the closest sound thing is done and said so beside it.
#include "platform/sdl_compat.h"

extern "C" {

int sdlc_init_video(void) {
    const Uint32 want = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    if ((SDL_WasInit(want) & want) == want) return 0;
    return SDL_InitSubSystem(want) == 0 ? 0 : -1;
}

void sdlc_quit(void) { SDL_Quit(); }

const char* sdlc_error(void) { return SDL_GetError(); }

uint64_t sdlc_ticks(void) { return SDL_GetTicks64(); }

void sdlc_set_hint(const char* name, const char* value, int override_priority) {
    if (override_priority)
        SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE);
    else
        SDL_SetHint(name, value);
}

SDL_Window* sdlc_create_window(const char* title, int w, int h, int flags) {
    Uint32 f = 0;
    if (flags & SDLC_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
    if (flags & SDLC_WINDOW_HIDDEN) f |= SDL_WINDOW_HIDDEN;
    if (flags & SDLC_WINDOW_OPENGL) f |= SDL_WINDOW_OPENGL;
    // SDL2 has no pixel-density flag; asking for a high-DPI drawable is the
    // nearest request and is a no-op where the platform has no scaling.
    if (flags & SDLC_WINDOW_HIGH_DENSITY) f |= SDL_WINDOW_ALLOW_HIGHDPI;
    return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, f);
}

void sdlc_destroy_window(SDL_Window* window) {
    if (window) SDL_DestroyWindow(window);
}

int sdlc_primary_usable_bounds(int* w, int* h) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w < 1 || r.h < 1) return 0;
    *w = r.w;
    *h = r.h;
    return 1;
}

int sdlc_window_display(SDL_Window* window) {
    // SDL2 numbers displays from 0 and answers -1 when it cannot tell; the
    // frontend keeps SDL3's convention of 0 for "unknown", so shift by one.
    if (!window) return 0;
    const int index = SDL_GetWindowDisplayIndex(window);
    return index < 0 ? 0 : index + 1;
}

double sdlc_display_refresh_hz(int display) {
    SDL_DisplayMode mode;
    const int index = display > 0 ? display - 1 : 0;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0.0;
    // SDL2 reports whole hertz: a 59.94 Hz panel reads as 59 or 60. Both
    // lie within the 2 % the cadence allows, so the vsync rule still holds;
    // the pacer then runs at the rounded panel period.
    return mode.refresh_rate > 0 ? double(mode.refresh_rate) : 0.0;
}

void sdlc_set_window_title(SDL_Window* window, const char* title) {
    if (window) SDL_SetWindowTitle(window, title);
}

const char* sdlc_window_title(SDL_Window* window) {
    return window ? SDL_GetWindowTitle(window) : "";
}

SDL_Renderer* sdlc_create_renderer(SDL_Window* window, int retry) {
    if (retry) SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    return SDL_CreateRenderer(window, -1, 0);
}

void sdlc_destroy_renderer(SDL_Renderer* renderer) {
    if (renderer) SDL_DestroyRenderer(renderer);
}

int sdlc_set_render_vsync(SDL_Renderer* renderer, int on) {
    return renderer ? SDL_RenderSetVSync(renderer, on ? 1 : 0) : -1;
}

int sdlc_set_logical_letterbox(SDL_Renderer* renderer, int w, int h) {
    // SDL2's logical size letterboxes (or pillarboxes) by default; integer
    // scaling stays off, as in SDL3's letterbox mode.
    SDL_RenderSetIntegerScale(renderer, SDL_FALSE);
    return SDL_RenderSetLogicalSize(renderer, w, h);
}

SDL_Texture* sdlc_create_streaming_texture(SDL_Renderer* renderer, int w, int h) {
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

void sdlc_destroy_texture(SDL_Texture* texture) {
    if (texture) SDL_DestroyTexture(texture);
}

int sdlc_set_texture_nearest(SDL_Texture* texture, int nearest) {
    return SDL_SetTextureScaleMode(texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

int sdlc_lock_texture(SDL_Texture* texture, int w, int h, uint32_t** pixels, int* pitch_bytes) {
    SDL_Rect r{0, 0, w, h};
    void* p = nullptr;
    if (SDL_LockTexture(texture, &r, &p, pitch_bytes) != 0) return -1;
    *pixels = static_cast<uint32_t*>(p);
    return 0;
}

void sdlc_unlock_texture(SDL_Texture* texture) { SDL_UnlockTexture(texture); }

void sdlc_clear_black(SDL_Renderer* renderer) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
}

int sdlc_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const float src[4],
                        const float dst[4]) {
    // SDL2 takes the source as whole pixels; the frontend's sources always are.
    const SDL_Rect s{int(src[0]), int(src[1]), int(src[2]), int(src[3])};
    const SDL_FRect d{dst[0], dst[1], dst[2], dst[3]};
    return SDL_RenderCopyF(renderer, texture, &s, &d);
}

void sdlc_present(SDL_Renderer* renderer) { SDL_RenderPresent(renderer); }

int sdlc_poll_event(void) {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return SDLC_EVENT_NONE;
    if (e.type == SDL_QUIT) return SDLC_EVENT_QUIT;
    if (e.type == SDL_WINDOWEVENT) {
        switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                return SDLC_EVENT_QUIT;
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                return SDLC_EVENT_WINDOW_CHANGED;
            default:
                break;
        }
    }
    return SDLC_EVENT_OTHER;
}

int sdlc_push_quit(void) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    return SDL_PushEvent(&e) == 1 ? 0 : -1;
}

// OpenGL on the window: SDL2 names these calls as SDL3 does, except that
// SDL2 deletes a context where SDL3 destroys it.
int sdlc_gl_set_attribute(SDL_GLattr attr, int value) { return SDL_GL_SetAttribute(attr, value); }

SDL_GLContext sdlc_gl_create_context(SDL_Window* window) {
    return window ? SDL_GL_CreateContext(window) : nullptr;
}

void sdlc_gl_destroy_context(SDL_GLContext context) {
    if (context) SDL_GL_DeleteContext(context);
}

int sdlc_gl_make_current(SDL_Window* window, SDL_GLContext context) {
    return SDL_GL_MakeCurrent(window, context);
}

int sdlc_gl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval); }

void* sdlc_gl_get_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

void sdlc_gl_swap_window(SDL_Window* window) {
    if (window) SDL_GL_SwapWindow(window);
}

}  // extern "C"
