/* The resampling audio buffer between the guest's 44,100 Hz sound and the
 * host device's rate: a ring of pushed frames read through a windowed-sinc
 * polyphase filter whose step a small control loop nudges so the fill stays
 * near its target. No lock of its own: the user serialises push and pull. */
#ifndef BRANTOVEX_HOST_RESAMPLING_BUFFER_H
#define BRANTOVEX_HOST_RESAMPLING_BUFFER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
    int32_t channels;
    double input_rate;
    double output_rate;
    int32_t taps;
    int32_t phases;
    double target_fill_ms;
    double max_fill_ms;
    double kp;
    double ki;
    double max_deviation;
    double error_tc_ms;
    double slew_pct_per_s;
    double dead_band_ms;
    double reserved_a;
    double reserved_b;
} RabConfig;

typedef struct RabStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underrun_frames;
    uint64_t overflow_drops;
    double last_fill_ms;
    double ratio_correction;
} RabStats;

typedef struct RabState {
    RabConfig config;
    int32_t half;
    float* coeffs;
    float* ring;
    int64_t capacity;
    uint64_t write_pos;
    double read_pos;
    double step;
    double filtered_error;
    double ratio_correction;
    double integral;
    double output_gain;
    int32_t primed;
    float last_output[2];
    RabStats stats;
} RabState;

void rab_config_defaults(RabConfig* config);
/* 0, or 1 missing argument, 2 channels, 3 taps, 4 phases, 5 rates, 6 table
 * allocation, 7 ring allocation. Does not release a previous table or ring. */
int rab_init(RabState* state, const RabConfig* config);
void rab_free(RabState* state);
void rab_push(RabState* state, const int16_t* samples, int frames);
/* Always fills all frames of out; returns frames. */
int rab_pull(RabState* state, int16_t* out, int frames);
double rab_fill_ms(const RabState* state);
void rab_get_stats(const RabState* state, RabStats* stats);

#ifdef __cplusplus
}
#endif

#endif
