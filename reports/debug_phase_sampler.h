/* Samples the emulation thread's execution phase every millisecond: per
 * second counts over the last 64 seconds and hot-address tables of native
 * overlay and static code. */
#ifndef BRANTOVEX_REPORTS_DEBUG_PHASE_SAMPLER_H
#define BRANTOVEX_REPORTS_DEBUG_PHASE_SAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_PHOT_SLOTS 4096

typedef struct DebugPhaseSlot {
    uint64_t second;
    uint32_t all, interp, native, static_code, gpu, exception;
} DebugPhaseSlot;

typedef struct DebugHotTable {
    uint32_t addr[DEBUG_PHOT_SLOTS]; /* 0 = free */
    uint64_t cnt[DEBUG_PHOT_SLOTS];
    uint64_t total;
    uint64_t drops;
} DebugHotTable;

typedef struct DebugPhaseSampler {
    DebugPhaseSlot s_phase_sec[64];
    uint64_t s_phase_samples_all;
    uint64_t s_phase_interp_all;
    DebugHotTable s_phot;  /* native overlay code */
    DebugHotTable s_phots; /* static code */
} DebugPhaseSampler;

/* The sampler's tables; written only by the sampler thread. */
extern DebugPhaseSampler g_debug_phase;

/* Starts the detached sampler thread once; it runs until the process ends. */
void debug_phase_sampler_start(void);
/* One sample: wall second, phase (1 interpreter, 2 native overlay, 3 static
 * code, 4 GPU), overlay routine in progress, last static entry, exception. */
void debug_phase_sample(uint64_t second, int phase, uint32_t overlay_pc, uint32_t static_pc,
                        uint32_t in_exception);
/* Counts addr in a hot table (bounded probe; a full probe counts a drop). */
void debug_phase_hot_count(DebugHotTable* table, uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif
