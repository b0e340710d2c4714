// Seam of the launcher model, which is not in this tree yet: no boot timing
// report. Delete this file when it arrives.
#include "launcher/launcher.h"

extern "C" {
void launcher_boot_timing_mark(const char*) {}
}
