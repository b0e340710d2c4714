/*
 * Answers keyboard binding queries for player 1 from one global record; other players get neutral
 * replies.
 */
#include "fakes/keybinds_fake.h"

#include "host/bindings/psx_keybinds.h"

KeybindsFake g_keybinds_fake;

extern "C" {
int psx_keybinds_pad_word(const uint8_t*, int player) {
    return player == 1 ? g_keybinds_fake.pad_word : -1;
}
void psx_keybinds_sticks(const uint8_t*, int player, uint8_t* sticks) {
    if (player != 1 || !sticks) return;
    // Negative entries keep the caller's byte: {-1, 255, -1, -1} changes sticks[1] alone.
    for (int i = 0; i < 4; i++)
        if (g_keybinds_fake.stick_bytes[i] >= 0)
            sticks[i] = uint8_t(g_keybinds_fake.stick_bytes[i]);
}
int psx_keybinds_dpad_active(const uint8_t*, int player) {
    return player == 1 ? g_keybinds_fake.dpad_active : 0;
}
void psx_keybinds_init(const char* path) {
    g_keybinds_fake.init_calls++;
    g_keybinds_fake.init_path = path ? path : "(null)";
}
}
