// The frame history's state and its slot lookup, apart from the recorder so
// that the freeze dump can read the history without pulling in the GPU.
#include "reports/debug_frame_history_internal.h"

namespace debug_history_detail {
FrameHistory s_hist;
const bool s_hist_started = [] {
    s_hist.display_ring_switch = -1;
    return true;
}();

uint64_t history_oldest() {
    const uint64_t count = s_hist.s_history_count;
    return count >= DEBUG_HISTORY_FRAMES ? count - DEBUG_HISTORY_FRAMES : 0;
}

const FrameRecord* history_slot(uint64_t n) {
    if (!s_hist.s_frame_history || n < history_oldest() || n >= s_hist.s_history_count)
        return nullptr;
    return &s_hist.s_frame_history[n % DEBUG_HISTORY_FRAMES];
}
}  // namespace debug_history_detail
