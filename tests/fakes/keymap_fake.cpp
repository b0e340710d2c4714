#include "fakes/keymap_fake.h"

#include "host/bindings/host_keymap.h"

KeymapFake g_keymap_fake;

extern "C" {
int host_keymap_match_event(int action, uint32_t key, uint32_t, uint16_t modifiers) {
    for (const KeymapFakeChord& c : g_keymap_fake.chords) {
        if (c.action != action || c.key != key) continue;
        const bool mods_ok =
            c.modifiers ? (modifiers & c.modifiers) != 0 : (modifiers & 0x0FC3) == 0;
        if (mods_ok) return 1;
    }
    return 0;
}
int host_keymap_down(int action, const uint8_t*, uint16_t) {
    return action >= 0 && action < 32 && (g_keymap_fake.held_actions >> action & 1u);
}
// No chord has a label: the panels that name a key show their default one.
const char* host_keymap_label(int, char* buf, size_t size) {
    if (!buf || size == 0) return "";
    buf[0] = 0;
    return buf;
}
}
