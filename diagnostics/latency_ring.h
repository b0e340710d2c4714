/* The latency ring: for every host frame, the input time and three points of
 * the present path on the high-resolution counter, summarised as latency
 * statistics. */
#ifndef BRANTOVEX_DIAGNOSTICS_LATENCY_RING_H
#define BRANTOVEX_DIAGNOSTICS_LATENCY_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LATENCY_RING_SIZE 4096u

typedef enum LatencyMark {
    LATENCY_INPUT = 0,      /* frame opened, input sampled */
    LATENCY_PACED = 1,      /* after frame pacing */
    LATENCY_SWAP_BEGIN = 2, /* before the buffer swap */
    LATENCY_SWAP_END = 3,   /* after the buffer swap */
} LatencyMark;

typedef struct LatencyRecord {
    uint64_t stamp[4]; /* 0: not stamped */
    uint64_t seq;
} LatencyRecord;

/* Opens the next frame and stamps its input time; returns that stamp. */
uint64_t latency_ring_frame_begin(void);
/* Stamps mark k (1..3) of the newest frame; other k are ignored. */
void latency_ring_mark(int k);
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
int latency_ring_summary_json(char* buf, int size, int n);
int latency_ring_dump_json(char* buf, int size, int n);
/* Forgets every frame, the backend name and the present mode; tests only. */
void latency_ring_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
