// Fake of the SIO's host-side pad setters for tests that do not bring in the
// devices: it records what the frontend hands to port 1.
#pragma once

#include <cstdint>

struct SioPadFake {
    uint16_t buttons[2] = {0xFFFF, 0xFFFF};
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    int analog = 0, requested_type = -1, connected = 0, config_capable = 1;
    uint8_t rumble_small = 0, rumble_large = 0;
    int state_writes = 0;
};
extern SioPadFake g_sio_pad_fake;
