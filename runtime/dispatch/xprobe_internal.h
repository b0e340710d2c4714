/* The boundary probe's state, shared by its note (xprobe_note.cpp) and its
 * settings and report (xprobe.cpp). Main thread only. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_XPROBE_INTERNAL_H
#define BRANTOVEX_RUNTIME_DISPATCH_XPROBE_INTERNAL_H

#include <stdint.h>

namespace xprobe {

constexpr int kWatchMax = 32;
constexpr uint32_t kDetailRing = 16384;
constexpr uint32_t kSummaryRing = 512;
constexpr uint32_t kOpResumeNote = 6;
constexpr uint32_t kPhysA954 = 0x0001A954u;

struct XprobeDetail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t ra, target, data, sp, r31, stk_kb, istat, imask;
    uint16_t depth;
    uint8_t op, site;
};

struct XprobeSummary {
    uint32_t frame, crossings, a954, depth_max, stk_max_kb;
    uint64_t cycles;
};

struct XprobeState {
    uint32_t s_xprobe_watch[kWatchMax];
    int watch_n;
    int watch_loaded;       // the list came from the environment or a setter
    int thresholds_loaded;  // the thresholds came from the environment or an arm
    int g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup;
    int s_xprobe_tripped;
    uint32_t trip_frame;
    int64_t s_xf_frame;
    uint32_t s_xf_crossings, s_xf_a954, s_xf_depth_max, s_xf_stk_max_kb;
    uint64_t s_xf_cyc_start, s_xf_cyc_last;
    uint64_t s_xf_first_record;  // detail sequence of the frame's first record
    int first_depth_seen;
    uint32_t first_depth_frame;
    uint64_t first_depth_cycle;
    uint64_t detail_seq, summary_seq;
    uint64_t notes[2];  // notes before and after probed calls
};

extern XprobeState x;
extern XprobeDetail g_xdet[kDetailRing];
extern XprobeSummary g_xsum[kSummaryRing];

// Fills the watch list from text (automatic bases, at most 32 entries).
void parse_watch(const char* text);
bool watched(uint32_t target);
// The current frame as a summary record.
XprobeSummary current_summary();

}  // namespace xprobe

#endif
