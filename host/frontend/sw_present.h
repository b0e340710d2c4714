/* Software presentation: the displayed picture scanned out of VRAM into a
 * staging buffer of ARGB pixels, smoothed or blended when asked, and drawn
 * through an SDL renderer with a streaming texture, letterboxed or
 * pillarboxed at the display aspect. Main thread only. */
#ifndef BRANTOVEX_HOST_SW_PRESENT_H
#define BRANTOVEX_HOST_SW_PRESENT_H

#include <SDL.h>
#include <stdbool.h>
#include <stdint.h>

#include "runtime/gpu/gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A frame ready for the texture: w x h pixels at pitch w. */
typedef struct SwStagedFrame {
    uint32_t* pixels;
    uint32_t w, h;
    uint32_t rows; /* picture rows presented (before the scale) */
    int pillarbox; /* shown at the 4:3 width inside the logical width */
    int depth24;
} SwStagedFrame;

SDL_Renderer* sw_present_renderer(void);
int ensure_sw_sdl_present(void);
int ensure_sdl_present_texture(int w, int h);
bool ensure_sdl_pixel_buf_capacity(uint64_t pixels);

/* Writes a 24-bit picture into `buffer` (width x frame height). */
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* buffer, unsigned width);
/* 60-fps smoothing of a finished frame, in place. */
void smooth_60_present(uint32_t* pixels, unsigned w, unsigned h, bool enable);

/* The present step of the tick. */
void sw_present_frame(void);
/* Re-presents the held last frame (modal menus). */
void rewind_pause_present(void);

/* The scan-out part of the present: rows, path,
 * staging, present-ring entry, scan-out, smoothing and blend (the display
 * must be enabled; 24-bit cut-over tracking runs before). 0 and the
 * frame, 1 when the OpenGL renderer presented it from its VRAM, or -1 when
 * the staging buffer cannot hold it. */
int sw_present_stage(const GpuDisplayInfo* info, SwStagedFrame* out);
/* Copies the frame into texture rows (pitch in pixels) and, for a frame
 * shorter than the texture, one black row below it. */
void sw_present_copy_rows(uint32_t* dst, int dst_pitch_px, int dst_rows, const SwStagedFrame* f);
/* Destination rectangle (x, y, w, h) in logical coordinates. */
void sw_present_dest_rect(int scale, int logical_w, uint32_t rows, int pillarbox, float dst[4]);

/* Black frame for a disabled display; one per disabled period. */
void sw_present_blank(const GpuDisplayInfo* info);
/* Network play's held present: the last picture again, only when renderer,
 * texture and a held picture exist. 1 when presented. */
int sw_present_hold_last(void);
/* A state load asks for one more present even while the display is off. */
void sw_present_force_after_load(void);
/* After a state or rewind load: smoothing dropped (unless kept), one more
 * present forced, and the 24-bit cut-over tracking restarted with the
 * display's depth now. */
void sw_present_after_state_load(int depth24_now, int keep_smoothing);
/* After a self-check snapshot load: the cut-over blank cleared; while a
 * movie shows (24-bit, MDEC or a CD stream) also the rest of the above,
 * smoothing kept, with the tracking restarted from `picture_movie` (24-bit
 * display or recent MDEC decoding). */
void sw_present_after_snapshot_load(int movie_now, int picture_movie);
/* Per-run reset: 24-bit tracking, smoothing, hold, blank and force flags. */
void sw_present_reset_run(void);
/* Start-up creation of renderer, logical presentation, staging buffer and
 * texture for the largest frame; prints the start-up failure and returns 1
 * when one of them fails, 0 otherwise. */
int sw_present_bringup(void);
/* The staging buffer alone (640 x 576 pixels per unit of scale squared, the
 * scale at most 4), as the OpenGL path needs it; 1 after printing the
 * failure. */
int sw_present_staging_bringup(void);
/* Releases texture, renderer and staging buffer (shutdown). */
void sw_present_release(void);

/* Counters a test or the debug server reads. */
uint64_t sw_present_count(void);
extern int g_present_slow_count;

#ifdef __cplusplus
}
#endif

#endif
