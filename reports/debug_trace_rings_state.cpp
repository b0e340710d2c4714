// The trace stores' one record, apart from the code that starts and fills
// them, so that the freeze dump (reached from every fatal stop) can read the
// rings without linking the function tracer.
#include "reports/debug_trace_rings.h"

namespace {
ProbeTraceRecord s_probe_trace_store[PROBE_TRACE_SIZE];
SregTraceRecord s_sreg_trace_store[SREG_TRACE_SIZE];
}  // namespace

DebugTraceRings g_debug_trace_rings = [] {
    DebugTraceRings r{};
    r.s_probe_trace = s_probe_trace_store;
    r.s_sreg_trace = s_sreg_trace_store;
    r.s_fn_trace_filter_hi = 0xFFFFFFFFu;
    return r;
}();
