/* The network-play engine is not part of this build; these are the answers
 * its entry points give to the runtime. */
#ifndef BRANTOVEX_NETPLAY_NETPLAY_INACTIVE_H
#define BRANTOVEX_NETPLAY_NETPLAY_INACTIVE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_active(void);                                    /* always 0 */
int psx_netplay_cd_bisect_active(void);                          /* always 0 */
uint32_t psx_netplay_sim_tick(void);                             /* always 0 */
int psx_netplay_is_resimulating(void);                           /* always 0 */
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);          /* nothing */
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* pc); /* always 0 */
uint32_t psx_netplay_rb_sticky_bb_pc(void);                      /* always 0 */

#ifdef __cplusplus
}
#endif

#endif
