// Root counters, advanced lazily by the clock's device service, and the
// video timing constants the VBLANK schedule and the counters read.
#include "runtime/core/timers.h"

#include "diagnostics/event_ring.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/port_sync.h"

extern "C" {
int32_t g_psx_vblank_cycles = 564480;
int32_t g_psx_hblank_cycles = 2146;
int32_t g_psx_lines_per_frame = 263;
uint64_t g_timer_irq_fired[3];
}

namespace {

struct RootCounter {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    uint32_t irq_latch;
};

struct VideoTiming {
    int32_t frame_cycles;
    int32_t line_cycles;
    int32_t lines;
};

constexpr VideoTiming kNtsc = {564480, 2146, 263};
constexpr VideoTiming kPal = {677376, 2157, 314};

constexpr uint32_t kDotClockDivider = 5;
constexpr uint32_t kCounter2Divider = 8;
constexpr uint32_t kNone = 0xFFFFFFFFu;

const int32_t timer_irq[3] = {4, 5, 6};

// The module's mutable state: the counters, their clock accumulators and
// the video standard.
struct TimersState {
    RootCounter timers[3];
    uint32_t timer_frac[3];
    uint32_t s_pal;
    uint32_t s_generation;
    // Cycles the clock has stepped that the counters have not taken yet, and
    // how many they could take from where they stand without reaching a
    // target or a wrap (0: not known).
    uint32_t owed;
    uint64_t quiet;
    // Every line's interrupt horizon as the counters stood when `quiet` was
    // worked out; the owed cycles only bring it nearer.
    uint32_t next_irq;
    uint32_t next_irq_known;
};
TimersState st;

uint32_t line_cycles() { return g_psx_hblank_cycles > 0 ? uint32_t(g_psx_hblank_cycles) : 1u; }

bool on_dot_clock() { return st.timers[0].mode & 0x100u; }
bool on_line_clock() { return st.timers[1].mode & 0x100u; }
bool divided_by_8() { return st.timers[2].mode & 0x200u; }

// CPU cycles per tick of counter i under its clock source.
uint64_t cycles_per_tick(int i) {
    if (i == 0 && on_dot_clock()) return kDotClockDivider;
    if (i == 1 && on_line_clock()) return line_cycles();
    if (i == 2 && divided_by_8()) return kCounter2Divider;
    return 1;
}

uint32_t ticks_to_target(const RootCounter& t) {
    uint32_t d = (uint32_t(t.target) - t.count) & 0xFFFFu;
    return d == 0 ? 0x10000u : d;
}

void timer_fire_irq(int i) {
    RootCounter& t = st.timers[i];
    g_timer_irq_fired[i]++;
    if (t.mode & PSX_TMODE_TOGGLE) {
        t.irq_latch = t.irq_latch ? 0 : 1;
        if (t.irq_latch) {
            t.mode &= ~PSX_TMODE_IRQ_IDLE;
            psx_irq_raise(uint32_t(timer_irq[i]), uint32_t(i));
        } else {
            t.mode |= PSX_TMODE_IRQ_IDLE;
        }
    } else {
        t.mode &= ~PSX_TMODE_IRQ_IDLE;
        psx_irq_raise(uint32_t(timer_irq[i]), uint32_t(i));
        t.mode |= PSX_TMODE_IRQ_IDLE;
    }
    if (!(t.mode & PSX_TMODE_REPEAT)) t.mode &= ~(PSX_TMODE_IRQ_AT_TARGET | PSX_TMODE_IRQ_AT_WRAP);
    event_ring_record_aux(10, 24 + i, int32_t(t.count));
}

// Advances counter i by n ticks, stopping at every target and wrap so that
// each event inside a long step is seen.
void timer_advance_counts(int i, uint64_t n) {
    RootCounter& t = st.timers[i];
    while (n > 0) {
        const uint32_t to_target = ticks_to_target(t);
        const uint32_t to_wrap = 0x10000u - t.count;
        uint64_t step = n;
        if (step > to_target) step = to_target;
        if (step > to_wrap) step = to_wrap;
        const bool wrapped = step == to_wrap;
        t.count = uint16_t((t.count + step) & 0xFFFFu);
        n -= step;
        if (step == to_target) {
            t.mode |= PSX_TMODE_REACHED_TARGET;
            if (t.mode & PSX_TMODE_IRQ_AT_TARGET) timer_fire_irq(i);
            if (t.mode & PSX_TMODE_RESET_AT_TARGET) t.count = 0;
        }
        if (wrapped) {
            t.mode |= PSX_TMODE_REACHED_WRAP;
            if (t.mode & PSX_TMODE_IRQ_AT_WRAP) timer_fire_irq(i);
        }
    }
}

// The usual step reaches neither target nor wrap and only counts.
inline void timer_count(int i, uint64_t n) {
    RootCounter& t = st.timers[i];
    const uint32_t to_target = ticks_to_target(t), to_wrap = 0x10000u - t.count;
    if (n < to_target && n < to_wrap) {
        t.count = uint16_t(t.count + n);
        return;
    }
    timer_advance_counts(i, n);
}

// Turns CPU cycles into ticks through counter i's accumulator.
void advance_divided(int i, uint32_t cycles, uint64_t divider) {
    uint64_t total = uint64_t(st.timer_frac[i]) + cycles;
    if (total < divider) {  // no tick yet: spares the division
        st.timer_frac[i] = uint32_t(total);
        return;
    }
    st.timer_frac[i] = uint32_t(total % divider);
    timer_count(i, total / divider);
}

void step_counters(uint32_t cycles) {
    if (on_dot_clock())
        advance_divided(0, cycles, kDotClockDivider);
    else
        timer_count(0, cycles);
    if (on_line_clock())
        advance_divided(1, cycles, line_cycles());
    else
        timer_count(1, cycles);
    if (divided_by_8())
        advance_divided(2, cycles, kCounter2Divider);
    else
        timer_count(2, cycles);
}

bool divided(int i) { return i == 0 ? on_dot_clock() : i == 1 ? on_line_clock() : divided_by_8(); }

// Cycles every counter can take from where it stands and only count.
uint64_t quiet_cycles() {
    uint64_t quiet = ~0ull;
    for (int i = 0; i < 3; i++) {
        const RootCounter& t = st.timers[i];
        const uint32_t to_target = ticks_to_target(t), to_wrap = 0x10000u - t.count;
        const uint64_t stop = to_target < to_wrap ? to_target : to_wrap;
        uint64_t c = stop;
        if (divided(i)) {
            const uint64_t edge = stop * cycles_per_tick(i);
            c = edge > st.timer_frac[i] ? edge - st.timer_frac[i] : 0;
        }
        if (c < quiet) quiet = c;
    }
    return quiet;
}

// Brings the counters up to the clock: the owed cycles, all quiet, count in
// one step exactly as they would have chunk by chunk.
void settle() {
    const uint32_t owed = st.owed;
    st.owed = 0;
    st.quiet = 0;
    if (owed != 0) step_counters(owed);
}

// Counter i as it would stand after the owed cycles.
void project_owed(int i, RootCounter& t, uint32_t& frac) {
    if (divided(i)) {
        const uint64_t total = uint64_t(frac) + st.owed;
        const uint64_t div = cycles_per_tick(i);
        t.count = uint16_t(t.count + total / div);
        frac = uint32_t(total % div);
    } else {
        t.count = uint16_t(t.count + st.owed);
    }
}

// Counter i's count alone as `owed` cycles owed would leave it, for a read.
uint16_t count_after(int i, uint32_t owed) {
    const RootCounter& t = st.timers[i];
    if (owed == 0) return t.count;
    if (!divided(i)) return uint16_t(t.count + owed);
    return uint16_t(t.count + (uint64_t(st.timer_frac[i]) + owed) / cycles_per_tick(i));
}

// A register read with `owed` cycles owed, short of the quiet spell: the
// count as they would leave it, the mode (its reached flags cleared) and
// the target as they stand.
uint32_t read_owing(uint32_t address, uint32_t owed) {
    if (address < PSX_TIMERS_BASE || address > PSX_TIMERS_END) return 0;
    const int i = int((address - PSX_TIMERS_BASE) >> 4);
    RootCounter& t = st.timers[i];
    switch (address & 0xFu) {
        case 0:
            return count_after(i, owed);
        case 4: {
            uint32_t mode = t.mode;
            t.mode &= ~(PSX_TMODE_REACHED_TARGET | PSX_TMODE_REACHED_WRAP);
            return mode;
        }
        case 8:
            return t.target;
        default:
            return 0;
    }
}

// The read of timers_read_left whose row's step would reach a target or a
// wrap: the row stepped first.
[[gnu::noinline]] uint32_t read_after_step(uint32_t address, uint32_t row) {
    psx_devices_port_step_rows(row, psx_cycle_count);
    return timers_read(address);
}

uint32_t irq_horizon(uint32_t interrupt_mask) {
    uint64_t best = kNone;
    for (int i = 0; i < 3; i++) {
        RootCounter t = st.timers[i];
        uint32_t frac = st.timer_frac[i];
        if (!(interrupt_mask & (1u << timer_irq[i]))) continue;
        if (!(t.mode & (PSX_TMODE_IRQ_AT_TARGET | PSX_TMODE_IRQ_AT_WRAP))) continue;
        if (st.owed != 0) project_owed(i, t, frac);
        const uint32_t to_wrap = 0x10000u - t.count;
        uint32_t ticks = to_wrap;
        if (t.mode & PSX_TMODE_IRQ_AT_TARGET) {
            ticks = ticks_to_target(t);
            if ((t.mode & PSX_TMODE_IRQ_AT_WRAP) && to_wrap < ticks) ticks = to_wrap;
        }
        uint64_t cycles = uint64_t(ticks) * cycles_per_tick(i);
        cycles = cycles > frac ? cycles - frac : 0;
        if (cycles > kNone) continue;
        if (cycles < best) best = cycles;
    }
    return uint32_t(best);
}

// The whole-mask horizon less the owed cycles is the horizon after them
// while no step can stop a counter: each counter's distance shrinks by the
// cycles it takes. A counting counter with a left-over accumulator, or a line
// long enough to push a distance past 32 bits, is asked afresh instead.
bool horizon_keeps() {
    if (g_psx_hblank_cycles > 0xFFFF) return false;
    for (int i = 0; i < 3; i++)
        if (!divided(i) && st.timer_frac[i] != 0) return false;
    return true;
}

// A step that reaches a target or a wrap, or follows a look at the counters.
__attribute__((noinline)) void step_to_event(uint32_t cycles) {
    settle();
    step_counters(cycles);
    st.quiet = quiet_cycles();
    st.next_irq_known = horizon_keeps();
    if (st.next_irq_known) st.next_irq = irq_horizon(kNone);
}

}  // namespace

extern "C" {

void timers_init(void) {
    st.owed = 0;
    st.quiet = 0;
    for (int i = 0; i < 3; i++) {
        st.timers[i] = RootCounter{};
        st.timer_frac[i] = 0;
    }
}

// A read changes nothing the quiet spell depends on, and the owed cycles
// are short of it: they only count, so the count is read as they would
// leave it, and the mode and target as they stand, the cycles still owed.
uint32_t timers_read(uint32_t address) { return read_owing(address, st.owed); }

// Where the row's step of its lag would only owe the cycles (as
// timers_advance decides), the read is the one after it, the step still to
// come.
uint32_t timers_read_left(uint32_t address, uint32_t row) {
    const uint64_t owed = uint64_t(st.owed) + psx_port_row_lag(row);
    if (owed >= st.quiet) [[unlikely]]
        return read_after_step(address, row);
    const uint32_t v = read_owing(address, uint32_t(owed));
    psx_port_sync_leave_rows();
    return v;
}

void timers_write(uint32_t address, uint32_t value) {
    settle();
    psx_clock_events_moved();
    if (address < PSX_TIMERS_BASE || address > PSX_TIMERS_END) return;
    const int i = int((address - PSX_TIMERS_BASE) >> 4);
    RootCounter& t = st.timers[i];
    switch (address & 0xFu) {
        case 0:
            t.count = uint16_t(value);
            break;
        case 8:
            t.target = uint16_t(value);
            break;
        case 4:
            t.mode = (value & 0x3FFu) | PSX_TMODE_IRQ_IDLE;
            t.count = 0;
            st.timer_frac[i] = 0;
            t.irq_latch = 0;
            event_ring_record_aux(9, 24 + i, int32_t(t.target));
            break;
        default:
            break;
    }
}

// Steps that only count are owed and taken at the next look at the counters;
// the others go out of line, so that the owing step saves nothing.
void timers_advance(uint32_t cycles) {
    if (st.owed + uint64_t(cycles) < st.quiet) {
        st.owed += cycles;
        return;
    }
    if (cycles != 0) step_to_event(cycles);
}

uint32_t timers_cycles_to_irq(uint32_t interrupt_mask) {
    if (interrupt_mask == kNone && st.quiet != 0 && st.next_irq_known)
        return st.next_irq == kNone ? kNone : st.next_irq - st.owed;
    return irq_horizon(interrupt_mask);
}

void timers_tick(int cycles) {
    settle();
    if (on_line_clock()) timer_advance_counts(1, uint32_t(g_psx_lines_per_frame));
    if (cycles <= 0) return;
    const uint32_t n = uint32_t(cycles);
    if (!on_dot_clock()) timer_advance_counts(0, n);
    if (!on_line_clock()) timer_advance_counts(1, n);
    if (divided_by_8()) {
        if (n >= kCounter2Divider) timer_advance_counts(2, n / kCounter2Divider);
    } else {
        timer_advance_counts(2, n);
    }
}

void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3],
                         uint32_t latches[3], uint32_t accumulators[3]) {
    settle();
    for (int i = 0; i < 3; i++) {
        counts[i] = st.timers[i].count;
        modes[i] = st.timers[i].mode;
        targets[i] = st.timers[i].target;
        latches[i] = st.timers[i].irq_latch;
        accumulators[i] = st.timer_frac[i];
    }
}

void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3],
                         const uint16_t targets[3], const uint32_t latches[3],
                         const uint32_t accumulators[3]) {
    psx_clock_events_moved();
    st.owed = 0;
    st.quiet = 0;
    for (int i = 0; i < 3; i++) {
        st.timers[i].count = counts[i];
        st.timers[i].mode = modes[i];
        st.timers[i].target = targets[i];
        st.timers[i].irq_latch = latches[i];
        st.timer_frac[i] = accumulators[i];
    }
}

void timers_get_debug(int counter, uint16_t* count, uint16_t* target, uint32_t* mode,
                      uint64_t* irqs_fired) {
    if (counter < 0 || counter > 2) return;
    // Read only: the freeze watchdog asks from its own thread, so the owed
    // cycles are projected, never applied here.
    RootCounter t = st.timers[counter];
    uint32_t frac = st.timer_frac[counter];
    if (st.owed != 0) project_owed(counter, t, frac);
    if (count) *count = t.count;
    if (target) *target = st.timers[counter].target;
    if (mode) *mode = st.timers[counter].mode;
    if (irqs_fired) *irqs_fired = g_timer_irq_fired[counter];
}

int psx_video_timing_set_pal(int pal) {
    const uint32_t want = pal != 0 ? 1u : 0u;
    if (want == st.s_pal) return 0;
    settle();
    st.s_pal = want;
    st.s_generation++;
    const VideoTiming& v = want ? kPal : kNtsc;
    g_psx_vblank_cycles = v.frame_cycles;
    g_psx_hblank_cycles = v.line_cycles;
    g_psx_lines_per_frame = v.lines;
    psx_clock_events_moved();
    return 1;
}

int psx_video_timing_is_pal(void) { return int(st.s_pal); }
uint32_t psx_video_timing_generation(void) { return st.s_generation; }

}  // extern "C"
