/*
 * Opens a slot for each host frame, stamps its input time and lets later marks fill in the pacing
 * and swap times of that newest frame. The two JSON writers walk the last n frames, skip slots
 * that a newer frame has taken over, and convert tick differences to microseconds. A summary
 * statistic is first gathered into one shared scratch array and then sorted there, so the writers
 * must not run concurrently.
 */
#include "diagnostics/latency_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/perf_counter.h"

namespace {

LatencyRecord s_ring[LATENCY_RING_SIZE];
uint64_t s_head;  // frames opened
char s_backend[16] = "?";
int s_present_mode = 1;

// Scratch for one statistic at a time (readers run on the main thread).
double s_values[LATENCY_RING_SIZE];

// A slot belongs to a frame only while its seq matches. A zeroed slot 0 also matches frame 0
// before anything is opened, so callers keep to frames below s_head.
bool valid(uint64_t frame) { return s_ring[frame % LATENCY_RING_SIZE].seq == frame; }
const LatencyRecord& rec(uint64_t frame) { return s_ring[frame % LATENCY_RING_SIZE]; }

double ticks_to_us(uint64_t ticks) {
    const uint64_t freq = psx_perf_frequency();
    // Without a known frequency the raw tick count is returned, which avoids a division by zero.
    return freq ? double(ticks) * 1000000.0 / double(freq) : double(ticks);
}

struct Appender {
    char* buf;
    size_t cap;
    size_t pos = 0;
    void operator()(int len) {
        // snprintf returns the length it wanted, not what fitted. On truncation pos stops on the
        // terminator at cap - 1, so left() stays at least 1: with cap 100, pos 90 and len 15, pos
        // becomes 99.
        if (len > 0) pos += size_t(len) < cap - pos ? size_t(len) : cap - pos - 1;
    }
    char* at() { return buf + pos; }
    size_t left() const { return cap - pos; }
};

void write_stat(Appender& out, const char* name, int count) {
    double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
    if (count > 0) {
        // Sorting in place gives the extremes and percentiles by index: for 10 values p50 is entry
        // 5 and p95 entry 9. Both factors are below 1, so the index stays inside count.
        std::sort(s_values, s_values + count);
        double sum = 0;
        for (int i = 0; i < count; ++i) sum += s_values[i];
        mean = sum / count;
        lo = s_values[0];
        hi = s_values[count - 1];
        p50 = s_values[int(0.5 * count)];
        p95 = s_values[int(0.95 * count)];
    }
    out(std::snprintf(out.at(), out.left(),
                      "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,"
                      "\"p95_us\":%.1f,\"n\":%d}",
                      name, mean, lo, hi, p50, p95, count));
}

// Stamp difference later - earlier of one frame, when both are set and in order.
int collect_span(uint64_t first, uint64_t last, int later, int earlier) {
    int count = 0;
    for (uint64_t f = first; f < last; ++f) {
        if (!valid(f)) continue;
        const LatencyRecord& r = rec(f);
        // A frame lacking either stamp, or with the two reversed, is left out, so n in the output
        // can be smaller than the window.
        if (r.stamp[later] && r.stamp[earlier] && r.stamp[later] >= r.stamp[earlier])
            s_values[count++] = ticks_to_us(r.stamp[later] - r.stamp[earlier]);
    }
    return count;
}

}  // namespace

extern "C" uint64_t latency_ring_frame_begin(void) {
    LatencyRecord& r = s_ring[s_head % LATENCY_RING_SIZE];
    // The slot may hold marks of the frame 4096 earlier; left in place, they would pass for marks
    // of this one.
    std::memset(r.stamp, 0, sizeof r.stamp);
    r.seq = s_head++;
    r.stamp[LATENCY_INPUT] = psx_perf_counter();
    return r.stamp[LATENCY_INPUT];
}

extern "C" void latency_ring_mark(int k) {
    // Mark 0 is refused because only opening or restamping sets the input time. With no frame
    // open, s_head - 1 would wrap.
    if (k < 1 || k > 3 || s_head == 0) return;
    s_ring[(s_head - 1) % LATENCY_RING_SIZE].stamp[k] = psx_perf_counter();
}

extern "C" void latency_ring_restamp_input(void) {
    if (s_head == 0) return;
    s_ring[(s_head - 1) % LATENCY_RING_SIZE].stamp[LATENCY_INPUT] = psx_perf_counter();
}

extern "C" void latency_ring_set_backend(const char* name) {
    if (!name) return;
    std::strncpy(s_backend, name, sizeof s_backend - 1);
    s_backend[sizeof s_backend - 1] = 0;
}

extern "C" void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

extern "C" void latency_ring_reset_for_tests(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_head = 0;
    std::strcpy(s_backend, "?");
    s_present_mode = 1;
}

extern "C" int latency_ring_summary_json(char* buf, int size, int n) {
    if (!buf || size <= 0) return 0;
    if (n <= 0) n = 240;
    const uint64_t span = std::min<uint64_t>(uint64_t(n), s_head);
    const uint64_t first = s_head - span;
    Appender out{buf, size_t(size)};
    out(std::snprintf(out.at(), out.left(),
                      "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                      s_present_mode, (unsigned long long)s_head));

    int count = 0;
    for (uint64_t f = first; f < s_head; ++f) {
        // A period needs the preceding frame as well, which may lie just before the window; frame
        // 0 has none.
        if (f == 0 || !valid(f) || !valid(f - 1)) continue;
        const uint64_t now = rec(f).stamp[0], prev = rec(f - 1).stamp[0];
        if (prev && prev <= now) s_values[count++] = ticks_to_us(now - prev);
    }
    write_stat(out, "frame_period", count);
    out(std::snprintf(out.at(), out.left(), ","));
    // The argument is evaluated before write_stat runs, so s_values is refilled here and must be
    // written out before the next span is collected.
    write_stat(out, "input_to_swap", collect_span(first, s_head, 2, 0));
    out(std::snprintf(out.at(), out.left(), ","));
    write_stat(out, "swap_block", collect_span(first, s_head, 3, 2));
    out(std::snprintf(out.at(), out.left(), ","));
    write_stat(out, "input_to_paced", collect_span(first, s_head, 1, 0));
    out(std::snprintf(out.at(), out.left(), "}"));
    return int(out.pos);
}

extern "C" int latency_ring_dump_json(char* buf, int size, int n) {
    if (!buf || size <= 0) return 0;
    if (n <= 0) n = 120;
    const uint64_t span = std::min<uint64_t>(uint64_t(n), s_head);
    Appender out{buf, size_t(size)};
    out(std::snprintf(out.at(), out.left(), "["));
    bool any = false;
    uint64_t origin = 0;
    for (uint64_t f = s_head - span; f < s_head; ++f) {
        if (!valid(f)) continue;
        // Frames go out oldest first, so a short buffer loses the newest ones.
        if (out.left() < 128) break;
        const LatencyRecord& r = rec(f);
        // Times are relative to the input stamp of the first frame listed.
        if (!any) origin = r.stamp[0];
        auto rel = [&](int k) {
            if (!r.stamp[k]) return -1.0;
            // The operands are swapped for a stamp before the origin, since the unsigned
            // difference would wrap.
            return r.stamp[k] >= origin ? ticks_to_us(r.stamp[k] - origin)
                                        : -ticks_to_us(origin - r.stamp[k]);
        };
        out(std::snprintf(
            out.at(), out.left(),
            "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
            any ? "," : "", (unsigned long long)f, rel(0), rel(1), rel(2), rel(3)));
        any = true;
    }
    out(std::snprintf(out.at(), out.left(), "]"));
    return int(out.pos);
}
