/* What the rings and traces stamp on a record beside the values their
 * callers hand them: the guest clock, the interrupt registers and the
 * execution mode, owned by modules above the recorders. Each owner points
 * its field at what it keeps when the program that holds it starts; a field
 * nobody filled keeps its default, which reads 0. Main thread only. */
#ifndef BRANTOVEX_DIAGNOSTICS_RECORDER_STAMPS_H
#define BRANTOVEX_DIAGNOSTICS_RECORDER_STAMPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecorderStamps {
    /* Guest cycles run so far, with those of the batch not yet charged. */
    uint64_t (*cycle)(void);
    /* The clock as charged: the cycle count without the open batch. */
    const uint64_t* charged_cycle;
    const uint32_t* irq_status;
    const uint32_t* irq_mask;
    /* The native overlay whose load is in progress, 0 when none. */
    uint32_t (*overlay_in_progress)(void);
    /* Non-zero while the interpreter runs guest code. */
    const int* interpreter_active;
} RecorderStamps;

/* The fields as filled; never null. */
extern RecorderStamps g_recorder_stamps;

/* Fields left NULL keep what they hold. */
void recorder_stamps_attach(const RecorderStamps* part);

#ifdef __cplusplus
}
#endif

#endif
