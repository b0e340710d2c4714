// How the static-timing copy leaves a block: its transfers, exit gates and
// chains into the next block's copy.
#include "tools/translator/routine_writer.h"

namespace bxt {

void RoutineWriter::write_static_transfer(const Insn& in) {
    const uint32_t ret = in.addr + 8;
    clock_ahead_ = false;
    switch (in.flow()) {
        case Flow::Branch:
        case Flow::BranchCall:
            line(fmt("taken = %s;", ws_condition(in).c_str()));
            step(in);
            if (in.flow() == Flow::BranchCall) put(31, fmt("0x%08Xu", ret));
            break;
        case Flow::Jump:
            step(in);
            break;
        case Flow::Call:
            step(in);
            put(31, fmt("0x%08Xu", ret));
            break;
        default:  // register jumps
            line(fmt("target = %s;", reg(in.rs).c_str()));
            step(in);
            if (in.flow() == Flow::CallReg && in.rd != 0) put(in.rd, fmt("0x%08Xu", ret));
            break;
    }
    const uint32_t d = in.addr + 4;
    const Insn ds = decode(d, image_.word(d));
    const std::string exact = fmt("XD_%08X", in.addr), after = fmt("XA_%08X", in.addr);
    static_fetch(d, 0, exact);
    if (ds.flow() == Flow::None && static_fits_guarded(ds, exact)) {
        write_static_simple(ds, exact, after);
    } else if (ds.flow() != Flow::None && ds.op != Op::RFE && ds.op != Op::BREAK &&
               static_fits(ds)) {
        st_->step(ds.reg_mask());  // a jump in a delay slot only costs its cycle
    } else {
        hand_over(exact);
        return;
    }
    static_exits(in, after);
    gate_passed_ = false;
}

// The static copy's block exits: the charge and the exit flush in one,
// the exit gate, then straight on to the next block, or out of the
// routine. Should a device fall due, the exact exit path runs.
void RoutineWriter::static_exits(const Insn& in, const std::string& after) {
    if (lp_ != nullptr && loop_exits(in, after)) return;
    if (rg_ != nullptr && region_exits(in, after)) return;
    const Flow f = in.flow();
    const uint32_t ret = in.addr + 8;
    // Right after a multiply/divide set or wait that left the clock
    // before the deadline, with nothing owed since, there is nothing to
    // commit and no device due.
    const bool commits = !(clock_ahead_ && batch_empty_ && st_->charge() == 0);
    clock_moved_ = commits ? st_->charge() != 0 : region_moved_;
    region_moved_ = false;
    if (commits) {
        line(fmt("if (PSX_RT_UNLIKELY(!%s(%uu))) {",
                 batch_empty_ ? "psx_rt_static_exit_commit_empty" : "psx_rt_static_exit_commit",
                 st_->charge()));
        sync_copy(2);
        line("goto " + after + ";", 2);
        line("}");
    }
    clock_ahead_ = false;
    md_.since += st_->charge();
    st_->drop_charge();
    sync(1);
    batch_empty_ = true;  // the commit took it into the clock
    switch (f) {
        case Flow::Branch:
        case Flow::BranchCall:
            line("if (taken) {");
            if (f == Flow::BranchCall)
                static_leave(fmt("0x%08Xu", in.target), 2);
            else
                static_exit(in.target, 2);
            line("}");
            static_exit(ret, 1);
            return;
        case Flow::Jump:
        case Flow::Call:
            if (f == Flow::Jump ? direct_jump(in) : direct_callee(in.target)) {
                static_direct_leave(in, fmt("0x%08Xu", in.target));
                return;
            }
            if (f == Flow::Jump)
                static_exit(in.target, 1);
            else
                static_leave(fmt("0x%08Xu", in.target), 1);
            return;
        default:
            break;
    }
    if (f == Flow::CallReg && direct_ != nullptr) {
        static_direct_leave(in, "target");
        return;
    }
    if (f != Flow::JumpReg || !r_.jump_tables.count(in.addr)) {
        static_leave("target", 1);
        return;
    }
    const std::vector<uint32_t> targets = table_targets(in);
    static_exit_gate("target", fmt("XS_%08X", in.addr), 1);
    line(table_switch(targets));
    for (uint32_t t : targets) {
        line(table_case(targets, t));
        chain(t, 2);
    }
    line("default: break;");
    line("}");
    write_back(1);
    line("ctx->pc = target;");
    line("goto out;");
}

void RoutineWriter::static_leave(const std::string& next, int indent) {
    write_back(indent);
    if (direct_ != nullptr && st_->usual_entry()) {
        // A direct caller going on at `next` hears that the usual state
        // holds (see write_direct_return).
        line(fmt("if (PSX_RT_LIKELY(%s)) {", gate().c_str()), indent);
        if (own_variant_) {
            // ctx->pc is put there by the caller, where it does not go on.
            line(fmt("return PSX_DIRECT_HELD%s | %s;",
                     clock_moved_ ? "" : " | PSX_DIRECT_HELD_STILL", next.c_str()),
                 indent + 1);
        } else {
            line(fmt("ctx->pc = %s;", next.c_str()), indent + 1);
            line("goto out_usual;", indent + 1);
        }
        line("}", indent);
        line(fmt("psx_rt_exit_check_exact(ctx, %s);", next.c_str()), indent);
        line(fmt("ctx->pc = %s;", next.c_str()), indent);
        line("goto out;", indent);
        return;
    }
    if (own_variant_ && st_ != nullptr) {
        uint8_t bytes[40];
        size_t state = kMostLeaveStates;
        if (st_->known_bytes(bytes)) {
            const auto [it, fresh] = leave_index_.emplace(st_->key(), leave_states_.size());
            if (fresh) leave_states_.push_back(*st_);
            state = it->second;
        }
        if (calls_itself_ && clock_moved_ && state < kMostLeaveStates) {
            // The exit check as psx_exit_check makes it; its quiet case
            // keeps the level, and the caller puts ctx->pc. A region
            // copy's way out has counted its exit already.
            line(fmt("if (PSX_RT_LIKELY(%s)) {", gate().c_str()), indent);
            line(fmt("return PSX_DIRECT_HELD | PSX_DIRECT_HELD_STATE(%zuu) | %s;", state + 1,
                     next.c_str()),
                 indent + 1);
            line("}", indent);
            line(fmt("psx_rt_exit_check_exact(ctx, %s);", next.c_str()), indent);
            line(fmt("ctx->pc = %s;", next.c_str()), indent);
            line("goto out;", indent);
            return;
        }
    }
    exit_check(next, indent);
    line(fmt("ctx->pc = %s;", next.c_str()), indent);
    line("goto out;", indent);
}

void RoutineWriter::exit_check(const std::string& next, int indent) {
    if (!gate_passed_) line(fmt("psx_exit_check(ctx, %s);", next.c_str()), indent);
}

void RoutineWriter::static_exit(uint32_t next, int indent) {
    if (!r_.has_label(next)) {
        static_leave(fmt("0x%08Xu", next), indent);
        return;
    }
    // One loose test covers the gate's usual case and the precise
    // slicer (its switch is in the attention word); so does an exit
    // that the idle route or the masked handler's route takes, which
    // leave the copy's state alone. After the runtime's check the next
    // block goes the full way through its start. The routes' way on is
    // a copy of the usual one, which so keeps its own registers.
    line(fmt("if (PSX_RT_UNLIKELY(!%s)) {", gate().c_str()), indent);
    const auto straight = stretch_state();
    write_back(indent + 1);
    line(fmt("if (!psx_rt_static_exit_check(ctx, 0x%08Xu)) goto L_%08X;", next, next), indent + 1);
    // The routes only observe and count: the registers stay as written
    // back, and the skip that moves a loop counter is the runtime's
    // check, which goes on at the exact copy.
    begin_stretch();
    chain(next, indent + 1);
    line("}", indent);
    set_stretch_state(straight);
    chain(next, indent, true);
}

// The same gate before a jump table's cases, which the routes' way
// joins; after the runtime's check the exact copy's switch, at `full`.
void RoutineWriter::static_exit_gate(const std::string& next, const std::string& full, int indent) {
    line(fmt("if (PSX_RT_UNLIKELY(!%s)) {", gate().c_str()), indent);
    const auto straight = stretch_state();
    write_back(indent + 1);
    line(fmt("if (!psx_rt_static_exit_check(ctx, %s)) goto %s;", next.c_str(), full.c_str()),
         indent + 1);
    line("}", indent);
    // The routes' way on owes nothing; the straight one owes as before.
    set_stretch_state(straight);
}

// Into the static copy `label` of `next` while the cache holds the block,
// else into its exact copy.
void RoutineWriter::chain_cached(uint32_t next, const std::string& label, int indent) {
    line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu) goto %s;", (next >> 2) & 1023u, next,
             label.c_str()),
         indent);
    chained_to(label);
    write_back(indent);
    line(fmt("goto X_%08X;", next), indent);
}

// From the static copy into the block at `next`, its start-of-block
// work done here. The charging regime and the load-delay switch are as
// they were at this block's entry (a store that changed the regime left
// for the exact copy), so a usual end state needs only the cache test;
// the precise slicer, off wherever a static copy runs, is not offered
// the block. `known_ok`: nothing since the copy's last charge moved the
// clock, so a multiply/divide it made stays known in the next block.
void RoutineWriter::chain(uint32_t next, int indent, bool known_ok) {
    if (opt_.leader_calls) {
        write_back(indent);
        line(fmt("goto L_%08X;", next), indent);
        return;
    }
    if (opt_.count_instructions)
        line(fmt("g_psx_translated_instructions += %uu;", block_length(next)), indent);
    if (uncached(next)) {
        write_back(indent);
        line(fmt("goto X_%08X;", next), indent);
    } else if (st_->usual_entry()) {
        const std::string md = known_ok ? md_entry(next) : std::string();
        if (!md.empty()) {
            chain_cached(next, md, indent);
            return;
        }
        if (!batch_empty_ && !open_batch_written_.count(next)) open_batch_wanted_.insert(next);
        if (const LoopPlan* l = loop_at(next); l != nullptr && batch_empty_ && lp_ == nullptr) {
            const std::string lp = loop_label(next, 0, 0, 0);
            line(fmt("if (%s) goto %s;", loop_entry_test(*l).c_str(), lp.c_str()), indent);
            chained_to(lp);
        }
        if (batch_empty_) region_enter(next, indent, true);
        const std::string label = fmt("%s_%08X", batch_empty_ ? "S" : "SB", next);
        chain_cached(next, label, indent);
    } else if (const std::string label = followed_entry(next); !label.empty()) {
        // The state is known here, so the copy of `next` that starts
        // from it follows it on.
        chain_cached(next, label, indent);
    } else {
        write_back(indent);
        line(fmt("goto E_%08X;", next), indent);
    }
}

}  // namespace bxt
