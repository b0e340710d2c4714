// The replay of recorded code through the interpreter: reads come from the
// bus trace, writes are compared with it, nothing is charged or called out.
#include "diagnostics/debug_globals.h"
#include "generated/psx_runtime.h"
#include "runtime/core/store_attention.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/lockstep.h"
#include "runtime/dispatch/lockstep_internal.h"

namespace ls {

namespace {

// SYSCALL, BREAK and the coprocessor-0 group raise exceptions or change the
// machine's mode: a replay stops before them.
bool replayable(uint32_t word) {
    const uint32_t op = interp::op_of(word);
    if (op == 16) return false;
    return !(op == 0 && (interp::fn_of(word) == 12 || interp::fn_of(word) == 13));
}

// What the interpreter reports and holds for the live run, kept aside while
// a replay runs: the unsupported-instruction report, the last store, the
// current routine and the held load of kernel code.
struct LiveRecords {
    int unsupported_seen = g_dirty_ram.g_unsupported_seen;
    uint32_t unsupported_pc = g_dirty_ram.g_unsupported_pc,
             unsupported_insn = g_dirty_ram.g_unsupported_insn;
    const char* unsupported_reason = g_dirty_ram.g_unsupported_reason;
    uint32_t last_store = g_debug_last_store_pc, current_func = g_debug_current_func_addr;
    int pend_armed = g_dirty_ram.s_ld_pend_armed, pend_age = g_dirty_ram.s_ld_pend_age;
    uint32_t pend_val = g_dirty_ram.s_ld_pend_val, pend_rt = g_dirty_ram.s_ld_pend_rt;
    uint32_t mode = g_ls_mode, replay_active = g_ls_replay_active;

    void restore() const {
        g_dirty_ram.g_unsupported_seen = unsupported_seen;
        g_dirty_ram.g_unsupported_pc = unsupported_pc;
        g_dirty_ram.g_unsupported_insn = unsupported_insn;
        g_dirty_ram.g_unsupported_reason = unsupported_reason;
        g_debug_last_store_pc = last_store;
        g_debug_current_func_addr = current_func;
        g_dirty_ram.s_ld_pend_armed = pend_armed;
        g_dirty_ram.s_ld_pend_age = pend_age;
        g_dirty_ram.s_ld_pend_val = pend_val;
        g_dirty_ram.s_ld_pend_rt = pend_rt;
        psx_ls_mode_set(mode);
        g_ls_replay_active = replay_active;
        psx_cyc_regime_update();
    }
};

}  // namespace

ReplayEnd replay(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t limit, bool one_block,
                 uint32_t* steps) {
    // Charges still held by the live run reach the clock now: while
    // replaying, every charge is dropped.
    psx_cyc_batch_flush();
    const LiveRecords live;
    g_dirty_ram.s_ld_pend_armed = 0;
    psx_ls_mode_set(2);
    g_ls_replay_active = 1;
    psx_cyc_regime_update();

    ReplayEnd end = ReplayEnd::Cap;
    uint32_t n = 0;
    while (n < limit) {
        if (n > 0 && pc == stop) {
            end = ReplayEnd::Stop;
            break;
        }
        if (!interp_pc_in_ram(pc)) {
            end = ReplayEnd::Unreplayable;
            break;
        }
        const uint32_t word = interp::ram_word(pc);
        if (!replayable(word)) {
            end = ReplayEnd::Unreplayable;
            break;
        }
        g_trace.s_ls_cur_pc = pc;
        g_dirty_ram.g_unsupported_seen = 0;
        uint32_t next = 0;
        const int left = exec_one_fetched(cpu, pc, word, &next);
        n++;
        if (g_dirty_ram.g_unsupported_seen) {
            end = ReplayEnd::Unsupported;
            break;
        }
        if (g_trace.s_ls_mismatch || g_trace.s_ls_replay_done) {
            end = ReplayEnd::Bus;
            break;
        }
        pc = left ? cpu->pc : next;
        cpu->pc = pc;
        if (left && one_block) {
            end = pc == stop ? ReplayEnd::Stop : ReplayEnd::Transfer;
            break;
        }
    }
    cpu->pc = pc;
    if (steps) *steps = n;

    live.restore();
    return end;
}

}  // namespace ls
