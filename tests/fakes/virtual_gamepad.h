// An SDL virtual game controller in place of a gamepad: every SDL2 button
// and axis, mapped one to one. No hardware and no window needed.
#pragma once

#include <SDL.h>

// The description of one; the caller adds callbacks and user data.
inline SDL_VirtualJoystickDesc virtual_gamepad_desc(uint16_t vendor, uint16_t product) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = "Virtual pad";
    return desc;
}

// Attaches and opens one; its triggers rest at the low end of the virtual
// axis range (the middle would read as half pressed). Null on failure.
inline SDL_Joystick* virtual_gamepad_attach(const SDL_VirtualJoystickDesc& desc) {
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (j) {
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    return j;
}
