// Fake of the input bindings' keyboard answers for player 1: tests set the
// pad word, the stick bytes the held stick keys push, and the d-pad test.
#pragma once

#include <cstdint>
#include <string>

struct KeybindsFake {
    int pad_word = -1;                      // -1: nothing held
    int stick_bytes[4] = {-1, -1, -1, -1};  // -1: that stick key not held
    int dpad_active = 0;
    int init_calls = 0;
    std::string init_path;  // the path the last init was given
};
extern KeybindsFake g_keybinds_fake;
