/* The rollback layer of the network-play engine, which is not part of this
 * build: nothing rewinds, resimulates or holds the tip. */
#ifndef BRANTOVEX_NETPLAY_PSX_NETPLAY_RB_H
#define BRANTOVEX_NETPLAY_PSX_NETPLAY_RB_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Do nothing. */
void psx_netplay_rb_bind(void);
/* A start reports nothing back. psx_netplay_rb_active still answers 0 after it, so callers have to
   branch on that query and not on having called this. */
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(void);
void psx_netplay_rb_flush_resume(void);
/* No snapshot follows, and psx_netplay_rb_snap_count does not rise, so nothing should wait for it
   to do so. */
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(void);
void psx_netplay_rb_boot_dig0_note_peer(void);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);

/* Return 0: false, none, a zero count. */
int psx_netplay_rb_top_level_resume_active(void);
/* On 0, pc has not been written; initialise it before the call if it is read afterwards. */
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* pc);
int psx_netplay_rb_begin_rewind(void);
int psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
/* Here 0 means that no mismatch is recorded, not a time. Test for it before subtracting: at clock
   5000 the difference would look like a mismatch lasting 5000 ms. */
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
/* A 0 cannot be told from frame number 0, so ask psx_netplay_rb_active first. */
uint32_t psx_netplay_rb_episode_target(void);
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
int psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
/* This stays at 0 while the caller's frames advance, so a wait for it to reach a later frame would
   not end. */
uint32_t psx_netplay_rb_confirmed_frontier(void);
int psx_netplay_rb_confirmed_remaining(void);
int psx_netplay_rb_episode_count(void);
uint32_t psx_netplay_rb_take_replay_ticks(void);
uint32_t psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
int psx_netplay_rb_snap_count(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
/* The 0 stands for no estimate, whereas psx_lobby_member_latency_ms uses -1 for that. */
int psx_netplay_rb_rtt_estimate_ms(void);
/* Other results. */
/* Copies the whole CPU context and clears the copy's pc, when both are given. */
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);

#ifdef __cplusplus
}
#endif

#endif
