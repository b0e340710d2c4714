/*
 * Writes SDL's GUID text for a joystick id, or an empty string when blanked or without a device
 * index.
 */
#include "fakes/joystick_guid_fake.h"

#include "platform/sdl_compat.h"

bool g_joystick_guid_fake_blank = false;

extern "C" void sdlc_joystick_guid_text(int32_t id, char* out, int size) {
    if (size < 1) return;
    out[0] = 0;
    const int index = sdlc_device_index(id);
    if (g_joystick_guid_fake_blank || index < 0) return;
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), out, size);
}
