// Stand-in for the debug server's runtime hooks and ring exporters
// (diagnostics), which are not built yet: no dispatch or unknown-dispatch
// records, no call/exit profile. Delete this file when they are built.
#include "diagnostics/neighbour_queries.h"

#include <cstring>

extern "C" uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
extern "C" uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
extern "C" uint64_t crash_trace_unknown_seq_get(void) { return 0; }
extern "C" void crash_trace_unknown_get(CrashUnknownDispatch* out, uint32_t) {
    if (out) std::memset(out, 0, sizeof *out);
}
extern "C" int ce_profile_json(char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}

// The debug server's determinism poison tracking is only armed by the server,
// which never starts; the dispatch-miss ring belongs to the dispatch-miss
// issue. Until then neither records anything.
extern "C" void ds_note_thread_switch(void) {}
extern "C" void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
