// Seam of the host volume, which belongs to the on-screen messages (not in
// this tree yet): a plain value, full by default. Delete this file when the
// on-screen messages arrive with their own volume.
#include "host/host_volume.h"

namespace {
int s_volume = 100;
}

extern "C" {
int host_volume_get(void) { return s_volume; }
void host_volume_set(int v) { s_volume = v < 0 ? 0 : (v > 100 ? 100 : v); }
}
