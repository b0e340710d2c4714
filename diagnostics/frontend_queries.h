/* What the device debug commands read and switch in the host frontend: the
 * load-acceleration and audio-sink switches, the load-transition ring, the
 * audio output state and the movie-skip settings. The frontend sits above
 * the debug server, so the program hands these in; a null entry reads as 0
 * (or as nothing recorded) and a null setter changes nothing. */
#ifndef BRANTOVEX_DIAGNOSTICS_FRONTEND_QUERIES_H
#define BRANTOVEX_DIAGNOSTICS_FRONTEND_QUERIES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One change of the read, load or turbo state. */
typedef struct DebugLoadTransition {
    uint32_t frame;
    uint32_t ms;
    uint16_t load_run;
    uint8_t cd_read;
    uint8_t cd_load;
    uint8_t turbo;
} DebugLoadTransition;

#define DEBUG_LOAD_TRANSITIONS 512u

typedef struct DebugFrontendQueries {
    int (*turbo_loads_get)(void);
    void (*turbo_loads_set)(int on);
    uint64_t (*turbo_frames)(void);
    int (*audio_sink_get)(void);
    void (*audio_sink_set)(int on);
    int (*audio_sink_active)(void);
    uint64_t (*audio_sink_frames)(void);
    uint64_t (*load_transition_total)(void);
    /* 1 with a copy while entry seq is still held. */
    int (*load_transition_get)(uint64_t seq, DebugLoadTransition* out);
    /* 1 while audio output is active; any pointer may be null. */
    int (*audio_out_stats)(double* fill_ms, double* target_ms, uint64_t* underruns,
                           uint64_t* overflow_drops, double* correction, int* legacy,
                           int* host_rate);
    void (*fmv_config)(int* auto_skip, uint32_t* total_table, uint32_t* movie_id,
                       uint32_t* no_xa_hold, const char** config_path);
} DebugFrontendQueries;

/* Copies the record; null clears every entry. */
void debug_frontend_set_queries(const DebugFrontendQueries* queries);
/* The record in force (never null). */
const DebugFrontendQueries* debug_frontend_queries(void);

#ifdef __cplusplus
}
#endif

#endif
