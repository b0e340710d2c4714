/*
 * Answers the adapter's button query from a test-set global, initially zero.
 */
#include "fakes/mouse_fake.h"

#include "platform/sdl_compat.h"

uint32_t g_mouse_fake_buttons = 0;

extern "C" uint32_t sdlc_mouse_buttons(void) { return g_mouse_fake_buttons; }
