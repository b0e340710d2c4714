/* Pre-mapping of the few small libraries of the boot code region on a
 * background thread, so that their first load by the dispatcher is cheap.
 * The thread only maps and unmaps files: registration and overlay_init
 * happen later, when load_one_dll loads the same path. Slots move only by
 * atomic exchange; a loaded image is released by the main thread only. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_IMAGE_WARM_H
#define BRANTOVEX_OVERLAYS_OVERLAY_IMAGE_WARM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Jobs seeded but not yet processed, and images mapped so far. */
extern uint32_t g_overlay_image_warm_loaded;
extern uint32_t g_overlay_image_warm_pending;

struct OverlayImageWarmJob;
/* Queues the boot-region libraries (region 0x00010000, 1 to 8 functions,
 * not suppressed) on one low-priority thread. */
void overlay_image_warm_seed_boot_text(void);
/* The thread's body; frees the job. */
void overlay_image_warm_main(struct OverlayImageWarmJob* job);

#ifdef __cplusplus
}

enum OverlayImageWarmSlotState : int32_t {
    kWarmIdle = 0,
    kWarmQueued = 1,
    kWarmLoaded = 2,
    kWarmCancelled = 3,
    kWarmFailed = -1
};

/* Whether the thread may run at all, and the earliest tick (ms) it may map. */
void overlay_image_warm_configure(int enabled, uint64_t not_before_ms);
/* A queued slot is cancelled; a loaded image is unmapped (main thread). */
void overlay_image_warm_cancel(int cache_index);
void overlay_image_warm_release(int cache_index);
/* Once the candidate table is full: every queued slot cancelled and every
 * loaded image released, a single time. */
void overlay_image_warm_drop_all(void);
int overlay_image_warm_dropped(void);
int32_t overlay_image_warm_state(int cache_index);
/* Back to idle slots, warming on, no delay (tests: no thread may run). */
void overlay_image_warm_reset(void);
#endif

#endif
