/*
 * Answers the scheduler's calls from constants and arguments alone, so a stall tag that is set
 * never comes back from its getter.
 */
#include "netplay/psx_netplay_sched.h"

extern "C" {

/* Do nothing. */
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(void) {}
void np_sched_post_admit(void) {}
void np_sched_set_admit_stall(const char*) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(void) {}
void np_sched_note_episode_boundary(void) {}
void psx_netplay_timesync_on_episode_boundary(void) {}
void np_sched_arm_absurd_invent_catchup(void) {}

/* Return 0: false, none, a zero count. */
int np_sched_pre_admit(void) { return 0; }
/* Other results. */
uint32_t np_sched_wire_for_sim(uint32_t frame) { return frame; }
int np_sched_real_delay_enabled(void) { return 1; }

int np_sched_on_remote_miss(uint32_t, uint32_t, int32_t, int32_t, int32_t, const char** tag) {
    // The tag points at a string literal, which lives as long as the program; callers may keep the
    // pointer but must not free it.
    if (tag) *tag = "stub";
    return 1;
}

const char* np_sched_admit_stall_tag(void) { return ""; }

}  // extern "C"
