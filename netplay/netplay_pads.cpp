// The two pad operations of the inactive session layer: the dead zone the
// engine applies to a staged sample, and the release of the session pads.
#include "netplay/netplay_inactive.h"
#include "runtime/devices/sio/sio.h"

extern "C" {

void psx_netplay_normalize_pad(NetplayPadSample* sample) {
    if (!sample) return;
    sample->valid = 1;
    for (uint8_t& stick : sample->sticks)
        if (sample->analog == 0 || (stick >= 105 && stick <= 151)) stick = 128;
}

// The serial port's reset of the session pads answers -1 (it has no result
// of its own here), and this passes it on.
int psx_netplay_release_pads(void) {
    sio_netplay_canonicalize_session_pads();
    return -1;
}

}  // extern "C"
