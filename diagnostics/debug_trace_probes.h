/* The PC probe of the debug server: up to 16 guest PCs whose visits would
 * be counted and sampled. Armed by its commands or, at the server start,
 * from PSX_WQ_INTRO_PROBE and PSX_PC_PROBE. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_TRACE_PROBES_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_TRACE_PROBES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PC_PROBE_SLOTS 16
#define PC_PROBE_SAMPLES 64

typedef struct PcProbeSlot {
    uint32_t pc; /* physical */
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index;
    uint32_t last_frame, t0_zero, t0_nonzero;
} PcProbeSlot;

typedef struct PcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
} PcProbeSample;

typedef struct DebugPcProbe {
    PcProbeSlot s_pc_probe[PC_PROBE_SLOTS];
    int s_pc_probe_n;
    int s_pc_probe_armed;
    PcProbeSample s_pc_probe_samples[PC_PROBE_SAMPLES];
    uint32_t s_pc_probe_sample_n;
    uint32_t s_pc_probe_sample_max;
} DebugPcProbe;

extern DebugPcProbe g_debug_pc_probe;

/* Arms the probe from the environment at the server start; 1 when armed. */
int debug_pc_probe_arm_from_env(void);

#ifdef __cplusplus
}
#endif

#endif
