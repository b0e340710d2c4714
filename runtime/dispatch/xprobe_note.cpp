// The boundary probe: counts, per guest frame, the crossings between
// compiled and interpreted code to watched targets, the mixed-call depth
// and the host stack in use, keeps a detail ring and a ring of frame
// summaries, and stops the program once when a frame runs over a threshold.
#include <pthread.h>

#include <cstdlib>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_globals.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/xprobe_internal.h"

namespace {

using namespace xprobe;

// Each note checks its target against the watch list, updates the running frame's totals, appends
// a detail record and only then tests the thresholds, so the crossing that causes a halt is
// already in the ring. The watch list and the thresholds are read from the environment when first
// needed, unless a setter came earlier. A change of frame number closes the old totals into the
// summary ring. The stack top held here is per thread, and 0 means it is not yet known.
thread_local uintptr_t t_stack_base;

const char kTripMessage[] =
    "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
    "threshold \xE2\x80\x94 see xprobe rings)";

int env_int(const char* name) {
    const char* v = std::getenv(name);
    // An unset or non-numeric variable gives 0, which leaves a threshold switched off.
    return v ? int(std::strtol(v, nullptr, 10)) : 0;
}

void start_frame(int64_t frame) {
    // Must come before the resets below, which destroy the finished frame's totals; a negative
    // frame means there is nothing to save.
    if (x.s_xf_frame >= 0) g_xsum[x.summary_seq++ % kSummaryRing] = current_summary();
    x.s_xf_frame = frame;
    // The note that opens the frame is itself a crossing.
    x.s_xf_crossings = 1;
    x.s_xf_a954 = 0;
    x.s_xf_depth_max = x.s_xf_stk_max_kb = 0;
    x.s_xf_cyc_start = x.s_xf_cyc_last = psx_get_cycle_count();
    x.s_xf_first_record = x.detail_seq;
    // The caller reads the depth after this, so a frame's first note records depth 0.
    g_dirty_ram.g_mixed_depth = 0;
}

}  // namespace

extern "C" {

uintptr_t dirty_ram_host_stack_used(void) {
    if (t_stack_base == 0) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            // The reported address is the low end of the stack, so adding the size gives the top
            // from which it grows down.
            if (pthread_attr_getstack(&attr, &addr, &size) == 0)
                t_stack_base = reinterpret_cast<uintptr_t>(addr) + size;
            pthread_attr_destroy(&attr);
        }
        // A failed lookup answers 0 and is tried again on the next call.
        if (t_stack_base == 0) return 0;
    }
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return t_stack_base > here ? t_stack_base - here : 0;
}

void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t return_address,
                                uint32_t site) {
    // Counted before the watch test, so these totals include unwatched targets.
    x.notes[site != 0]++;
    if (!x.watch_loaded) parse_watch(std::getenv("PSX_XPROBE_WATCH"));
    if (!watched(target)) return;
    if (!x.thresholds_loaded) {
        x.thresholds_loaded = 1;
        x.g_xprobe_frame_trip = env_int("PSX_XPROBE_FRAME_TRIP");
        x.g_xprobe_stk_kb = env_int("PSX_XPROBE_STK_KB");
        x.g_xprobe_warmup = env_int("PSX_XPROBE_WARMUP");
    }
    const int64_t frame = int64_t(s_frame_count);
    const bool a954 = (target & 0x1FFFFFFFu) == kPhysA954;
    if (frame != x.s_xf_frame) {
        start_frame(frame);
    } else {
        x.s_xf_crossings++;
    }
    if (a954) x.s_xf_a954++;
    const uint32_t depth = g_dirty_ram.g_mixed_depth > 0 ? uint32_t(g_dirty_ram.g_mixed_depth) : 0;
    if (depth > x.s_xf_depth_max) x.s_xf_depth_max = depth;
    if (depth > 0 && !x.first_depth_seen) {
        x.first_depth_seen = 1;
        x.first_depth_frame = uint32_t(frame);
        x.first_depth_cycle = psx_get_cycle_count();
    }
    x.s_xf_cyc_last = psx_get_cycle_count();
    const uint32_t stk_kb = uint32_t(dirty_ram_host_stack_used() / 1024u);
    if (stk_kb > x.s_xf_stk_max_kb) x.s_xf_stk_max_kb = stk_kb;

    XprobeDetail& d = g_xdet[x.detail_seq++ % kDetailRing];
    d.frame = uint32_t(frame);
    d.cycle = psx_get_cycle_count();
    d.ra = return_address;
    d.target = target;
    // Register 4 (a0) holds the first argument before the call, register 2 (v0) the result after
    // it.
    d.data = cpu ? cpu->gpr[site ? 2 : 4] : 0;
    d.sp = cpu ? cpu->gpr[29] : 0;
    d.r31 = cpu ? cpu->gpr[31] : 0;
    d.stk_kb = stk_kb;
    d.istat = i_stat;
    d.imask = i_mask;
    d.depth = uint16_t(depth > 65535u ? 65535u : depth);
    d.op = kOpResumeNote;
    d.site = uint8_t(site + 20u);

    if (x.s_xprobe_tripped || frame < x.g_xprobe_warmup) return;
    // The limit itself is still allowed: a trip value of 100 halts at crossing 101. Zero or
    // negative turns the test off, and checking that first keeps a negative value from becoming a
    // huge unsigned one.
    const bool over_frames =
        x.g_xprobe_frame_trip > 0 && uint32_t(x.g_xprobe_frame_trip) < x.s_xf_crossings;
    const bool over_stack = x.g_xprobe_stk_kb > 0 && uint32_t(x.g_xprobe_stk_kb) < stk_kb;
    if (over_frames || over_stack) {
        // Latched before the halt, so the state already shows the trip and its frame when the halt
        // runs.
        x.s_xprobe_tripped = 1;
        x.trip_frame = uint32_t(frame);
        psx_fatal_halt(kTripMessage);
    }
}
}
