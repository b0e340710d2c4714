/* What the CD-ROM controller uses from subsystems that have no header of
 * their own yet. Each block names the subsystem that provides it; when that
 * subsystem's header arrives, include it instead of the block. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_CDROM_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_DEVICES_CDROM_NEIGHBOURS_H

#include <stdint.h>
#include "diagnostics/debug_globals.h"
#include "diagnostics/event_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Provided by the diagnostics: the global event ring. The controller
 * records kind 3 (line raised, source 2), kind 9 (queued: source 17 with
 * the command, source 18 with a read stream's first delay) and kind 10
 * (dequeued: source 19 with the interrupt code). */

/* Provided by the host frontend: guest vertical blanks so far. */

/* Provided by the interrupt controller: cycles since the last vertical
 * blank (read only for a diagnostic log line). */
uint32_t interrupts_get_cycles_since_vblank(void);

/* Provided by the network-play front end: whether the CD-ROM command log
 * of bisection is on (0 in this program), the simulation tick and whether
 * a resimulation runs. */
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);

/* Provided by the DMA controller: 1 while a channel 3 transfer runs. */
int dma_cdrom_transfer_active(void);

/* Provided by the diagnostics' audio trace: kind 9 is a run of silent XA
 * frames (the sector's LBA, the packed run). */
void audio_trace_event(uint32_t kind, uint64_t a, uint64_t b);

/* Provided by the save-state slots: per-disc slot names (0 clears). */
void savestate_set_disc_scope(int disc);

#ifdef __cplusplus
}
#endif

#endif
