/* Protects photosensitive players from flashing: a frame whose mean colour
 * jumps too far from the last shown one is replaced, in place, by a partial
 * step towards it; a flashing pattern stays eased while it lasts. Works on
 * ARGB8888 frames. Nothing in this program engages it yet. */
#ifndef BRANTOVEX_LAUNCHER_UI_TARVO_FLASH_GUARD_H
#define BRANTOVEX_LAUNCHER_UI_TARVO_FLASH_GUARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarvoFlashGuard {
    uint32_t* history; /* the frame last shown, tightly packed rows */
    size_t capacity;   /* pixels allocated */
    int width, height;
    int primed;
    int limit;         /* largest mean channel change per frame; 0 is off */
    int shown_mean[3]; /* blue, green, red of the last frame shown */
    int input_mean[3]; /* blue, green, red of the last frame as it came in */
    int run;           /* frames eased in a row */
    int direction;     /* sign of the last large change, 0 before any */
    int hold;          /* frames left in the flashing episode */
    uint64_t frames, limited_frames, flashes;
    int max_delta;
} TarvoFlashGuard;

typedef struct TarvoFlashGuardStats {
    uint64_t frames, limited_frames, flashes;
    int max_delta;
    int active;
} TarvoFlashGuardStats;

TarvoFlashGuard* tarvo_flash_guard_create(void);
void tarvo_flash_guard_destroy(TarvoFlashGuard* guard);
void tarvo_flash_guard_set_limit(TarvoFlashGuard* guard, int limit);
int tarvo_flash_guard_get_limit(const TarvoFlashGuard* guard);
void tarvo_flash_guard_reset(TarvoFlashGuard* guard);
/* 1 when the frame was eased (changed), else 0. pitch is in bytes. */
int tarvo_flash_guard_apply(TarvoFlashGuard* guard, uint32_t* pixels, int width, int height,
                            int pitch);
void tarvo_flash_guard_get_stats(const TarvoFlashGuard* guard, TarvoFlashGuardStats* out);

#ifdef __cplusplus
}
#endif

#endif
