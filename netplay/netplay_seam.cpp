// Seam of the network-play front end (netplay), which is not in this tree
// yet: network play is inactive, as it always is in this build. Delete this
// file when the inactive entry points arrive.
#include "netplay/netplay.h"

#include <cstdio>

extern "C" {
void psx_netplay_cold_reset(void) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_bind_cpu(void) {}
int psx_netplay_start(void) { return -1; }
void netplay_start_failure_text(int, char* sentence, int sentence_size, char* detail,
                                int detail_size) {
    if (sentence && sentence_size > 0)
        std::snprintf(sentence, size_t(sentence_size), "%s",
                      "network play is not part of this build");
    if (detail && detail_size > 0) detail[0] = 0;
}
void psx_lobby_set_disc_fp(const char*) {}
}

const BrantovexV4::NetplayDiscExpect* netplay_expect_for_disc(void) { return nullptr; }
