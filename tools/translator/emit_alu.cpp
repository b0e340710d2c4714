// Arithmetic, logic and shifts, and the multiplier with its latency.
#include "tools/translator/routine_writer.h"

namespace bxt {

// A value the instruction writes, through the widescreen decision at a
// site (the arguments are evaluated before the register is written).
std::string RoutineWriter::ws_value(const Insn& in, const std::string& value) const {
    if (!ws_site(in) || !ws_result_op(in.op)) return value;
    return fmt("psx_ws_site_result(0x%08Xu, 0x%08Xu, ctx->gpr, %s)", in.addr, in.word,
               value.c_str());
}

void RoutineWriter::overflow_trap(const Insn& in, const char* cond) {
    line(fmt("if (%s) {", cond), 2);
    sync_copy(3);
    line(fmt("ctx->pc = 0x%08Xu;", in.addr), 3);
    line("psx_arith_overflow(ctx);", 3);
    line("goto out;", 3);
    line("}", 2);
}

// In the static copy, sync for a call that charges what the copy owes
// itself: the fields put in place, the owed cycles handed to the call
// (returned) instead of going into the batch first.
uint32_t RoutineWriter::sync_owing(int indent) {
    if (st_ == nullptr) return 0;
    const uint32_t n = st_->charge();
    md_.since += n;
    st_->drop_charge();
    sync(indent);
    return n;
}

// What the static copy's multiply/divide set and wait know here, as
// PSX_RT_MD_EMPTY and PSX_RT_MD_NO_CREDIT bits.
uint32_t RoutineWriter::muldiv_known(bool credit) const {
    return (batch_empty_ ? 1u : 0u) | (credit && st_->slot_credit_zero() ? 2u : 0u);
}

// The multiply/divide bookkeeping after the step; the static copy runs in
// the plain regime and hands the set the `owed` cycles it charges.
void RoutineWriter::muldiv_set(const std::string& latency, uint32_t owed) {
    if (st_ == nullptr) {
        line(fmt("psx_rt_muldiv_set(ctx, %s);", latency.c_str()), 2);
        return;
    }
    const std::string call = fmt("psx_rt_static_muldiv_set(ctx, %s, %uu, %uu)", latency.c_str(),
                                 owed, muldiv_known(false));
    if (stall_exit_.empty()) {
        line(call + ";", 2);
        return;
    }
    line("if (PSX_RT_UNLIKELY(!" + call + ")) {", 2);
    write_back(3);
    line("goto " + stall_exit_ + ";", 3);
    line("}", 2);
}

// A multiply's set; the static copy keeps the latency for its reads.
void RoutineWriter::mult_set(const std::string& latency, uint32_t owed) {
    if (st_ == nullptr) {
        muldiv_set(latency, owed);
        return;
    }
    md_lat_used_ = true;
    line(fmt("md_lat = %s;", latency.c_str()), 2);
    muldiv_set("md_lat", owed);
}

// MFHI or MFLO after a multiply/divide the copy made, the wait to the
// ready stamp worked out here; the wait charges the `owed` cycles.
void RoutineWriter::known_muldiv_wait(uint32_t owed) {
    std::string w = "0";
    if (md_.kind == Muldiv::kDiv)
        w = fmt("(int32_t)PSX_DIV_LATENCY - %u", md_.since);
    else if (md_.kind == Muldiv::kMult)
        w = fmt("(int32_t)md_lat - %u", md_.since);
    const std::string call =
        fmt("psx_rt_static_muldiv_wait(ctx, %s, %uu, %uu)", w.c_str(), owed, muldiv_known(true));
    if (stall_exit_.empty()) {
        line(call + ";");
    } else {
        line("if (PSX_RT_UNLIKELY(!" + call + ")) {");
        write_back(2);
        line("goto " + stall_exit_ + ";", 2);
        line("}");
    }
}

// DIV or DIVU's quotient and remainder into LO and HI.
void RoutineWriter::division(const Insn& in, const std::string& s, const std::string& t) {
    if (in.op == Op::DIVU) {
        line(fmt("const uint32_t n = %s, d = %s;", s.c_str(), t.c_str()), 2);
        line("if (d == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = n; }", 2);
        line("else { ctx->lo = n / d; ctx->hi = n % d; }", 2);
        return;
    }
    line(fmt("const int32_t n = (int32_t)%s, d = (int32_t)%s;", s.c_str(), t.c_str()), 2);
    line("if (d == 0) { ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u; ctx->hi = (uint32_t)n; }", 2);
    line("else if (n == INT32_MIN && d == -1) { ctx->lo = 0x80000000u; ctx->hi = 0u; }", 2);
    line("else { ctx->lo = (uint32_t)(n / d); ctx->hi = (uint32_t)(n % d); }", 2);
}

// Register and immediate arithmetic, logic and shifts.
void RoutineWriter::write_alu(const Insn& in, const std::string& s, const std::string& t) {
    switch (in.op) {
        case Op::SLL:
            step(in);
            if (in.word != 0) set(in.rd, fmt("%s << %u", t.c_str(), in.sa));
            return;
        case Op::SRL:
            step(in);
            set(in.rd, fmt("%s >> %u", t.c_str(), in.sa));
            return;
        case Op::SRA:
            step(in);
            set(in.rd, fmt("(uint32_t)((int32_t)%s >> %u)", t.c_str(), in.sa));
            return;
        case Op::SLLV:
            step(in);
            set(in.rd, fmt("%s << (%s & 31u)", t.c_str(), s.c_str()));
            return;
        case Op::SRLV:
            step(in);
            set(in.rd, fmt("%s >> (%s & 31u)", t.c_str(), s.c_str()));
            return;
        case Op::SRAV:
            step(in);
            set(in.rd, fmt("(uint32_t)((int32_t)%s >> (%s & 31u))", t.c_str(), s.c_str()));
            return;
        case Op::ADDU:
            step(in);
            set(in.rd, s + " + " + t);
            return;
        case Op::SUBU:
            step(in);
            set(in.rd, s + " - " + t);
            return;
        case Op::AND:
            step(in);
            set(in.rd, s + " & " + t);
            return;
        case Op::OR:
            step(in);
            set(in.rd, s + " | " + t);
            return;
        case Op::XOR:
            step(in);
            set(in.rd, s + " ^ " + t);
            return;
        case Op::NOR:
            step(in);
            set(in.rd, "~(" + s + " | " + t + ")");
            return;
        case Op::SLT:
            step(in);
            set(in.rd, fmt("(uint32_t)((int32_t)%s < (int32_t)%s)", s.c_str(), t.c_str()));
            return;
        case Op::SLTU:
            step(in);
            set(in.rd, fmt("(uint32_t)(%s < %s)", s.c_str(), t.c_str()));
            return;
        case Op::ADDIU:
            step(in);
            set(in.rt, fmt("%s + 0x%08Xu", s.c_str(), uint32_t(in.simm)));
            return;
        case Op::SLTI:
            step(in);
            set(in.rt, fmt("(uint32_t)((int32_t)%s < %d)", s.c_str(), in.simm));
            return;
        case Op::SLTIU:
            step(in);
            set(in.rt, fmt("(uint32_t)(%s < 0x%08Xu)", s.c_str(), uint32_t(in.simm)));
            return;
        case Op::ANDI:
            step(in);
            set(in.rt, fmt("%s & 0x%04Xu", s.c_str(), in.uimm));
            return;
        case Op::ORI:
            step(in);
            set(in.rt, fmt("%s | 0x%04Xu", s.c_str(), in.uimm));
            return;
        case Op::XORI:
            step(in);
            set(in.rt, fmt("%s ^ 0x%04Xu", s.c_str(), in.uimm));
            return;
        case Op::LUI:
            step(in);
            set(in.rt, fmt("0x%08Xu", in.uimm << 16));
            return;
        case Op::ADD:
        case Op::SUB:
        case Op::ADDI: {
            // Signed overflow traps and leaves the destination as it was.
            step(in);
            line("{");
            const std::string b = in.op == Op::ADDI ? fmt("0x%08Xu", uint32_t(in.simm)) : t;
            line(fmt("const uint32_t a = %s, b = %s, r = a %c b;", s.c_str(), b.c_str(),
                     in.op == Op::SUB ? '-' : '+'),
                 2);
            overflow_trap(in, in.op == Op::SUB ? "(((a ^ b) & (a ^ r)) >> 31) != 0"
                                               : "(((a ^ r) & (b ^ r)) >> 31) != 0");
            const uint32_t d = in.op == Op::ADDI ? in.rt : in.rd;
            if (d != 0) put(d, ws_value(in, "r"), 2);
            line("}");
            return;
        }
        default:
            step(in);
            return;
    }
}

// The multiplier: products, quotients and the HI/LO moves, with their
// latency.
void RoutineWriter::write_muldiv(const Insn& in, const std::string& s, const std::string& t) {
    switch (in.op) {
        case Op::MULT: {
            step(in);
            const uint32_t owed = sync_owing(1);
            line("{");
            line(fmt("const int64_t p = (int64_t)(int32_t)%s * (int64_t)(int32_t)%s;", s.c_str(),
                     t.c_str()),
                 2);
            line("ctx->lo = (uint32_t)p;", 2);
            line("ctx->hi = (uint32_t)((uint64_t)p >> 32);", 2);
            mult_set(fmt("psx_rt_mult_latency_s((int32_t)%s)", t.c_str()), owed);
            line("}");
            return;
        }
        case Op::MULTU: {
            step(in);
            const uint32_t owed = sync_owing(1);
            line("{");
            line(fmt("const uint64_t p = (uint64_t)%s * (uint64_t)%s;", s.c_str(), t.c_str()), 2);
            line("ctx->lo = (uint32_t)p;", 2);
            line("ctx->hi = (uint32_t)(p >> 32);", 2);
            mult_set(fmt("psx_rt_mult_latency_u(%s)", t.c_str()), owed);
            line("}");
            return;
        }
        case Op::DIV:
        case Op::DIVU: {
            step(in);
            const uint32_t owed = sync_owing(1);
            line("{");
            division(in, s, t);
            muldiv_set("PSX_DIV_LATENCY", owed);
            line("}");
            return;
        }
        case Op::MFHI:
        case Op::MFLO:
            step(in);
            set(in.rd, in.op == Op::MFHI ? "ctx->hi" : "ctx->lo");
            if (st_ == nullptr) {
                line("psx_rt_muldiv_stall(ctx);");
            } else if (md_.kind != Muldiv::kNone) {
                known_muldiv_wait(sync_owing(1));
            } else {
                sync(1);
                if (stall_exit_.empty()) {
                    line("psx_rt_static_muldiv_stall(ctx);");
                } else {
                    line("if (PSX_RT_UNLIKELY(!psx_rt_static_muldiv_stall(ctx))) {");
                    write_back(2);
                    line("goto " + stall_exit_ + ";", 2);
                    line("}");
                }
            }
            if (st_ != nullptr) {
                st_->forget_slot_credit();  // a stall uses it up
                md_ = Muldiv{Muldiv::kReady, 0};
            }
            return;
        case Op::MTHI:
            step(in);
            line(fmt("ctx->hi = %s;", s.c_str()));
            return;
        case Op::MTLO:
            step(in);
            line(fmt("ctx->lo = %s;", s.c_str()));
            return;
        default:
            step(in);
            return;
    }
}

}  // namespace bxt
