// The bus trace of the overlay shadow check: one interpreted run of a guest
// function records every bus access, then its native twin runs with the
// reads served from the trace and every write compared against it instead
// of reaching memory.
#include <cstring>

#include "runtime/core/io_dispatch.h"
#include "runtime/dispatch/lockstep.h"

namespace {

constexpr uint32_t kTraceCap = 65536;

struct LsTraceEntry {
    uint8_t kind;   // 0 read, 1 write
    uint8_t width;  // bytes
    uint32_t address;
    uint32_t value;
};

struct LsShadowState {
    LsTraceEntry s_ls_trace[kTraceCap];
    uint32_t s_ls_trace_n, s_ls_trace_idx;
    int s_ls_overflow, s_ls_replay_done, s_ls_unreplayable;
    int s_ls_mismatch;
    uint32_t s_ls_m_kind, s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act;
    // Address of the instruction being replayed; the native side does not
    // report one, so a mismatch there carries 0.
    uint32_t s_ls_cur_pc;
    int s_ls_shadow_owner;  // 0 none, 1 recording, 2 replaying
    int s_ls_shadow_saw_exception;
    int recorded;  // a finished, replayable recording is held
    // Device accesses are counted through the bus's MMIO watch.
    int mmio_watch_before;
    uint64_t mmio_hits_at_begin;
};
LsShadowState s;

void latch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
    if (s.s_ls_mismatch) return;
    s.s_ls_mismatch = 1;
    s.s_ls_m_kind = kind;
    s.s_ls_m_pc = s.s_ls_cur_pc;
    s.s_ls_m_addr = address;
    s.s_ls_m_exp = expected;
    s.s_ls_m_act = actual;
}

void append(uint8_t kind, uint32_t address, uint32_t width, uint32_t value) {
    if (s.s_ls_trace_n >= kTraceCap) {
        s.s_ls_overflow = 1;
        return;
    }
    s.s_ls_trace[s.s_ls_trace_n++] = {kind, uint8_t(width), address, value};
}

void end_mmio_watch() {
    g_shadow_mmio_watch = s.mmio_watch_before;
}

}  // namespace

extern "C" {

uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
int32_t g_ls_suppress_record;

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 2) {
        if (s.s_ls_trace_idx >= s.s_ls_trace_n) {
            s.s_ls_replay_done = 1;
            return 0;
        }
        const LsTraceEntry& e = s.s_ls_trace[s.s_ls_trace_idx];
        if (e.kind == 0 && e.width == width && e.address == address) {
            s.s_ls_trace_idx++;
            return e.value;
        }
        latch(1, address, e.address, address);
        return 0;
    }
    if (g_ls_mode == 1) append(0, address, width, value);
    return value;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 2) {
        if (s.s_ls_trace_idx >= s.s_ls_trace_n) {
            s.s_ls_replay_done = 1;
            return;
        }
        const LsTraceEntry& e = s.s_ls_trace[s.s_ls_trace_idx];
        if (e.kind == 1 && e.width == width && e.address == address) {
            s.s_ls_trace_idx++;
            if (e.value != value) latch(3, address, e.value, value);
            return;
        }
        latch(2, address, e.address, address);
        return;
    }
    if (g_ls_mode == 1) append(1, address, width, value);
}

void ls_shadow_record_unreplayable(void) {
    if (s.s_ls_shadow_owner == 1) s.s_ls_unreplayable = 1;
}

void ls_note_exception_entry(void) {
    if (s.s_ls_shadow_owner == 1) s.s_ls_shadow_saw_exception = 1;
}

int ls_shadow_record_begin(void) {
    if (s.s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active) return 0;
    s.s_ls_trace_n = s.s_ls_trace_idx = 0;
    s.s_ls_overflow = s.s_ls_replay_done = s.s_ls_unreplayable = 0;
    s.s_ls_mismatch = 0;
    s.s_ls_m_kind = s.s_ls_m_pc = s.s_ls_m_addr = s.s_ls_m_exp = s.s_ls_m_act = 0;
    s.s_ls_shadow_saw_exception = 0;
    s.recorded = 0;
    s.mmio_watch_before = g_shadow_mmio_watch;
    s.mmio_hits_at_begin = g_shadow_mmio_hits;
    g_shadow_mmio_watch = 1;
    s.s_ls_shadow_owner = 1;
    g_ls_mode = 1;
    return 1;
}

// A guest exception taken during the recording ran a handler the replay
// will not run: it is reported as a device access, so the run is skipped.
int ls_shadow_record_end(uint32_t* ops, uint32_t* device_accesses) {
    if (s.s_ls_shadow_owner != 1) return 0;
    const uint64_t hits = g_shadow_mmio_hits - s.mmio_hits_at_begin;
    end_mmio_watch();
    s.s_ls_shadow_owner = 0;
    g_ls_mode = 0;
    if (ops) *ops = s.s_ls_trace_n;
    if (device_accesses) {
        const uint64_t n = hits + uint64_t(s.s_ls_shadow_saw_exception);
        *device_accesses = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
    }
    s.recorded = !s.s_ls_overflow && !s.s_ls_unreplayable;
    return s.recorded;
}

int ls_shadow_replay_begin(void) {
    if (s.s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || !s.recorded)
        return 0;
    s.s_ls_trace_idx = 0;
    s.s_ls_replay_done = 0;
    s.s_ls_mismatch = 0;
    s.s_ls_m_kind = s.s_ls_m_pc = s.s_ls_m_addr = s.s_ls_m_exp = s.s_ls_m_act = 0;
    s.s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    g_ls_mode = 2;
    return 1;
}

int ls_shadow_replay_end(uint32_t* replayed, uint32_t* kind, uint32_t* pc, uint32_t* address,
                         uint32_t* expected, uint32_t* actual) {
    if (s.s_ls_shadow_owner != 2) return 0;
    s.s_ls_shadow_owner = 0;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    if (replayed) *replayed = s.s_ls_trace_idx;
    if (kind) *kind = s.s_ls_m_kind;
    if (pc) *pc = s.s_ls_m_pc;
    if (address) *address = s.s_ls_m_addr;
    if (expected) *expected = s.s_ls_m_exp;
    if (actual) *actual = s.s_ls_m_act;
    return !s.s_ls_mismatch && !s.s_ls_replay_done && s.s_ls_trace_idx == s.s_ls_trace_n;
}

void ls_shadow_abort(void) {
    if (s.s_ls_shadow_owner == 0) return;
    if (s.s_ls_shadow_owner == 1) end_mmio_watch();
    s.s_ls_shadow_owner = 0;
    s.recorded = 0;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
}
}
