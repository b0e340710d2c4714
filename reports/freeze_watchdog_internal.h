// Between the freeze watchdog's sampler and its dump writer. Internal.
#ifndef BRANTOVEX_REPORTS_FREEZE_WATCHDOG_INTERNAL_H
#define BRANTOVEX_REPORTS_FREEZE_WATCHDOG_INTERNAL_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "diagnostics/freeze_classify.h"

// Everything one period reads from the main thread, with plain loads.
struct FreezeValues {
    int64_t wall;
    uint64_t frame, cycle;
    uint32_t cur_fn, store_pc;
    uint64_t total_checks;
    int32_t dispatch_count;
    uint32_t in_exception;
    uint64_t cooldown_left, exception_entries, reentry_blocks;
    uint32_t sio_pending;
    int32_t sio_countdown;
    uint32_t sio_stat, sio_ctrl, card_active;
    uint32_t mc_max_state, tx_writes;
    uint32_t i_stat, i_mask;
    uint64_t tcp_ms;
    int tcp_drops;
    uint16_t t1_count, t1_target;
    uint32_t t1_mode;
    uint64_t t1_irq_fired;
};

struct FreezeWatchdog {
    char s_backend[32] = "psx-runtime";
    long s_main_thread_id;
    pthread_t s_main_thread;
    bool s_have_main_thread;
    std::atomic<int> s_started{0};
    HeartbeatRing ring;
    int s_last_wedge_kind;
    FreezeDumpPolicy s_dump_policy;
    std::atomic<int> s_dump_in_progress{0};
    std::atomic<uint32_t> s_dump_sequence{0};
    std::atomic<int> s_fatal_dumped{0};
};

extern FreezeWatchdog g_freeze_watchdog;

void freeze_gather(FreezeValues* v);
HeartbeatSample freeze_sample_of(const FreezeValues& v);
// One line of the sample ring, without its trailing comma.
int freeze_format_ring_line(char* buf, size_t size, const HeartbeatSample& s);
// 1 when a complete dump was written.
int freeze_dump_write(const FreezeValues& v);
void freeze_dump_main_stack_json(FILE* f);
// One heartbeat period: sample, judge, maybe dump, rewrite the file.
void heartbeat_write(void);

#endif
