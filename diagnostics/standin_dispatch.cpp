// Stand-in for the interpreter's two JSON probes, which are not built yet.
// Delete this file when runtime/dispatch provides them.
#include "runtime/dispatch/dispatch_records.h"

// Returns length 0 and leaves the buffer unwritten, so a caller must go by the result and not read
// the text.
extern "C" int dirty_ram_re954_json(char*, int) { return 0; }

// The call/return window and the boundary probe's settings; the interpreter
// records nothing into them yet.
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t g_callret_lo, g_callret_hi;
uint64_t g_callret_seq;
PsxCallretRecord g_callret_ring[PSX_CALLRET_RING_SIZE];
// Armed needs the low bound strictly below the high one; equal bounds, as at start when both are
// zero, read as unarmed.
extern "C" int callret_armed(void) { return g_callret_lo < g_callret_hi ? 1 : 0; }

namespace {
constexpr int kXprobeWatchMax = 64;
struct XprobeSettings {
    int frame_trip, stk_kb, warmup;
    int tripped;
    int watch_consumed;
    int watch_n;
    uint32_t watched[kXprobeWatchMax];
};
XprobeSettings s_xprobe_settings;
}  // namespace

// Arming again clears the tripped flag but keeps the watch list, so the list may be set before or
// after this call.
extern "C" void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_xprobe_settings.tripped = 0;
    s_xprobe_settings.frame_trip = frame_trip;
    s_xprobe_settings.stk_kb = stk_kb;
    s_xprobe_settings.warmup = warmup;
}

// Replaces the whole list; null or blank text empties it, and entries past the 64th are dropped.
// For example "0x10, 8 zz 0" stores 0x10 and 8: the letters are skipped one by one and the zero is
// parsed but not kept.
extern "C" void dirty_ram_xprobe_watch_set(const char* text) {
    XprobeSettings& x = s_xprobe_settings;
    x.watch_consumed = 1;
    x.watch_n = 0;
    for (const char* p = text ? text : ""; *p && x.watch_n < kXprobeWatchMax;) {
        if (std::strchr(" \t\r\n,;", *p)) {
            p++;
            continue;
        }
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        // Nothing was converted, so p must step on by itself or the loop would never end.
        if (end == p) {
            p++;
            continue;
        }
        if (v) x.watched[x.watch_n++] = static_cast<uint32_t>(v);
        p = end;
    }
}

extern "C" int dirty_ram_xprobe_watch_count(void) { return s_xprobe_settings.watch_n; }

extern "C" int dirty_ram_xprobe_watch_get(int index, uint32_t* out) {
    if (index < 0 || index >= s_xprobe_settings.watch_n) return 0;
    if (out) *out = s_xprobe_settings.watched[index];
    return 1;
}

extern "C" int dirty_ram_xprobe_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const XprobeSettings& x = s_xprobe_settings;
    int n = std::snprintf(buf, size,
                          "{\"tripped\":%s,\"trip_frame\":0,\"mixed_depth_now\":0,"
                          "\"first_depth_frame\":0,\"first_depth_cycle\":0,\"frame_trip\":%d,"
                          "\"stk_kb_trip\":%d,\"warmup\":%d,\"watched\":[",
                          x.tripped ? "true" : "false", x.frame_trip, x.stk_kb, x.warmup);
    // snprintf returns the length it wanted to write, so n can reach or pass size; the test stops
    // the appends before size - n drops to zero or below.
    for (int i = 0; i < x.watch_n && n >= 0 && n < size; i++)
        n += std::snprintf(buf + n, size - n, "%s\"0x%08X\"", i ? "," : "", x.watched[i]);
    if (n >= 0 && n < size)
        n += std::snprintf(buf + n, size - n, "],\"summary\":[],\"detail\":[]}");
    // With size 100, a text of 99 characters fits beside its terminator and returns 99; one of 100
    // was cut and returns 0.
    return n >= 0 && n < size ? n : 0;
}
