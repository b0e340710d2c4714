/* The frame scheduler of the network-play engine, which is not part of this
 * build: every frame is its own wire frame and nothing stalls. */
#ifndef BRANTOVEX_NETPLAY_PSX_NETPLAY_SCHED_H
#define BRANTOVEX_NETPLAY_PSX_NETPLAY_SCHED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Do nothing. */
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(void);
void np_sched_post_admit(void);
void np_sched_set_admit_stall(const char* tag);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(void);
void np_sched_note_episode_boundary(void);
void psx_netplay_timesync_on_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);

/* Return 0: false, none, a zero count. */
int np_sched_pre_admit(void);
/* Other results. */
uint32_t np_sched_wire_for_sim(uint32_t frame); /* its argument */
int np_sched_real_delay_enabled(void);          /* 1 */
/* Puts "stub" into *tag when tag is not null; returns 1. */
int np_sched_on_remote_miss(uint32_t sim, uint32_t wire, int32_t lead, int32_t delay,
                            int32_t budget, const char** tag);
const char* np_sched_admit_stall_tag(void); /* "" */

#ifdef __cplusplus
}
#endif

#endif
