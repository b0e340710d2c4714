// Fake of the host hotkey chords: a test binds an action to a key code and
// a modifier mask (any of the mask's bits held, or none when the mask is 0)
// and says which actions read as held. Labels are empty.
#pragma once

#include <cstdint>
#include <vector>

struct KeymapFakeChord {
    int action;
    uint32_t key;
    uint16_t modifiers;
};
struct KeymapFake {
    std::vector<KeymapFakeChord> chords;
    unsigned held_actions = 0;  // bit per action for host_keymap_down
};
extern KeymapFake g_keymap_fake;
