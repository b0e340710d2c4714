// The bus trace and its entries: appended while recording, taken in order
// while replaying, with the first mismatch latched.
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/dispatch/lockstep.h"
#include "runtime/dispatch/lockstep_internal.h"

namespace ls {

LsTrace g_trace;

void latch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
    LsTrace& t = g_trace;
    if (t.s_ls_mismatch) return;
    t.s_ls_mismatch = 1;
    t.s_ls_m_kind = kind;
    t.s_ls_m_pc = t.s_ls_cur_pc;
    t.s_ls_m_addr = address;
    t.s_ls_m_exp = expected;
    t.s_ls_m_act = actual;
}

void append(uint8_t kind, uint32_t address, uint32_t width, uint32_t value) {
    LsTrace& t = g_trace;
    if (t.s_ls_trace_n >= kTraceCap) {
        t.s_ls_overflow = 1;
        return;
    }
    t.s_ls_trace[t.s_ls_trace_n++] = {kind, uint8_t(width), address, value};
}

// The next entry when it is of this kind, width and address; else latches
// the mismatch (or notes the end of the trace) and answers null.
const LsTraceEntry* take(uint8_t kind, uint32_t address, uint32_t width) {
    LsTrace& t = g_trace;
    if (t.s_ls_trace_idx >= t.s_ls_trace_n) {
        t.s_ls_replay_done = 1;
        return nullptr;
    }
    const LsTraceEntry& e = t.s_ls_trace[t.s_ls_trace_idx];
    if (e.kind == kind && e.width == width && e.address == address) {
        t.s_ls_trace_idx++;
        return &e;
    }
    latch(kind + 1u, address, e.address, address);
    return nullptr;
}

void trace_clear() {
    LsTrace& t = g_trace;
    t.s_ls_trace_n = 0;
    t.s_ls_overflow = t.s_ls_unreplayable = 0;
    trace_rewind();
}

void trace_rewind() {
    LsTrace& t = g_trace;
    t.s_ls_trace_idx = 0;
    t.s_ls_replay_done = 0;
    t.s_ls_mismatch = 0;
    t.s_ls_m_kind = t.s_ls_m_pc = t.s_ls_m_addr = t.s_ls_m_exp = t.s_ls_m_act = 0;
    t.s_ls_cur_pc = 0;
}

}  // namespace ls

// A guest exception was taken: a check that saw one is not compared.
extern "C" void ls_note_exception_entry(void) { ls::g_trace.exceptions++; }

namespace {

// The bus offers its accesses through its record. Every file that turns
// lockstep on keeps its trace here, so the hooks are attached whenever
// lockstep can be on. The shadow record attaches its own note.
[[maybe_unused]] const bool attached_to_bus = [] {
    const BusLockstepHooks hooks = {ls_read_hook, ls_write_hook, nullptr, ls_note_exception_entry};
    bus_attach_lockstep_hooks(&hooks);
    return true;
}();

}  // namespace
