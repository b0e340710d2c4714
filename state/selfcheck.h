/* The determinism self-check: a diagnostic mode (PSX_RB_SELFCHECK) that,
 * every few hundred frames, snapshots the machine, records the pad input and
 * state digests of the next frames, then reloads the snapshot several times,
 * replays the input and compares the digests frame by frame. One PASS or
 * FAIL line per window on standard error. Main thread only. */
#ifndef BRANTOVEX_STATE_SELFCHECK_H
#define BRANTOVEX_STATE_SELFCHECK_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);

int psx_selfcheck_enabled(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_defer_present(void);

/* The frontend's pad hand-off, slot 0..7: kept while arming or recording. */
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2,
                            uint8_t axis3, int analog);
/* 1 when the masher wrote this frame's button word into *pad. */
int psx_selfcheck_mash_override(uint16_t* pad);
/* Once per frame after the frontend's input step; hold_off keeps a new
 * window from starting. */
void psx_selfcheck_finish_frame(int hold_off);
/* At the safe point: the window's snapshot, or a reload not tied to a present. */
void psx_selfcheck_poll(CPUState* cpu, uint32_t hint);
/* At each vertical-blank present: a pending reload, between two frames. */
void psx_selfcheck_flush_load(void);

#ifdef __cplusplus
}
#endif

#endif
