/* Network play as the program start-up and shutdown see it. The engine is
 * not part of this build: netplay/netplay_seam.cpp answers for it (every
 * start fails with the reason); netplay/netplay_inactive.h holds the answers
 * the runtime gets. */
#ifndef BRANTOVEX_NETPLAY_NETPLAY_H
#define BRANTOVEX_NETPLAY_NETPLAY_H

#include "netplay/netplay_inactive.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_netplay_cold_reset(void);
void psx_netplay_shutdown(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_bind_cpu(void);
int psx_netplay_start(void);
void netplay_start_failure_text(int code, char* sentence, int sentence_size, char* detail,
                                int detail_size);

/* The launcher's disc check asks these only during a network-play launch. */
void psx_lobby_set_disc_fp(const char* fingerprint);

#ifdef __cplusplus
}

namespace BrantovexV4 {
struct NetplayDiscExpect;
}
/* The disc the session expects, or null. */
const BrantovexV4::NetplayDiscExpect* netplay_expect_for_disc(void);
#endif

#endif
