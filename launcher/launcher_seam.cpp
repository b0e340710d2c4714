// Seam of the launcher model and the input bindings (launcher), which are
// not in this tree yet: no boot timing report, default hotkeys. Delete this
// file when they arrive.
#include "launcher/launcher.h"

extern "C" {
void launcher_boot_timing_mark(const char*) {}
void host_keymap_load(const char*) {}
}
