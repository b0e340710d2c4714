// The frame report, the runtime performance report with its benchmark
// window, the stack probe and the load-transition ring.
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/audio_trace.h"
#include "diagnostics/debug_globals.h"
#include "host/audio/audio_output.h"
#include "host/frontend/frontend_diag.h"
#include "platform/perf_counter.h"
#include "platform/sdl_compat.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_status.h"
#include "render/gl/gl_renderer.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

constexpr int kStackRing = 512;
constexpr uint32_t kStackStride = 128;
constexpr int kTransitionRing = 512;

struct StackSample {
    uint32_t frame, kb;
};

struct ReportBaseline {
    RuntimePerfSnapshot snap;
    double fill_ms, corr;
    uint64_t underruns, overflows;
    uint64_t gl[6];
    uint64_t spu_frames;  // the audio trace's SPU output tap
    uint64_t load_total_us, load_max_us, load_last_us;
};

struct RuntimePerf {
    bool initialised = false;
    bool enabled = false;
    uint32_t interval_ms = 5000;
    uint64_t frequency = 1;
    uint64_t last_exit_stamp = 0;
    uint64_t guest_work_ticks = 0, pacer_ticks = 0, autocapture_ticks = 0, provider_poll_ticks = 0;
    bool bench_on = false, bench_started = false, bench_done = false;
    uint64_t bench_start_frame = 0, bench_end_frame = 0;
    RuntimePerfSnapshot bench_start_snapshot{};
    bool have_baseline = false;
    ReportBaseline baseline{};
};

struct FrontendDiag {
    // Frame report.
    bool report_read = false;
    int report_interval_ms = 0;
    uint32_t report_first_ms = 0, report_last_ms = 0;
    uint64_t report_last_frames = 0;
    RuntimePerf g_runtime_perf;
    // Stack profile.
    uintptr_t stack_base = 0;
    StackSample g_stack_prof[kStackRing]{};
    uint32_t g_stack_prof_seq = 0;
    uint32_t g_stack_used_now_kb = 0, g_stack_used_max_kb = 0, g_stack_frame_now = 0;
    // Load transitions.
    LoadTransitionEntry s_load_transitions[kTransitionRing]{};
    uint64_t s_load_transition_total = 0;
    int last_read = -1, last_load = -1, last_turbo = -1;
    // Clocks.
    uint64_t (*counter)() = nullptr;
    uint64_t counter_frequency = 0;
    uint32_t (*ms)() = nullptr;
};
FrontendDiag d;

uint64_t counter_now() { return d.counter ? d.counter() : psx_perf_counter(); }
uint64_t counter_frequency() {
    const uint64_t f = d.counter ? d.counter_frequency : psx_perf_frequency();
    return f ? f : 1;
}
uint32_t ms_now() { return d.ms ? d.ms() : uint32_t(sdlc_ticks()); }

bool switch_on(const char* v) { return v && v[0] && v[0] != '0'; }

// A whole decimal number: digits only (an optional sign for signed use).
bool parse_decimal(const char* s, long long* out) {
    char* end = nullptr;
    const char* p = s;
    if (*p == '-' || *p == '+') p++;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    *out = std::strtoll(s, &end, 10);
    return *end == 0;
}

bool parse_frame(const char* s, const char** end, unsigned long long* out) {
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    char* e = nullptr;
    *out = std::strtoull(s, &e, 10);
    *end = e;
    return true;
}

void read_bench_window(RuntimePerf& p, const char* v) {
    const char* rest = v;
    unsigned long long start = 0, end = 0;
    const bool ok = parse_frame(v, &rest, &start) && *rest == ':' &&
                    parse_frame(rest + 1, &rest, &end) && *rest == 0 && start >= 1 && end > start;
    if (!ok) {
        std::fprintf(stderr,
                     "brantovex: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, "
                     "start >= 1, end > start)\n",
                     v);
        return;
    }
    p.bench_on = true;
    p.bench_start_frame = start;
    p.bench_end_frame = end;
}

void runtime_perf_setup(RuntimePerf& p) {
    p.initialised = true;
    p.enabled = switch_on(std::getenv("PSX_RUNTIME_PERF_DIAG"));
    if (!p.enabled) return;
    p.frequency = counter_frequency();
    if (const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG_MS")) {
        long long ms = 0;
        if (parse_decimal(v, &ms))
            p.interval_ms = uint32_t(std::clamp(ms, 250ll, 600000ll));
        else
            std::fprintf(stderr, "brantovex: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
    }
    if (const char* v = std::getenv("PSX_BENCH_WINDOW")) read_bench_window(p, v);
    std::printf("brantovex: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_on)
        std::printf(", bench=%llu:%llu", (unsigned long long)p.bench_start_frame,
                    (unsigned long long)p.bench_end_frame);
    std::printf("\n");
    std::fflush(stdout);
}

double ticks_ms(uint64_t ticks, uint64_t freq) { return double(ticks) * 1000.0 / double(freq); }

void print_bench(const RuntimePerf& p, const RuntimePerfSnapshot& a, const RuntimePerfSnapshot& b) {
    const uint64_t f = p.frequency;
    std::printf(
        "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
        "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
        "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
        "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u "
        "capture_triggers=+%u capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
        (unsigned long long)a.frames, (unsigned long long)b.frames,
        (unsigned long long)(b.frames - a.frames), ticks_ms(b.counter - a.counter, f),
        ticks_ms(b.guest_work - a.guest_work, f), ticks_ms(b.pacer - a.pacer, f),
        ticks_ms(b.autocapture - a.autocapture, f), ticks_ms(b.provider_poll - a.provider_poll, f),
        (unsigned long long)(b.dirty_instructions - a.dirty_instructions),
        (unsigned long long)(b.dirty_dispatches - a.dirty_dispatches),
        (unsigned long long)(b.native_dispatches - a.native_dispatches),
        (unsigned long long)(b.interpreted_dispatches - a.interpreted_dispatches),
        b.overlay_loads - a.overlay_loads, b.overlay_invalidations - a.overlay_invalidations,
        b.overlay_unregistered - a.overlay_unregistered,
        (unsigned long long)(b.stale_blocks - a.stale_blocks), b.revalidations - a.revalidations,
        b.capture_triggers - a.capture_triggers, b.captured_overlays - a.captured_overlays,
        (unsigned long long)b.last_dispatch_delta);
    std::fflush(stdout);
}

ReportBaseline take_report_values(uint64_t now) {
    ReportBaseline r{};
    r.snap = runtime_perf_snapshot(now);
    double target = 0;
    int legacy = 0, rate = 0;
    psx_audio_out_stats(&r.fill_ms, &target, &r.underruns, &r.overflows, &r.corr, &legacy, &rate);
    gl_renderer_runtime_diag(r.gl);
    AudioTraceStats audio{};
    audio_trace_get_stats(&audio);
    r.spu_frames = audio.total[0];
    overlay_loader_get_load_timing(&r.load_total_us, &r.load_max_us, &r.load_last_us);
    return r;
}

void print_report(const ReportBaseline& a, const ReportBaseline& b, uint64_t freq) {
    const double s = double(b.snap.counter - a.snap.counter) / double(freq);
    const auto per_s = [s](double v) { return s > 0 ? v / s : 0.0; };
    const auto ms_per_s = [&](uint64_t ticks) { return per_s(ticks_ms(ticks, freq)); };
    const RuntimePerfSnapshot &x = a.snap, &y = b.snap;
    std::printf(
        "brantovex: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, "
        "underruns=+%llu, overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s "
        "%.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work guest=%.1f pacer=%.1f "
        "autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay "
        "native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu "
        "div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f "
        "last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
        per_s(double(y.frames - x.frames)), per_s(double(b.spu_frames - a.spu_frames)), b.fill_ms,
        (unsigned long long)(b.underruns - a.underruns),
        (unsigned long long)(b.overflows - a.overflows), b.corr, per_s(double(b.gl[0] - a.gl[0])),
        per_s(double(b.gl[1] - a.gl[1])), per_s(double(b.gl[2] - a.gl[2])) / 1e6,
        ms_per_s(b.gl[3] - a.gl[3]), ms_per_s(b.gl[4] - a.gl[4]), ms_per_s(b.gl[5] - a.gl[5]),
        ms_per_s(y.guest_work - x.guest_work), ms_per_s(y.pacer - x.pacer),
        ms_per_s(y.autocapture - x.autocapture), ms_per_s(y.provider_poll - x.provider_poll),
        per_s(double(y.dirty_instructions - x.dirty_instructions)),
        per_s(double(y.dirty_dispatches - x.dirty_dispatches)),
        (unsigned long long)(y.native_dispatches - x.native_dispatches),
        (unsigned long long)(y.interpreted_dispatches - x.interpreted_dispatches),
        y.hot_native_owner, (unsigned long long)y.hot_native_activations,
        (unsigned long long)(y.shadow_runs - x.shadow_runs),
        (unsigned long long)(y.divergences - x.divergences), y.first_divergence,
        y.overlay_loads - x.overlay_loads, y.revalidations - x.revalidations,
        double(b.load_total_us - a.load_total_us) / 1000.0, double(b.load_max_us) / 1000.0,
        double(b.load_last_us) / 1000.0, y.capture_triggers - x.capture_triggers,
        y.captured_overlays - x.captured_overlays, (unsigned long long)y.last_dispatch_delta);
    std::fflush(stdout);
}

uintptr_t thread_stack_base() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(addr) + size : 0;
}

// Appends text when it fits with room for the closing "]}" and the
// terminator.
bool append(char* buf, int size, int& len, const char* text, int reserve) {
    const int n = int(std::strlen(text));
    if (len + n + reserve >= size) return false;
    std::memcpy(buf + len, text, size_t(n) + 1);
    len += n;
    return true;
}

}  // namespace

extern "C" {

void frame_report_tick(uint64_t frames) {
    if (!d.report_read) {
        d.report_read = true;
        const char* v = std::getenv("PSX_FRAME_REPORT_MS");
        const long n = v && v[0] ? std::strtol(v, nullptr, 10) : 0;
        d.report_interval_ms = n > 0 ? int(std::min(n, 0x7FFFFFFFl)) : 0;
        d.report_first_ms = d.report_last_ms = ms_now();
        d.report_last_frames = frames;
        if (d.report_interval_ms)
            std::printf("brantovex: frame report every %d ms\n", d.report_interval_ms);
        return;
    }
    if (!d.report_interval_ms) return;
    const uint32_t now = ms_now();
    if (now - d.report_last_ms < uint32_t(d.report_interval_ms)) return;
    const uint32_t span = now - d.report_last_ms, total = now - d.report_first_ms;
    const double fps = span ? double(frames - d.report_last_frames) * 1000.0 / span : 0.0;
    const double avg = total ? double(frames) * 1000.0 / total : 0.0;
    std::printf("brantovex: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f\n",
                (unsigned long long)frames, (unsigned long long)total, fps, avg);
    std::fflush(stdout);
    d.report_last_ms = now;
    d.report_last_frames = frames;
}

RuntimePerfSnapshot runtime_perf_snapshot(uint64_t counter) {
    const RuntimePerf& p = d.g_runtime_perf;
    RuntimePerfSnapshot s{};
    uint32_t hot = 0;
    s.counter = counter;
    s.frames = s_frame_count;
    s.guest_work = p.guest_work_ticks;
    s.pacer = p.pacer_ticks;
    s.autocapture = p.autocapture_ticks;
    s.provider_poll = p.provider_poll_ticks;
    s.dirty_instructions = g_dirty_ram.g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_ram.g_dirty_window_dispatches;
    overlay_loader_get_counters(&s.overlay_loads, &s.overlay_invalidations, &s.overlay_unregistered,
                                &s.native_dispatches, &s.interpreted_dispatches, &s.stale_blocks,
                                nullptr, nullptr, nullptr, nullptr, &s.revalidations);
    overlay_loader_take_hot_native(&s.hot_native_owner, &hot);
    s.hot_native_activations = hot;
    overlay_loader_get_shadow_summary(&s.shadow_runs, &s.divergences, &s.first_divergence);
    overlay_autocapture_get_status(nullptr, &s.capture_triggers, &s.last_dispatch_delta);
    s.captured_overlays = int32_t(overlay_capture_count());
    return s;
}

int runtime_perf_enabled(void) { return d.g_runtime_perf.enabled; }

void runtime_perf_tick_begin(void) {
    RuntimePerf& p = d.g_runtime_perf;
    if (!p.initialised) runtime_perf_setup(p);
    if (!p.enabled) return;
    const uint64_t now = counter_now();
    if (p.last_exit_stamp && p.last_exit_stamp <= now)
        p.guest_work_ticks += now - p.last_exit_stamp;
    if (!p.bench_on || p.bench_done) return;
    if (s_frame_count == p.bench_start_frame) {
        p.bench_start_snapshot = runtime_perf_snapshot(now);
        p.bench_started = true;
    } else if (s_frame_count == p.bench_end_frame && p.bench_started) {
        print_bench(p, p.bench_start_snapshot, runtime_perf_snapshot(now));
        p.bench_done = true;
    }
}

void runtime_perf_diag_tick(void) {
    RuntimePerf& p = d.g_runtime_perf;
    if (!p.enabled) return;
    const uint64_t now = counter_now();
    if (p.have_baseline &&
        now - p.baseline.snap.counter < uint64_t(p.interval_ms) * p.frequency / 1000)
        return;
    const ReportBaseline values = take_report_values(now);
    if (p.have_baseline) print_report(p.baseline, values, p.frequency);
    p.baseline = values;
    p.have_baseline = true;
}

void runtime_perf_note_exit(void) {
    if (d.g_runtime_perf.enabled) d.g_runtime_perf.last_exit_stamp = counter_now();
}

void runtime_perf_add_pacer(uint64_t ticks) { d.g_runtime_perf.pacer_ticks += ticks; }

uint64_t runtime_perf_stamp(void) { return d.g_runtime_perf.enabled ? counter_now() : 0; }

void runtime_perf_add_autocapture(uint64_t since) {
    if (since) d.g_runtime_perf.autocapture_ticks += counter_now() - since;
}

void runtime_perf_add_provider_poll(uint64_t since) {
    if (since) d.g_runtime_perf.provider_poll_ticks += counter_now() - since;
}

void stack_probe_tick(uint64_t frame) {
    volatile char here = 0;
    if (!d.stack_base) d.stack_base = thread_stack_base();
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    const uint32_t used = at < d.stack_base ? uint32_t((d.stack_base - at) / 1024) : 0;
    d.g_stack_used_now_kb = used;
    d.g_stack_frame_now = uint32_t(frame);
    d.g_stack_used_max_kb = std::max(d.g_stack_used_max_kb, used);
    if (frame % kStackStride == 0) {
        d.g_stack_prof[d.g_stack_prof_seq % kStackRing] = {uint32_t(frame), used};
        d.g_stack_prof_seq++;
    }
}

int stack_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    const uint32_t count = std::min<uint32_t>(d.g_stack_prof_seq, kStackRing);
    char piece[160];
    std::snprintf(piece, sizeof piece,
                  "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,"
                  "\"samples\":[",
                  d.g_stack_frame_now, d.g_stack_used_now_kb, d.g_stack_used_max_kb, kStackStride,
                  count);
    int len = 0;
    if (!append(buf, size, len, piece, 2)) return 0;
    for (uint32_t i = 0; i < count && len < size - 48; i++) {
        const StackSample& s = d.g_stack_prof[(d.g_stack_prof_seq - count + i) % kStackRing];
        std::snprintf(piece, sizeof piece, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
        if (!append(buf, size, len, piece, 2)) break;
    }
    append(buf, size, len, "]}", 0);
    return len;
}

void load_transition_note(uint32_t frame, int load_run, int cd_read, int cd_load, int turbo) {
    cd_read = cd_read != 0;
    cd_load = cd_load != 0;
    turbo = turbo != 0;
    if (cd_read == d.last_read && cd_load == d.last_load && turbo == d.last_turbo) return;
    LoadTransitionEntry& e = d.s_load_transitions[d.s_load_transition_total % kTransitionRing];
    e.frame = frame;
    e.ms = ms_now();
    e.load_run = uint16_t(std::clamp(load_run, 0, 65535));
    e.cd_read = uint8_t(cd_read);
    e.cd_load = uint8_t(cd_load);
    e.turbo = uint8_t(turbo);
    d.s_load_transition_total++;
    d.last_read = cd_read;
    d.last_load = cd_load;
    d.last_turbo = turbo;
}

uint64_t load_transition_total(void) { return d.s_load_transition_total; }

int load_transition_get(uint64_t seq, LoadTransitionEntry* out) {
    const uint64_t total = d.s_load_transition_total;
    if (!out || seq >= total || total - seq > kTransitionRing) return 0;
    *out = d.s_load_transitions[seq % kTransitionRing];
    return 1;
}

void frontend_diag_reset(void) {
    post_load_probe_reset();
    auto* counter = d.counter;
    auto* ms = d.ms;
    const uint64_t freq = d.counter_frequency;
    d = FrontendDiag{};
    d.counter = counter;
    d.counter_frequency = freq;
    d.ms = ms;
}

void frontend_diag_set_clocks(uint64_t (*counter)(void), uint64_t frequency, uint32_t (*ms)(void)) {
    d.counter = counter;
    d.counter_frequency = frequency;
    d.ms = ms;
}

}  // extern "C"
