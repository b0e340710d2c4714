// The interpreter's out-of-line entries: one fetched word, a delay slot, the
// decodable-word test and the stepping interface nothing calls. The
// per-instruction path itself is in interp_exec_inline.h.
#include "runtime/dispatch/interp_exec_inline.h"

using namespace interp;

namespace interp {

int delay_slot_refused(CPUState* ctx, uint32_t addr) {
    // Only RAM is masked into the RAM buffer; anything else takes the
    // unmatched-target path instead of running the wrong bytes.
    if (!interp_pc_in_ram(addr)) {
        psx_unknown_dispatch(ctx, addr, addr & 0x1FFFFFFFu);
        return 1;
    }
    return report_unsupported(addr, ram_word(addr), "control-transfer in delay slot");
}

void clamp_draw_distance(uint32_t* gpr, uint32_t pc, uint32_t insn) {
    const DrawDistanceClampRecord* site = g_interp_ws_hooks.draw_distance_clamp_find(pc, insn);
    if (!site || !psx_game_address_in_text(pc)) return;
    const uint32_t reg = site->reg & 31u;
    if (int32_t(gpr[reg]) > site->max) gpr[reg] = uint32_t(site->max);
    gpr[0] = 0;
}

}  // namespace interp

extern "C" {

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    return interp::exec_one(ctx, pc, insn, next_out);
}

int exec_delay_slot(CPUState* ctx, uint32_t addr) { return interp::delay_slot(ctx, addr); }

bool dirty_ram_word_looks_decodable(uint32_t word) {
    const uint32_t op = op_of(word);
    switch (op) {
        case 0: {
            const uint32_t fn = fn_of(word);
            return fn == 0 || fn == 2 || fn == 3 || fn == 4 || fn == 6 || fn == 7 || fn == 8 ||
                   fn == 9 || fn == 12 || fn == 13 || (fn >= 16 && fn <= 19) ||
                   (fn >= 24 && fn <= 27) || (fn >= 32 && fn <= 39) || fn == 42 || fn == 43;
        }
        case 1: {
            const uint32_t rt = rt_of(word);
            return rt == 0 || rt == 1 || rt == 16 || rt == 17;
        }
        default:
            return (op >= 2 && op <= 16) || op == 18 || (op >= 32 && op <= 38) ||
                   (op >= 40 && op <= 43) || op == 46 || op == 50 || op == 58;
    }
}

int interp_init(void) { return 0; }
int interp_step(CPUState*) { return 0; }
int interp_run(CPUState*, uint32_t) { return 0; }
int interp_hit_breakpoint(uint32_t) { return 0; }
int interp_break_add(uint32_t) { return -1; }
int interp_break_remove(uint32_t) { return 0; }
int interp_break_clear_all(void) { return 0; }
int interp_trace_enable(int) { return 0; }
int interp_trace_count(void) { return 0; }
int interp_trace_get(int, uint32_t*, uint32_t*) { return 0; }

}  // extern "C"
