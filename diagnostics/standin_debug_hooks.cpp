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
