// Seam of the game-side keyboard bindings (launcher), which are not in this
// tree yet: no key is ever held and there is no keybinds.ini. A file of its
// own, so that tests can put a keyboard of their own in its place. Delete it
// when the bindings arrive.
#include "launcher/keybinds.h"

extern "C" {
int psx_keybinds_pad_word(const uint8_t*, int) { return -1; }
void psx_keybinds_sticks(const uint8_t*, int, uint8_t*) {}
int psx_keybinds_dpad_active(const uint8_t*, int) { return 0; }
void psx_keybinds_init(const char*) {}
}
