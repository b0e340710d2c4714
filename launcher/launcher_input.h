// The launcher's own gamepad layer: once per frame it lists the connected
// gamepads, keeps every listed pad open while it stays connected and closes
// it when it goes; binding capture asks whether a pad is at rest and which
// buttons it holds. SDL2's game-controller API stands in for SDL3's gamepad
// API through the platform adapter: SDL2 knows 21 buttons (0..20) where
// SDL3 knows 26, so buttons 21..25 never read as held, and the gyro goes
// through SDL2's game-controller sensor calls. SDL2 numbers instance ids
// from 0, so -1 is "no pad" throughout the launcher. Main thread only.
#pragma once

#include <cstdint>

struct LauncherGamepadInfo {
    int32_t instance_id;
    char name[64];  // SDL's name, "Gamepad" when SDL has none
    char guid[40];  // SDL's GUID text, empty when SDL gives none
    int32_t gyro_valid;
    float gyro_rate;  // third gyro component, radians per second
};

// Fills up to min(max, 8) records and returns the count; opens listed pads,
// closes pads no longer listed (or listed beyond the records); reads the
// gyro when want_gyro is set and switches it off when it is not.
int launcher_input_poll(LauncherGamepadInfo* out, int max, int want_gyro);
// True for a pad that is not open here, or one with no button held and
// every axis within +-7,999.
bool launcher_input_gamepad_at_rest(int32_t instance_id);
// Bit i: SDL gamepad button i held (11..14 the d-pad up, down, left,
// right); 0 for a pad that is not open here.
uint32_t launcher_input_gamepad_button_mask(int32_t instance_id);
// Closes every open pad (gyro off first); called when the window closes.
void launcher_input_shutdown();
