/* Rewind: the last few seconds of play kept as in-memory raw save states, one
 * every few presented frames, each with a 128 x 96 thumbnail, and a browser
 * strip to step through them and load one. Capture and loading happen at the
 * safe point; frame counting, the browser keys and the slide are driven by
 * the frontend's per-frame tick. Main thread only. */
#ifndef BRANTOVEX_STATE_REWIND_H
#define BRANTOVEX_STATE_REWIND_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The player's settings, handed over before psx_rewind_configure. */
void psx_rewind_set_enabled(int on);
void psx_rewind_set_interval(int frames);
void psx_rewind_set_depth(int count);
/* Resolves the settings and allocates ring and thumbnails. */
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
int psx_rewind_enabled(void);

void psx_rewind_note_frame(void);
void psx_rewind_poll(CPUState* cpu, uint32_t hint);

int psx_rewind_toggle(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
void psx_rewind_move(int delta);
void psx_rewind_accept(void);
void psx_rewind_cancel(void);
void psx_rewind_present_tick(uint32_t now_ms);
float psx_rewind_slide(void);
int psx_rewind_is_open(void);
int psx_rewind_needs_present(void);
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
