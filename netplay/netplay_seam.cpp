// Seam of the network-play front end (netplay), which is not in this tree
// yet: network play is inactive, as it always is in this build. Delete this
// file when the inactive entry points arrive.
#include "host/startup_neighbours.h"

extern "C" {
void psx_netplay_cold_reset(void) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_bind_cpu(void) {}
}
