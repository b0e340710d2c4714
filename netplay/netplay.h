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

#ifdef __cplusplus
}
#endif

#endif
