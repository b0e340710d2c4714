// The SDL adapter's mouse state for tests: the buttons g_mouse_fake_buttons
// holds (bit n - 1 for button n) read as held.
#pragma once

#include <cstdint>

extern uint32_t g_mouse_fake_buttons;
