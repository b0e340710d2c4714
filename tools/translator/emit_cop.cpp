// The system coprocessor's moves and the GTE: moves, commands, loads and
// stores, in the exact copy and in the static-timing copy.
#include "tools/translator/routine_writer.h"

namespace bxt {

// The GTE's wait before MTC2 and CTC2, charged here with what the copy
// owes when no device falls due by its end; else the runtime's stall,
// the move, and the exact copy from the next instruction on.
void RoutineWriter::write_static_gte_write(const Insn& in, const std::string& next) {
    step(in);
    const char* fn = in.op == Op::MTC2 ? "gte_write_data" : "gte_write_ctrl";
    const std::string move = fmt("%s(ctx, %uu, %s);", fn, in.rd, reg(in.rt).c_str());
    line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_gte_stall(ctx, %uu))) {", st_->charge()));
    sync_copy(2);
    line("psx_gte_stall(ctx);", 2);
    line(move, 2);
    line("goto " + next + ";", 2);
    line("}");
    static_gte_charged();
    line(move);
}

// MFC2 and CFC2 the same way; the read makes the destination the
// pending load.
void RoutineWriter::write_static_gte_read(const Insn& in, const std::string& next) {
    step(in);
    const std::string value =
        fmt("%s(ctx, %uu)", in.op == Op::MFC2 ? "gte_read_data" : "gte_read_ctrl", in.rd);
    const std::string move =
        in.rt != 0 ? fmt("ctx->gpr[%u] = %s;", in.rt, value.c_str()) : "(void)" + value + ";";
    line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_gte_read(ctx, %uu))) {", st_->charge()));
    sync_copy(2);
    line(fmt("psx_gte_read(ctx, %uu);", in.rt), 2);
    line(move, 2);
    line("goto " + next + ";", 2);
    line("}");
    static_gte_charged();
    st_->gte_read(in.rt);
    if (in.rt != 0)
        put(in.rt, value);
    else
        line(move);
}

// The helpers above charged what the copy owed: the batch holds it, or
// the clock does and the batch is empty.
void RoutineWriter::static_gte_charged() {
    if (st_->charge() != 0) batch_empty_ = false;
    st_->drop_charge();
}

// A GTE command through the runtime, which flushes the batch and may
// service the devices at the command's end: the copy's timing goes into
// the runtime's state first, and should the charging regime have
// changed the exact copy takes over after the command.
void RoutineWriter::write_static_gte_command(const Insn& in, const std::string& next) {
    step(in);
    sync(1);
    write_back(1, true);
    line(fmt("gte_execute(ctx, 0x%08Xu);", in.word & 0x01FFFFFFu));
    line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_regime())) goto %s;", next.c_str()));
    load_locals(1);
    batch_empty_ = true;
}

// The system coprocessor's moves (RFE ends the block elsewhere).
void RoutineWriter::write_cop0(const Insn& in, const std::string& t) {
    switch (in.op) {
        case Op::MFC0:
            step(in);
            set(in.rt, fmt("ctx->cop0[%u]", in.rd));
            return;
        case Op::MTC0:
            step(in);
            line(fmt("ctx->cop0[%u] = %s;", in.rd, t.c_str()));
            if (in.rd == 13) line("psx_exit_attention_note_cause(ctx);");
            return;
        default:
            step(in);
            return;
    }
}

// The GTE's moves, commands, and its loads and stores.
void RoutineWriter::write_cop2(const Insn& in, const std::string& t) {
    switch (in.op) {
        case Op::MFC2:
        case Op::CFC2:
            step(in);
            line(fmt("psx_gte_read(ctx, %uu);", in.rt));
            line("{");
            line(fmt("const uint32_t v = %s(ctx, %uu);",
                     in.op == Op::MFC2 ? "gte_read_data" : "gte_read_ctrl", in.rd),
                 2);
            if (in.rt != 0)
                put(in.rt, "v", 2);
            else
                line("(void)v;", 2);
            line("}");
            return;
        case Op::MTC2:
        case Op::CTC2:
            step(in);
            line("psx_gte_stall(ctx);");
            line(fmt("%s(ctx, %uu, %s);", in.op == Op::MTC2 ? "gte_write_data" : "gte_write_ctrl",
                     in.rd, t.c_str()));
            return;
        case Op::COP2:
            step(in);
            line(fmt("gte_execute(ctx, 0x%08Xu);", in.word & 0x01FFFFFFu));
            return;
        case Op::LWC2:
            step(in);
            line("{");
            address(in, 3);
            line("psx_gte_stall(ctx);", 2);
            line(fmt("gte_write_data(ctx, %uu, psx_cyc_lwc2_read(ctx, addr));", in.rt), 2);
            line("}");
            return;
        case Op::SWC2:
            step(in);
            line("{");
            address(in, 3);
            line("psx_gte_stall(ctx);", 2);
            line(fmt("g_debug_last_store_pc = 0x%08Xu;", in.addr), 2);
            line(store(in, 4, fmt("gte_read_data(ctx, %uu)", in.rt)), 2);
            line(fmt("gte_precision_store_word(addr, %uu);", in.rt), 2);
            line("}");
            return;
        default:
            step(in);
            return;
    }
}

}  // namespace bxt
