/* The freeze watchdog's judgement: a ring of progress samples taken every
 * 100 ms, the classification of the last 1.9 s into a kind of wedge, and
 * the policy that decides which wedges earn a freeze dump (one per class:
 * hard freezes, and the other kinds together). Pure: the watchdog thread
 * gathers the samples. */
#ifndef BRANTOVEX_DIAGNOSTICS_FREEZE_CLASSIFY_H
#define BRANTOVEX_DIAGNOSTICS_FREEZE_CLASSIFY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FREEZE_RING = 64,
    FREEZE_WINDOW = 20, /* samples needed before any judgement */
    FREEZE_KIND_NONE = 0,
    FREEZE_KIND_HARD = 1,
    FREEZE_KIND_REENTRY_STORM = 2,
    FREEZE_KIND_SLOW_FRAMES = 3,
    FREEZE_KIND_FATAL = 4,
    FREEZE_KIND_SPIN = 5
};

typedef struct HeartbeatSample {
    uint64_t frame;
    uint64_t cyc;
    uint64_t exc_re;
    uint64_t dirty_insns;
    uint32_t cur_fn;
    uint32_t store_pc;
    uint32_t i_stat;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    uint8_t in_exc;
    uint8_t mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
} HeartbeatSample;

typedef struct HeartbeatRing {
    HeartbeatSample s_ring[FREEZE_RING];
    int s_ring_head;  /* next slot written */
    int s_ring_count; /* samples since the last reset, at most 64 */
} HeartbeatRing;

typedef struct FreezeDumpPolicy {
    uint32_t written;
    uint32_t failed;
    uint32_t suppressed;
    uint32_t clear_streak;
    uint32_t episode_kind;
    uint32_t pending_kind;
    uint32_t other_failures;
    uint32_t hard_failures;
    uint32_t other_done;
    uint32_t hard_done;
    uint32_t episode_active;
} FreezeDumpPolicy;

void heartbeat_ring_push(HeartbeatRing* ring, const HeartbeatSample* sample);
/* The i-th retained sample, oldest first (i < s_ring_count). */
const HeartbeatSample* heartbeat_ring_at(const HeartbeatRing* ring, int i);

/* The wedge kind of the last 1.9 s; `mdec_recent(n)` tells whether the
 * movie decoder decoded within the last n frames (null: never). */
int freeze_classify(const HeartbeatRing* ring, int (*mdec_recent)(int));

/* 1 when a dump of `kind` is granted (the policy then awaits its result). */
int freeze_dump_policy_observe(FreezeDumpPolicy* policy, int kind, int fatal_set);
void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int ok);

const char* freeze_kind_name(int kind);

#ifdef __cplusplus
}
#endif

#endif
