// The frame record buffer: guest memory reads of one chosen frame, caught by
// the read watch the memory bus calls while it is armed.
#include <cstdlib>
#include <cstring>

#include "reports/debug_frame_history.h"
#include "reports/debug_frame_history_internal.h"
#include "diagnostics/debug_globals.h"
#include "reports/debug_server.h"
#include "runtime/core/cycles.h"

namespace debug_history_detail {
FrameRecords s_records;
const bool s_records_started = [] {
    s_records.s_rec_frame = -1;
    return true;
}();
}  // namespace debug_history_detail

using namespace debug_history_detail;

namespace {

// The bus hands reads inside the watched range to the frame records while the
// watch is armed.
void record_ram_read(uint32_t offset, uint32_t value) {
    FrameRecords& r = s_records;
    if (offset < r.s_rwatch_lo || offset >= r.s_rwatch_hi) return;
    if (r.s_rec_frame < 0 || static_cast<uint64_t>(r.s_rec_frame) != s_frame_count) return;
    if (r.s_rec_count >= DEBUG_REC_CAPACITY) {
        r.s_rec_overflow++;
        return;
    }
    r.s_rec_buf[r.s_rec_count++] = RecEntry{4, offset, value, 0, 0, psx_get_cycle_count()};
}

[[maybe_unused]] const bool attached_to_read_watch = [] {
    debug_server_attach_ram_read_watch(record_ram_read);
    return true;
}();

}  // namespace

extern "C" void debug_frame_history_read_switches(void) {
    FrameRecords& r = s_records;
    const char* frame = std::getenv("PSX_RECORD_FRAME");
    if (frame && frame[0]) {
        r.s_rec_frame = std::strtoll(frame, nullptr, 0);
        r.s_rec_count = 0;
        r.s_rec_overflow = 0;
    }
    const char* watch = std::getenv("PSX_READ_WATCH");
    if (!watch || !watch[0]) return;
    char text[64];
    std::strncpy(text, watch, sizeof text - 1);
    text[sizeof text - 1] = 0;
    char* comma = std::strchr(text, ',');
    if (!comma) return;
    *comma = 0;
    r.s_rwatch_lo = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    r.s_rwatch_hi = static_cast<uint32_t>(std::strtoul(comma + 1, nullptr, 0));
    if (r.s_rwatch_lo < r.s_rwatch_hi) g_ram_read_watch_active = 1;
}
