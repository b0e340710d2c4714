// A block's frame: its exact copy, cycle charging, exits to the dispatcher
// and the dispatch of each instruction to the writer of its class.
#include "tools/translator/routine_writer.h"

namespace bxt {

// Instructions from `start` to the end of its block: through the delay
// slot of the first control transfer, or up to the next block start.
uint32_t RoutineWriter::block_length(uint32_t start) const {
    uint32_t n = 0;
    for (uint32_t p = start;; p += 4) {
        if (p != start && (r_.has_label(p) || !r_.code.count(p))) return n;
        n++;
        const Insn in = decode(p, image_.word(p));
        if (in.op == Op::Invalid) return n;
        if (in.has_delay_slot()) return n + 1;
        if (in.flow() != Flow::None) return n;
    }
}

void RoutineWriter::write_block(uint32_t start) {
    out_ += fmt("L_%08X:;\n", start);
    const uint32_t length = block_length(start);
    const bool timed = !uncached(start) && !opt_.library;
    const std::string offer = fmt("psx_slice_block_impl(ctx, 0x%08Xu, %uu, 0) != 0", start, length);
    auto block_start = [&](int indent) {
        if (opt_.count_instructions)
            line(fmt("g_psx_translated_instructions += %uu;", length), indent);
        if (opt_.leader_calls) line(fmt("ls_at_leader(0x%08Xu, ctx);", start), indent);
    };
    if (timed) {
        // The static copies run only with the slicer off, so that they
        // need not offer the blocks they run on into: a block it turns
        // down runs in the exact copy.
        line("if (PSX_RT_UNLIKELY(g_psx_precise_slice != 0)) {");
        line(fmt("if (%s) goto out;", offer.c_str()), 2);
        block_start(2);
        line(fmt("goto X_%08X;", start), 2);
        line("}");
    } else {
        line(fmt("if (g_psx_precise_slice != 0 && %s) goto out;", offer.c_str()));
    }
    block_start(1);
    if (timed) {
        out_ += fmt("E_%08X:;\n", start);
        if (fall_targets_.count(start)) {
            if (!open_batch_written_.count(start)) open_batch_wanted_.insert(start);
            line(fmt("if (psx_rt_static_entry_open(ctx, 0x%08Xu)) {", start));
            load_locals(2);
            line(fmt("if (g_psx_cyc_batch == 0) goto S_%08X;", start), 2);
            line(fmt("goto SB_%08X;", start), 2);
            line("}");
        } else {
            line(fmt("if (psx_rt_static_entry(ctx, 0x%08Xu)) {", start));
            load_locals(2);
            line(fmt("goto S_%08X;", start), 2);
            line("}");
        }
    }
    out_ += fmt("X_%08X:;\n", start);
    line(fmt("psx_rt_icache_fetch(ctx, 0x%08Xu);", start));
    write_exact_body(start);
    if (timed) {
        write_static_block(start, true);
        if (had_store_) write_static_block(start, false, false);
    }
}

// The block start that the block at `start` runs on into without a
// transfer, or 0.
uint32_t RoutineWriter::falls_into(uint32_t start) const {
    for (uint32_t p = start;; p += 4) {
        if (p != start && r_.has_label(p)) return p;
        if (!r_.code.count(p)) return 0;
        const Insn in = decode(p, image_.word(p));
        if (in.op == Op::Invalid || in.flow() != Flow::None) return 0;
    }
}

// The block with the exact per-instruction timing, labelled at every
// instruction so the static copy can hand over anywhere.
void RoutineWriter::write_exact_body(uint32_t start) {
    for (uint32_t p = start;; p += 4) {
        if (p != start && r_.has_label(p)) {
            line(fmt("goto L_%08X;", p));
            return;
        }
        if (p != start) out_ += fmt("X_%08X:;\n", p);
        if (!r_.code.count(p)) {
            write_leave_linear(p);
            return;
        }
        const Insn in = decode(p, image_.word(p));
        write_fetch(p, start);
        if (in.op == Op::Invalid) {
            // Not code we can translate: the interpreter takes it from here.
            line(fmt("ctx->pc = 0x%08Xu;", p));
            line("goto out;");
            return;
        }
        if (in.flow() == Flow::None) {
            write_simple(in);
            continue;
        }
        write_transfer(in);
        return;
    }
}

void RoutineWriter::write_fetch(uint32_t p, uint32_t start) {
    if (p != start && ((p & 15) == 0 || uncached(p)))
        line(fmt("psx_rt_icache_fetch(ctx, 0x%08Xu);", p));
}

void RoutineWriter::write_mod_hook(const Insn& in) {
    if (opt_.mod_instruction_sites.count(phys(in.addr)))
        line(
            fmt("if (g_psx_mod_instruction_hooks != 0) psx_mod_instruction(ctx, 0x%08Xu, 0x%08Xu);",
                in.addr, in.word));
}

// Linear flow left the routine's code: into the next guest function, or
// somewhere the dispatcher must decide.
void RoutineWriter::write_leave_linear(uint32_t next) {
    auto owner = prog_.entry_owner.find(next);
    if (owner != prog_.entry_owner.end()) {
        line(fmt("if (%s(0x%08Xu)) {", opt_.native_ok.c_str(), next));
        line(fmt("%s(ctx);", routine_name(opt_, next).c_str()), 2);
        line("goto out;", 2);
        line("}");
    }
    line(fmt("ctx->pc = 0x%08Xu;", next));
    line("goto out;");
}

// Block exit towards a statically known address.
void RoutineWriter::write_exit(uint32_t next, int indent) {
    line("psx_cyc_batch_flush();", indent);
    line(fmt("psx_exit_check(ctx, 0x%08Xu);", next), indent);
    if (r_.has_label(next)) {
        line(fmt("goto L_%08X;", next), indent);
    } else {
        line(fmt("ctx->pc = 0x%08Xu;", next), indent);
        line("goto out;", indent);
    }
}

// A call or a jump that always leaves the routine.
void RoutineWriter::write_leave(const std::string& next, int indent) {
    line("psx_cyc_batch_flush();", indent);
    line(fmt("psx_exit_check(ctx, %s);", next.c_str()), indent);
    line(fmt("ctx->pc = %s;", next.c_str()), indent);
    line("goto out;", indent);
}

void RoutineWriter::step(const Insn& in) {
    if (st_ != nullptr)
        st_->step(in.reg_mask());  // checked before anything was written
    else
        line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()));
}

// In the static copy, the timing state the runtime must see before a
// call that reads the clock or the credits.
void RoutineWriter::sync(int indent) {
    if (st_ == nullptr) return;
    loop_settle_now(indent);
    put_store_books(indent);
    const bool empty = batch_empty_;
    if (st_->charge() != 0) batch_empty_ = false;
    md_.since += st_->charge();
    out_ += st_->sync(std::string(size_t(indent + extra_) * 4, ' '), empty);
}

void RoutineWriter::sync_copy(int indent) {
    if (st_ == nullptr) return;
    if (lp_ != nullptr) out_ += loop_settle_spent(pad(indent), lp_exits_, lp_instrs_);
    if (rg_ != nullptr) out_ += loop_settle(pad(indent), rg_exits_, rg_instrs_);
    out_ += store_books(indent);
    out_ += st_->sync_copy(std::string(size_t(indent + extra_) * 4, ' '), batch_empty_);
    write_back(indent);
}

void RoutineWriter::set(uint32_t r, const std::string& value) {
    if (r == 0) return;
    put(r, ws_insn_ ? ws_value(*ws_insn_, value) : value);
}

void RoutineWriter::write_simple(const Insn& in) {
    ws_insn_ = &in;
    if (miscompiled(in)) {
        write_miscompiled(in);
    } else {
        write_simple_body(in);
    }
    ws_insn_ = nullptr;
}

bool RoutineWriter::miscompiled(const Insn& in) const {
    return !opt_.miscompile_kind.empty() && in.word == opt_.miscompile_word;
}

// The test aid's wrong translations: a result one off, a stored value
// one off (the register itself kept), or an extra word read first.
void RoutineWriter::write_miscompiled(const Insn& in) {
    if (opt_.miscompile_kind == "store" && in.rt != 0) {
        line(fmt("ctx->gpr[%u] += 1u;", in.rt));
        write_simple_body(in);
        line(fmt("ctx->gpr[%u] -= 1u;", in.rt));
        return;
    }
    if (opt_.miscompile_kind == "load") {
        line(
            fmt("(void)ctx->read32((%s + 0x%08Xu) & ~3u);", reg(in.rs).c_str(), uint32_t(in.simm)));
        write_simple_body(in);
        return;
    }
    write_simple_body(in);
    if (opt_.miscompile_kind == "result" && in.dest() != 0)
        line(fmt("ctx->gpr[%u] += 1u;", in.dest()));
}

void RoutineWriter::write_simple_body(const Insn& in) {
    write_mod_hook(in);
    const std::string s = reg(in.rs), t = reg(in.rt);
    const uint32_t mask = in.reg_mask();
    switch (op_info(in.op).cls) {
        case OpClass::Alu:
            write_alu(in, s, t);
            return;
        case OpClass::MulDiv:
            write_muldiv(in, s, t);
            return;
        case OpClass::System:
            write_system(in);
            return;
        case OpClass::Load:
            write_load(in, t, mask);
            return;
        case OpClass::Store:
            write_store(in, t);
            return;
        case OpClass::Cop0:
            write_cop0(in, t);
            return;
        case OpClass::Cop2:
            write_cop2(in, t);
            return;
        default:
            step(in);
            return;
    }
}

}  // namespace bxt
