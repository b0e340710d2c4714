// What the frontend's frame and present paths call of the network-play
// glue. They serve a running session, so the frontend asks
// psx_netplay_active() first.
#pragma once

#include <cstddef>

// Presents the last picture again while the engine holds the simulation,
// at most once per hold period.
void netplay_hold_last_present_tick(void);

// One present-to-present gap while a session runs with timing on.
void netplay_note_present(void);
// PSX_NETPLAY_TIMING, read once.
bool netplay_timing_on(void);
// The FPS report's timing line: the 95th percentile and the largest
// present gap, guest and barrier milliseconds per frame and the share of
// replayed ticks; the samples start again. False while timing is off.
bool netplay_timing_report(char* buf, size_t size);

// The per-frame admit barrier: waits until the engine admits the next
// frame, keeping the window alive and giving up on stalls. pad_word is the
// frame's pad word, or -1 to sample player one's device.
void netplay_barrier_admit(int pad_word);

// Forces a renderer set-up whose VRAM the CPU owns.
void psx_frontend_netplay_force_sw_gpu(void);
