/* SDL2 opened at the program's first SDL call, not at its start: the
 * library pulls in some fifty others (X11, Wayland, sound servers), which a
 * headless run never uses. The SDL2 functions the program and Dear ImGui's
 * SDL back end call are defined here under their own names and passed on to
 * the library, so callers include <SDL.h> and call SDL as usual. */
#ifndef BRANTOVEX_PLATFORM_SDL_LIBRARY_H
#define BRANTOVEX_PLATFORM_SDL_LIBRARY_H

#ifdef __cplusplus
extern "C" {
#endif

/* The library's function `name`, the library opened on the first call. When
 * the library or the function is missing the program ends with a message
 * naming it: nothing that calls SDL can go on without it. */
void* psx_sdl_function(const char* name);

/* 1 once the library is open. */
int psx_sdl_loaded(void);

#ifdef __cplusplus
}
#endif

#endif
