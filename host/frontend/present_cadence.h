/* Present cadence: the guest frame period from the video standard, the host
 * panel's rate and when driver vsync owns the cadence, manual fast forward,
 * the accelerated-load and movie-skip present skipping, and the present ring.
 * Main thread only. */
#ifndef BRANTOVEX_HOST_PRESENT_CADENCE_H
#define BRANTOVEX_HOST_PRESENT_CADENCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Presented-frame record; PresentPath 0 blank, 1 native43, 2 wide, 3 canonical. */
typedef struct PresentRingEntry {
    uint32_t frame;
    uint16_t width;
    uint16_t rows;
    uint16_t out_width;
    uint16_t nw_extra;
    uint8_t path;
    uint8_t wide_fallback;
    uint8_t game_mode;
    uint8_t present_native_43;
    int32_t tag_age;
    uint16_t gte_verts;
    uint16_t ovh_prims;
} PresentRingEntry;

#define PRESENT_RING_SIZE 4096u

extern uint64_t s_frame_pacer;
extern int g_present_vsync_disabled;
extern int g_manual_turbo_latched;

void sync_guest_cadence_to_video_standard(void);
/* Probes the window's display; callers call it only while a window exists. */
void refresh_host_display_cadence(int force, int now);
/* The probe's decision for display d with rate r (0 none). */
void present_cadence_take_panel(int display, double rate, int force);
void apply_present_cadence(void);
unsigned present_effective_swap_interval(void);
int psx_present_vsync_owns_cadence(void);

/* Manual fast forward: the toggle, the held state (hotkey or pad binding),
 * the multiplier (-1 unpaced, else 2..16) read once from
 * PSX_FAST_FORWARD_SPEED, and its parse rule. */
void fast_forward_toggle_flip(void);
void present_cadence_set_turbo_held(int held);
int manual_fast_forward_multiplier(void);
int fast_forward_parse_speed(const char* text);

/* The faster cadences of one tick, in order: manual fast forward, load
 * acceleration / boot turbo (turbo), movie skip (fmv_skip). Returns 1 when
 * this tick's present is skipped; *paced is 1 when one of them already waited
 * on the pacer so the tick's own wait is skipped. */
int present_cadence_fast_paths(int turbo, int fmv_skip, int* paced);
/* The tick's own wait: one period of g_settings.present.frame_period_ms when it is above 0,
 * then latency mark 1. */
void present_cadence_pace_frame(void);
/* The start-up line that says which cadence was chosen. */
void present_cadence_print_summary(void);
/* Load acceleration for one tick: load = a CD load is in progress in a
 * started game. Engages after more than 3 consecutive load ticks (at once
 * when a load resumes during the hold-over) and stays engaged for
 * g_settings.turbo.load_release_frames ticks after the load. 1 while engaged. */
int load_acceleration_step(int load);
/* Consecutive ticks of the current load (0 without one). */
int load_acceleration_run(void);
/* 1 while presentation runs faster than the guest. */
int psx_presentation_fast_forward(void);
void present_cadence_set_presentation_fast_forward(int on);
uint64_t present_cadence_turbo_frames(void);

/* The wait the cadence uses; tests put a recorder in its place. */
void present_cadence_set_pacer(void (*wait)(uint64_t* deadline, double period_ms));

PresentRingEntry* present_ring_commit(uint8_t path, uint16_t width, uint16_t rows,
                                      uint16_t out_width);
uint64_t present_ring_total(void);
int present_ring_get(uint64_t seq, PresentRingEntry* out);

/* Per-run reset (boot): counters, latch, pacer deadline, panel memory. */
void present_cadence_reset(void);

#ifdef __cplusplus
}
#endif

#endif
