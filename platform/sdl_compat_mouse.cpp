// The mouse-state call of the SDL adapter, alone in its file: tests that
// hold mouse buttons link their own in its place (tests/fakes).
#include "platform/sdl_compat.h"

extern "C" uint32_t sdlc_mouse_buttons(void) { return SDL_GetMouseState(nullptr, nullptr); }
