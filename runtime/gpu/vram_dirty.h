// Which VRAM rows were written since the last save-state snapshot.
//
// Every writer of VRAM reports the rows it touches; the save-state code copies
// only those rows into its mirror, or all of VRAM while tracking is off.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 while tracking is on. Writers test it before calling
// gpu_vram_dirty_mark_row_impl, which does not look at it.
extern uint32_t g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(uint32_t row);
void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
uint32_t gpu_vram_dirty_row_count(void);
// The eight mask words: row r is bit r % 64 of word r / 64.
const uint64_t* gpu_vram_dirty_mask(void);
// "PSX_NET_VRAM_DIRTY_VERIFY": read once, on when set, not empty and not
// starting with '0'.
int gpu_vram_dirty_verify_enabled(void);

#ifdef __cplusplus
}
#endif
