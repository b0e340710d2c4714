/*
 * Prepares the trace stores when the server starts: it allocates the rings, resets their counters,
 * loads the fixed address ranges and then applies the environment's settings. Extra write ranges
 * are parsed into an array of their own and added to the boot and transition range counts, so
 * those counts must hold their base value first. A repeated start keeps the rings already
 * allocated.
 */
#include "reports/debug_trace_rings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_trace_probes.h"
#include "reports/debug_watch.h"
#include "runtime/dispatch/fntrace.h"

namespace {

// The ranges the write trace watches from the server start.
constexpr TraceRange kStartWtraceRanges[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04}, {0xE044, 0xE054},   {0x66940, 0x66954},
    {0x1B6810, 0x1B6830}, {0x7514, 0x7518},   {0x7528, 0x7530},   {0x755A, 0x755C},
    {0x7520, 0x7524},     {0x74A4, 0x74A8},   {0x75C0, 0x75C8},   {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0}, {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
// The CD-ROM controller's registers and the interrupt status and mask.
constexpr TraceRange kStartRtraceRanges[] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};

template <typename T>
void alloc_ring(T*& ring, size_t n) {
    // A failed allocation leaves the pointer null and is not reported here, so code using a ring
    // must check it.
    if (!ring) ring = static_cast<T*>(std::calloc(n, sizeof(T)));
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// Reads hexadecimal digits (an optional 0x first); null when there are none.
const char* read_hex(const char* p, uint32_t* out) {
    p = skip_blanks(p);
    // The prefix is skipped only when a digit follows. A lone "0x" therefore reads as 0 and stops
    // at the x, which the range parser then refuses.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit((unsigned char)p[2])) p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return nullptr;
    char* end = nullptr;
    *out = static_cast<uint32_t>(std::strtoul(p, &end, 16));
    return skip_blanks(end);
}

// PSX_FN_FILTER: two numbers (C bases) split by ':', ';', ',' or '-'.
void apply_fn_filter_env(DebugTraceRings& r) {
    const char* text = std::getenv("PSX_FN_FILTER");
    if (!text || !*text) return;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal or octal with a leading 0. Text that is refused leaves
    // the filter and its active flag as they were.
    unsigned long lo = std::strtoul(text, &end, 0);
    if (end == text) return;
    const char* p = skip_blanks(end);
    if (*p != ':' && *p != ';' && *p != ',' && *p != '-') return;
    p = skip_blanks(p + 1);
    unsigned long hi = std::strtoul(p, &end, 0);
    if (end == p || !(lo < hi)) return;
    r.s_fn_trace_filter_lo = static_cast<uint32_t>(lo);
    r.s_fn_trace_filter_hi = static_cast<uint32_t>(hi);
    r.s_fn_trace_active = 1;
}

void apply_wtrace_env(DebugTraceRings& r) {
    // Cleared before the variable is looked up, so a start without it does not keep an earlier
    // start's ranges or error.
    r.s_wtrace_env_ranges = 0;
    r.s_wtrace_env_error[0] = 0;
    const char* text = std::getenv("PSX_WTRACE_BOOT_RANGES");
    if (!text) return;
    int n = wtrace_parse_env_ranges(text, r.s_wtrace_env_range, r.s_wtrace_env_error,
                                    sizeof r.s_wtrace_env_error);
    // The parser may have stored some ranges before it met the bad one. The count stays 0, so
    // readers must go by the count and not by the array's contents.
    if (n < 0) {
        std::printf(
            "brantovex: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n",
            r.s_wtrace_env_error);
        std::fflush(stdout);
        return;
    }
    r.s_wtrace_env_ranges = n;
    // Two accepted ranges raise each count from 1 to 3.
    r.s_wtrace_boot_range_count += n;
    r.s_wtrace_trans_range_count += n;
}

}  // namespace

// Reads comma-separated lo-hi pairs, one per pass. The text is accepted or refused as a whole:
// empty text or a trailing comma is an error, because a range must follow.
extern "C" int wtrace_parse_env_ranges(const char* text, TraceRange* out, char* err,
                                       unsigned err_cap) {
    int n = 0;
    const char* p = text ? text : "";
    for (;;) {
        p = skip_blanks(p);
        // Tested before the next range is read, so out is never written past its eight entries.
        if (n == WTRACE_ENV_RANGES_MAX) {
            std::snprintf(err, err_cap, "more than %d ranges", WTRACE_ENV_RANGES_MAX);
            return -1;
        }
        uint32_t lo = 0, hi = 0;
        const char* q = read_hex(p, &lo);
        if (q && *q == '-')
            q = read_hex(q + 1, &hi);
        else
            q = nullptr;
        if (!q) {
            std::snprintf(err, err_cap, "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        // The mask drops the top three address bits, so 80010000-80010010 is stored as
        // 10000-10010. The comparison uses the masked values: an end of 20000000 becomes 0 and is
        // refused.
        if ((lo & 0x1FFFFFFFu) >= (hi & 0x1FFFFFFFu)) {
            std::snprintf(err, err_cap, "range %d: hi must exceed lo (physical)", n + 1);
            return -1;
        }
        // With a null out the text is only checked and counted.
        if (out) out[n] = TraceRange{lo & 0x1FFFFFFFu, hi & 0x1FFFFFFFu};
        n++;
        if (!*q) return n;
        if (*q != ',') {
            std::snprintf(err, err_cap, "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        p = q + 1;
    }
}

extern "C" void debug_trace_rings_start(void) {
    DebugTraceRings& r = g_debug_trace_rings;
    alloc_ring(r.s_wtrace, WTRACE_RING_SIZE);
    alloc_ring(r.s_wtrace_boot, WTRACE_BOOT_SIZE);
    alloc_ring(r.s_wtrace_all, WTRACE_ALL_SIZE);
    alloc_ring(r.s_wtrace_trans, WTRACE_TRANS_SIZE);
    alloc_ring(r.s_call_focus, CALL_FOCUS_SIZE);
    alloc_ring(r.s_fn_entry, FN_RING_SIZE);
    alloc_ring(r.s_fn_exit, FN_RING_SIZE);
    alloc_ring(r.s_mmio_rtrace, MMIO_TRACE_SIZE);
    alloc_ring(r.s_mmio_trace, MMIO_TRACE_SIZE);
    // Only the positions and counts are reset. Rings kept from an earlier start still hold their
    // old records, so a reader must go by the counters.
    r.s_wtrace_head = r.s_wtrace_all_head = r.s_mmio_rtrace_head = r.s_mmio_trace_head = 0;
    r.s_wtrace_seq = r.s_wtrace_all_seq = r.s_wtrace_trans_seq = r.s_call_focus_seq = 0;
    r.s_wtrace_boot_count = 0;
    r.s_wtrace_boot_total = 0;
    r.s_mmio_rtrace_seq = r.s_mmio_trace_seq = 0;
    r.s_fn_entry_seq = r.s_fn_exit_seq = 0;
    r.s_fn_stack_top = 0;
    r.s_fn_unmatched_returns = r.s_fn_stack_overflows = r.s_fn_tail_calls = 0;
    r.s_fn_direct_seen = r.s_fn_direct_no_cpu = r.s_fn_direct_filtered = 0;

    // The start tables are copied without a bounds check and must fit WTRACE_RANGES_MAX and
    // MMIO_RTRACE_RANGES_MAX.
    r.s_wtrace_range_count = 0;
    for (const TraceRange& range : kStartWtraceRanges)
        r.s_wtrace_ranges[r.s_wtrace_range_count++] = range;
    r.s_mmio_rtrace_range_count = 0;
    for (const TraceRange& range : kStartRtraceRanges)
        r.s_mmio_rtrace_ranges[r.s_mmio_rtrace_range_count++] = range;
    // Set before the environment is read, which adds to both counts; the other order would lose
    // the added ranges.
    r.s_wtrace_boot_range_count = 1;
    r.s_wtrace_trans_range_count = 1;
    apply_wtrace_env(r);
    debug_watchpoints_clear();

    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    apply_fn_filter_env(r);
    debug_pc_probe_arm_from_env();
}
