/* The GPU timeline: GPU-side events (vertical blank, display start, drawing
 * area, linked-list DMA, presents, fills) with the guest cycle and frame. */
#ifndef BRANTOVEX_DIAGNOSTICS_GPU_TIMELINE_H
#define BRANTOVEX_DIAGNOSTICS_GPU_TIMELINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_TIMELINE_RING 32768u

typedef enum GpuTimelineKind {
    GPU_TL_VBLANK = 1,
    GPU_TL_DISP_START = 2,
    GPU_TL_DRAW_AREA = 3,
    GPU_TL_LL_START = 4,
    GPU_TL_LL_END = 5,
    GPU_TL_PRESENT = 6,
    GPU_TL_PRESENT_SKIP = 7,
    GPU_TL_DISP_CAPTURE = 8,
    GPU_TL_FILL = 9,
} GpuTimelineKind;

typedef struct GpuTimelineRecord {
    uint64_t cycle;
    uint32_t frame;
    uint32_t a;
    uint32_t b;
    uint8_t kind;
} GpuTimelineRecord;

void gpu_timeline_note(uint8_t kind, uint32_t a, uint32_t b);
int gpu_timeline_set_frozen(int frozen);
uint64_t gpu_timeline_total(void);
/* Empties and thaws the timeline; tests only. */
void gpu_timeline_reset_for_tests(void);
/* 1 and the record while `index` is still held, else 0. */
int gpu_timeline_get(uint64_t index, GpuTimelineRecord* out);
const char* gpu_timeline_kind_name(uint8_t kind);

#ifdef __cplusplus
}
#endif

#endif
