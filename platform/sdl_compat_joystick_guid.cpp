// The joystick GUID call of the SDL adapter, alone in its file: tests of a
// pad that reports no GUID link their own in its place (tests/fakes).
#include "platform/sdl_compat.h"

extern "C" void sdlc_joystick_guid_text(int32_t id, char* out, int size) {
    if (size < 1) return;
    out[0] = 0;
    const int index = sdlc_device_index(id);
    if (index < 0) return;
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), out, size);
}
