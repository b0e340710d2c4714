/* The program's window icon, "brantovex.png" shipped beside the program:
 * found once per process and set on SDL windows. Main thread only. */
#ifndef BRANTOVEX_HOST_PSX_WINDOW_ICON_H
#define BRANTOVEX_HOST_PSX_WINDOW_ICON_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>

/* The first of base/assets/brantovex.png, base/brantovex.png and
 * base/../assets/brantovex.png that is a regular file; "" when none is. */
std::string window_icon_candidate(const std::string& base);

extern "C" {
#endif

struct SDL_Window;

/* The icon file's path or "" (never null); computed at the first call and
 * returned unchanged afterwards, also when empty. */
const char* psx_window_icon_path(const char* argv0);
/* Decodes an icon file into 8-bit RGBA (stb_image, 4 channels); null for
 * an empty, unreadable or undecodable file. Free with psx_window_icon_free. */
uint8_t* psx_window_icon_decode(const char* path, int* w, int* h);
void psx_window_icon_free(uint8_t* pixels);
/* Sets the icon on a window; any failure leaves SDL's default icon. */
void psx_apply_window_icon(struct SDL_Window* window, const char* argv0);

#ifdef __cplusplus
}
#endif

#endif
