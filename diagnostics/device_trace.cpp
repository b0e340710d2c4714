/*
 * Keeps the latest interrupt requests in a fixed ring, driven by one counter. That counter is the
 * total, the next sequence number and, modulo the ring size, the next slot, so readers find the
 * oldest record without a head index. Arming only switches recording on or off; the records and
 * the numbering last until a reset.
 */
#include "diagnostics/device_trace.h"

#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/recorder_stamps.h"

namespace {

// Static so that arming never allocates (32 MiB).
DeviceTraceRecord s_ring[DEVICE_TRACE_RING];
uint64_t s_seq;
int s_armed;

}  // namespace

extern "C" void device_trace_arm(int on) { s_armed = on ? 1 : 0; }
extern "C" int device_trace_is_armed(void) { return s_armed; }
extern "C" uint64_t device_trace_total(void) { return s_seq; }

extern "C" void device_trace_reset(void) {
    s_seq = 0;
    std::memset(s_ring, 0, sizeof s_ring);
}

extern "C" void device_trace_note(int source, uint32_t detail) {
    if (!s_armed) return;
    DeviceTraceRecord& r = s_ring[s_seq % DEVICE_TRACE_RING];
    r.seq = s_seq;
    r.cycle = g_recorder_stamps.cycle();
    r.frame = uint32_t(s_frame_count);
    r.source = uint32_t(source);
    r.detail = detail;
    ++s_seq;
}

extern "C" unsigned device_trace_get(DeviceTraceRecord* out, unsigned n) {
    if (!out || !n) return 0;
    uint64_t count = s_seq < DEVICE_TRACE_RING ? s_seq : DEVICE_TRACE_RING;
    if (count > n) count = n;
    // After 1048580 notes, n = 10 gives first = 1048570, read from slots 1048570 to 1048575 and
    // then 0 to 3.
    const uint64_t first = s_seq - count;
    for (uint64_t i = 0; i < count; ++i) out[i] = s_ring[(first + i) % DEVICE_TRACE_RING];
    return unsigned(count);
}

extern "C" const char* device_source_str(unsigned source) {
    static const char* const kNames[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                         "timer2", "sio0", "sio1",  "spu", "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}
