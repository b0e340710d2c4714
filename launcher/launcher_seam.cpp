// Seam of the launcher model and the input bindings (launcher), which are
// not in this tree yet: no boot timing report, default hotkeys that no key
// ever matches. Delete this file when they arrive.
#include "launcher/launcher.h"

extern "C" {
void host_keymap_load(const char*) {}
int host_keymap_match_event(int, uint32_t, uint32_t, uint16_t) { return 0; }
int host_keymap_down(int, const uint8_t*, uint16_t) { return 0; }
int host_keymap_label(int, char* buf, size_t size) {
    if (buf && size) buf[0] = 0;
    return 0;
}
}
