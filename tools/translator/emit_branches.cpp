// Branches, jumps and the instructions that leave for the runtime: delay
// slots, conditions and the exits a transfer takes.
#include "tools/translator/routine_writer.h"

#include <algorithm>

namespace bxt {

// The plain condition text comes back unless the branch is a marked site with an op the hook
// handles. Then the runtime call wraps it, taking the address, the instruction word, the registers
// and the outcome already worked out, and its result decides the branch instead.
std::string RoutineWriter::ws_condition(const Insn& in) const {
    const std::string c = condition(in);
    if (!ws_site(in) || !ws_branch_op(in.op)) return c;
    return fmt("psx_ws_site_branch(0x%08Xu, 0x%08Xu, ctx->gpr, %s)", in.addr, in.word, c.c_str());
}

// Emits the instruction after the branch, to run between the branch's decision and its exit. The
// caller must already have stored the condition or target, since the slot may overwrite the
// registers they came from.
void RoutineWriter::write_delay_slot(const Insn& branch) {
    const uint32_t p = branch.addr + 4;
    const Insn ds = decode(p, image_.word(p));
    out_ += fmt("XD_%08X:;\n", branch.addr);
    write_fetch(p, 0);
    // The pc names the slot, not the branch, and `goto out` skips the exit code that
    // write_transfer still writes after it.
    if (ds.op == Op::Invalid) {
        line(fmt("ctx->pc = 0x%08Xu;", p));
        line("goto out;");
        return;
    }
    if (ds.op == Op::RFE) {  // the usual exception return: `jr k0; rfe`
        write_mod_hook(ds);
        write_rfe();
        return;
    }
    // Tested before the flow check below, which would reduce a BREAK to a bare cycle step.
    if (ds.op == Op::BREAK) {
        write_mod_hook(ds);
        write_break(ds);
        return;
    }
    if (ds.flow() != Flow::None) {
        // A jump in a delay slot takes no effect here; it still costs
        // its cycle.
        write_mod_hook(ds);
        line(fmt("psx_cyc_step(ctx, 0x%08Xu);", ds.reg_mask()));
        return;
    }
    write_simple(ds);
}

std::string RoutineWriter::condition(const Insn& in) const {
    const std::string s = reg(in.rs), t = reg(in.rt);
    switch (in.op) {
        case Op::BEQ:
            return s + " == " + t;
        case Op::BNE:
            return s + " != " + t;
        case Op::BLEZ:
            // The cast makes the test signed: 0xFFFFFFFF reads as -1, so BLEZ is taken, where an
            // unsigned compare would accept zero alone.
            return "(int32_t)" + s + " <= 0";
        case Op::BGTZ:
            return "(int32_t)" + s + " > 0";
        case Op::BLTZ:
        case Op::BLTZAL:
            return "(int32_t)" + s + " < 0";
        case Op::BGEZ:
        case Op::BGEZAL:
            return "(int32_t)" + s + " >= 0";
        default:
            return "0";
    }
}

// Keeps one order for each delayed transfer: decide, step, link, delay slot, exit. The link
// address skips the slot: a call at 0x80010000 has its slot at 0x80010004 and returns to
// 0x80010008.
void RoutineWriter::write_transfer(const Insn& in) {
    write_mod_hook(in);
    const uint32_t ret = in.addr + 8;
    switch (in.flow()) {
        case Flow::Branch:
        case Flow::BranchCall:
            line("{");
            // Held in `taken` before the link and the slot are written, as either may change a
            // register the condition reads.
            line(fmt("taken = %s;", ws_condition(in).c_str()), 2);
            line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()), 2);
            // Outside any test of `taken`, so r31 is written even when the branch is not taken,
            // and the slot already sees the new value.
            if (in.flow() == Flow::BranchCall) line(fmt("ctx->gpr[31] = 0x%08Xu;", ret), 2);
            write_delay_slot_indented(in);
            write_after_slot(in);
            write_branch_exits(in, ret);
            line("}");
            return;
        case Flow::Jump:
            line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()));
            write_delay_slot(in);
            write_after_slot(in);
            // A jump out of this routine to a direct callee is made as a tail call; other targets
            // go through write_exit.
            if (direct_jump(in)) {
                write_direct_leave(fmt("0x%08Xu", in.target), 1);
                write_direct_block(in);
                return;
            }
            write_exit(in.target, 1);
            return;
        case Flow::Call:
            line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()));
            line(fmt("ctx->gpr[31] = 0x%08Xu;", ret));
            write_delay_slot(in);
            write_after_slot(in);
            if (!direct_callee(in.target)) {
                write_leave(fmt("0x%08Xu", in.target), 1);
                return;
            }
            write_direct_leave(fmt("0x%08Xu", in.target), 1);
            write_direct_block(in);
            return;
        case Flow::JumpReg:
        case Flow::CallReg: {
            line("{");
            // Read before the link, so a call whose rd equals rs still goes to the old value.
            line(fmt("target = %s;", reg(in.rs).c_str()), 2);
            line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()), 2);
            // Register 0 must stay zero, so a link to it is dropped.
            if (in.flow() == Flow::CallReg && in.rd != 0)
                line(fmt("ctx->gpr[%u] = 0x%08Xu;", in.rd, ret), 2);
            write_delay_slot_indented(in);
            write_after_slot(in);
            write_register_exits(in);
            line("}");
            return;
        }
        case Flow::Rfe:
            // No delay slot here: write_rfe emits no exit of its own, so execution goes on at the
            // next word.
            write_rfe();
            write_exit(in.addr + 4, 1);
            return;
        case Flow::Stop:
            write_break(in);
            return;
        case Flow::None:
            return;
    }
}

// The fall-through exit follows the `if` without an `else`, so the taken exit must not run on past
// the closing brace.
void RoutineWriter::write_branch_exits(const Insn& in, uint32_t ret) {
    line("if (taken) {", 2);
    if (in.flow() == Flow::BranchCall)
        write_leave(fmt("0x%08Xu", in.target), 3);
    else
        write_exit(in.target, 3);
    line("}", 2);
    write_exit(ret, 2);
}

// The targets of the jump table a JR reads that have labels, each once, in
// the table's order.
std::vector<uint32_t> RoutineWriter::table_targets(const Insn& in) const {
    std::vector<uint32_t> targets;
    std::set<uint32_t> seen;
    // `at` throws for a JR without a table, so callers check first. Repeated targets are dropped
    // because two equal case labels would not compile.
    for (uint32_t t : r_.jump_tables.at(in.addr))
        if (r_.has_label(t) && seen.insert(t).second) targets.push_back(t);
    return targets;
}

// The switch on a jump table's target, keyed by the word from the lowest
// target (see psx_rt_table_key), so that the host's own table is dense and
// needs no second range test; a target no case names takes the default.
std::string RoutineWriter::table_switch(const std::vector<uint32_t>& targets) {
    // With no labelled target there is no lowest one to dereference, and the switch holds just its
    // default.
    if (targets.empty()) return "switch (target) {";
    const uint32_t lowest = *std::min_element(targets.begin(), targets.end());
    return fmt("switch (psx_rt_table_key(target, 0x%08Xu)) {", lowest);
}

// The list must not be empty and must be the one given to table_switch, so both use the same base.
// With a lowest target of 0x80010000, 0x8001000C becomes case 3.
std::string RoutineWriter::table_case(const std::vector<uint32_t>& targets, uint32_t t) {
    const uint32_t lowest = *std::min_element(targets.begin(), targets.end());
    return fmt("case %uu: /* 0x%08X */", (t - lowest) >> 2, t);
}

void RoutineWriter::write_register_exits(const Insn& in) {
    if (in.flow() == Flow::JumpReg && r_.jump_tables.count(in.addr)) {
        const std::vector<uint32_t> targets = table_targets(in);
        line("psx_cyc_batch_flush();", 2);
        line("psx_exit_check(ctx, target);", 2);
        out_ += fmt("XS_%08X:;\n", in.addr);
        line(table_switch(targets), 2);
        for (uint32_t t : targets) line(table_case(targets, t) + fmt(" goto L_%08X;", t), 2);
        line("default: break;", 2);
        line("}", 2);
        // Reached through the default alone, since each case jumps to its label.
        line("ctx->pc = target;", 2);
        line("goto out;", 2);
    } else if (in.flow() == Flow::CallReg && direct_ != nullptr) {
        write_direct_leave("target", 2);
        // write_direct_block takes no indent, so `extra_` shifts its lines inside the braces
        // write_transfer opened, and must be put back after.
        extra_++;
        write_direct_block(in);
        extra_--;
    } else {
        write_leave("target", 2);
    }
}

// Pops the status register's mode bits: low bits 0x34 become 0x3D, 0x30 kept and 0xD shifted down.
// The caller supplies the exit that follows.
void RoutineWriter::write_rfe() {
    line("psx_cyc_step(ctx, 0u);");
    // Bits 0-3 take bits 2-5; bits 4-5 stay as they were.
    line("ctx->cop0[12] = (ctx->cop0[12] & 0xFFFFFFF0u) | ((ctx->cop0[12] >> 2) & 0xFu);");
    line("psx_rfe_mark_escape();");
}

// The break code is the 20-bit field above the low six bits: word 0x0000014D gives 5.
void RoutineWriter::write_break(const Insn& in) {
    line("psx_cyc_step(ctx, 0u);");
    line(fmt("psx_break(ctx, 0x%05Xu, 0x%08Xu);", (in.word >> 6) & 0xFFFFFu, in.addr));
    line("goto out;");
}

// The delay slot inside a braced branch body (one level deeper).
void RoutineWriter::write_delay_slot_indented(const Insn& branch) {
    extra_++;
    write_delay_slot(branch);
    extra_--;
}

// SYSCALL leaves for the runtime; BREAK ends the block elsewhere.
void RoutineWriter::write_system(const Insn& in) {
    switch (in.op) {
        case Op::SYSCALL:
            step(in);
            line(fmt("ctx->pc = 0x%08Xu;", in.addr));
            // A nonzero answer leaves the routine with ctx->pc as the call left it; zero goes on
            // in line, with the pc cleared again.
            line("if (psx_syscall(ctx, ctx->gpr[2]) != 0) goto out;");
            line("ctx->pc = 0;");
            return;
        default:
            step(in);
            return;
    }
}

}  // namespace bxt
