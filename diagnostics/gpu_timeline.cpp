/*
 * Keeps the newest GPU_TIMELINE_RING events: a note stamps cycle and frame into the slot at
 * s_total modulo the ring size, and readers fetch by absolute index. Freezing turns notes into
 * no-ops, so the held history stays put while it is read.
 */
#include "diagnostics/gpu_timeline.h"

#include "diagnostics/debug_globals.h"
#include "diagnostics/recorder_stamps.h"

namespace {

GpuTimelineRecord s_ring[GPU_TIMELINE_RING];
uint64_t s_total;
int s_frozen;

}  // namespace

extern "C" void gpu_timeline_note(uint8_t kind, uint32_t a, uint32_t b) {
    if (s_frozen) return;
    GpuTimelineRecord& r = s_ring[s_total % GPU_TIMELINE_RING];
    r.cycle = *g_recorder_stamps.charged_cycle;
    r.frame = uint32_t(s_frame_count);
    r.a = a;
    r.b = b;
    r.kind = kind;
    ++s_total;
}

extern "C" int gpu_timeline_set_frozen(int frozen) {
    s_frozen = frozen ? 1 : 0;
    return s_frozen;
}

extern "C" uint64_t gpu_timeline_total(void) { return s_total; }

extern "C" void gpu_timeline_reset_for_tests(void) {
    for (GpuTimelineRecord& r : s_ring) r = GpuTimelineRecord{};
    s_total = 0;
    s_frozen = 0;
}

extern "C" int gpu_timeline_get(uint64_t index, GpuTimelineRecord* out) {
    // With s_total at 32770, indexes 2 to 32769 are held and 0 and 1 are overwritten. The first
    // test also keeps the subtraction from wrapping.
    if (index >= s_total || s_total - index > GPU_TIMELINE_RING) return 0;
    if (out) *out = s_ring[index % GPU_TIMELINE_RING];
    return 1;
}

extern "C" const char* gpu_timeline_kind_name(uint8_t kind) {
    static const char* const kNames[] = {
        "?",      "vblank",  "disp_start",   "draw_area",    "ll_start",
        "ll_end", "present", "present_skip", "disp_capture", "fill"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}
