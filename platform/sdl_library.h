/* SDL2 opened at the program's first SDL call, not at its start: the
 * library pulls in some fifty others (X11, Wayland, sound servers), which a
 * headless run never uses. Callers include <SDL.h> and call SDL as usual;
 * without the library, the first call ends the program with a message. */
#ifndef BRANTOVEX_PLATFORM_SDL_LIBRARY_H
#define BRANTOVEX_PLATFORM_SDL_LIBRARY_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 once the library is open. */
int psx_sdl_loaded(void);

#ifdef __cplusplus
}
#endif

#endif
