// The pixel height of a window's display, apart from the window modes so the
// OpenGL bring-up can ask for it without the modes' settings.
#include "host/frontend/window_modes.h"

#include "platform/sdl_compat.h"

extern "C" {

unsigned psx_sdl_display_pixel_height(SDL_Window* window) {
    int display = window ? sdlc_window_display(window) : 0;
    if (display == 0) display = 1;  // the primary
    float density = 1.0f;
    const int h = sdlc_display_mode_height(display, &density);
    if (h <= 0) return 0;
    if (!(density > 0.0f)) density = 1.0f;
    return unsigned(float(h) * density + 0.5f);
}

}  // extern "C"
