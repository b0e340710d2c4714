/* Start-input diagnostics: environment switches that make pad sampling
 * write one standard-error line per Start sample, to compare when a Start
 * press reaches the game. Each switch is on only for exactly "1", read once
 * on first use, with its banner. */
#ifndef BRANTOVEX_NETPLAY_START_INPUT_DIAG_H
#define BRANTOVEX_NETPLAY_START_INPUT_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
/* Negative sdl/cap/deb/sio print "na"; the others print 0 or 1. */
void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio,
                          int latch, int tip_hold, int resim);

int psx_start_consumer_enabled(void);
/* The next offline frame number (the first is 1), or 0 when logging is off. */
uint32_t psx_start_consumer_offline_frame(void);
/* One line per new frame number or changed Start state of pad slot 0 or 1. */
void psx_start_consumer_note(uint32_t slot, uint32_t sim, uint16_t buttons);

#ifdef __cplusplus
}
#endif

#endif
