// Loads and stores, in the exact copy and in the static-timing copy.
#include "tools/translator/routine_writer.h"

namespace bxt {

namespace {

// The width in bytes of a word, half-word or byte load into a general
// register: 4, 2 or 1.
uint32_t load_width(Op op) { return op == Op::LW ? 4 : (op == Op::LH || op == Op::LHU) ? 2 : 1; }

// The width's part of the runtime's load names.
const char* width_name(uint32_t width) {
    return width == 4 ? "word" : width == 2 ? "half" : "byte";
}

}  // namespace

// The address the load's base likely makes: the last write to the base
// before the load, by address, is a LUI, perhaps with ADDIUs onto it (a
// guess: the code decides on it only where it tests the address itself).
// 0 where no such write comes first.
uint32_t RoutineWriter::base_guess(const Insn& in) const {
    if (in.rs == 0) return 0;
    uint32_t added = 0;
    // The base of a routine's port polls is often set ahead of their
    // loops, some dozens of instructions back.
    for (uint32_t p = in.addr - 4, n = 0; n < 64 && r_.code.count(p); p -= 4, n++) {
        const Insn w = decode(p, image_.word(p));
        const Flow f = w.flow();
        if (f == Flow::Call || f == Flow::CallReg || f == Flow::BranchCall) return 0;
        if (w.dest() != in.rs) continue;
        if (w.op == Op::ADDIU && w.rs == in.rs) {
            added += uint32_t(w.simm);
            continue;
        }
        if (w.op != Op::LUI) return 0;
        return (w.uimm << 16) + added + uint32_t(in.simm);
    }
    return 0;
}

// Whether the load's base likely holds an I/O page address: it picks the
// path the static copy makes cheap.
bool RoutineWriter::io_base_likely(const Insn& in) const {
    return (base_guess(in) & 0x1FFFFFFFu) - 0x1F801000u < 0x2000u;
}

// The port-page address (below KSEG2, aligned to the load's width) the
// load likely reads, for the runtime's load of a known port; 0: none.
uint32_t RoutineWriter::known_port(const Insn& in) const {
    const uint32_t a = base_guess(in);
    const uint32_t align = load_width(in.op) - 1;
    const bool port = (a & 0x1FFFFFFFu) - 0x1F801000u < 0x1000u;
    return port && a < 0xC0000000u && (a & align) == 0 ? a : 0;
}

// Loads the static copy makes through the runtime's timed load, whose
// wait the runtime looks up: byte loads (their RAM reads too), and word
// and half-word loads from a likely I/O address; the other loads take
// the fast RAM path.
bool RoutineWriter::static_timed_load(const Insn& in) const {
    return in.op == Op::LB || in.op == Op::LBU || (fast_load_op(in.op) && io_base_likely(in));
}

// A store of the open copy. A quiet RAM store reads no timing, so the
// copy's timing stays open across it, and the copy keeps its count and
// pc. Any other store reaches devices through the callback with the
// timing, the count and the pc in the runtime's state, and the copy that
// holds it so goes on after it.
void RoutineWriter::write_open_store(const Insn& in, uint32_t width, const std::string& value,
                                     const std::string& next) {
    line(fmt("if (%sPSX_RT_UNLIKELY(!psx_rt_static_store(ctx, addr, %uu, %s, 0x%08Xu, %uu))) {",
             port_guess_holds(in, width).c_str(), width, value.c_str(), width == 4 ? in.addr : 0u,
             store_known_),
         2);
    if (width != 1 && in.rs != 0) unaligned_trap(in, width - 1, 3, true);
    const bool pc_owed = store_pc_owed_;
    store_pc_owed_ = false;  // this store's pc replaces it
    sync_copy(3);
    store_pc_owed_ = pc_owed;
    line(fmt("g_debug_last_store_pc = 0x%08Xu;", in.addr), 3);
    line(callback_store(in, width, value), 3);
    if (in_followed_) {
        // No copy that holds the state goes on after it: the exact one does.
        line(fmt("goto %s;", next.c_str()), 3);
    } else {
        line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_regime())) goto %s;", next.c_str()), 3);
        line(fmt("goto SS_%08X;", in.addr), 3);
    }
    line("}", 2);
    stores_owed_++;
    store_pc_owed_ = true;
    store_pc_ = in.addr;
    store_known_ |= 1u | width << 1;  // PSX_RT_KNOWN_UNWATCHED, PSX_RT_KNOWN_OWN(width)
}

// Instructions the copy writes in line with no call on their straight
// path (their side exits put everything in place): while only these
// run, nothing looks at the store count or the last store's pc, nor
// changes SR, a switch that watches stores or a store callback.
bool RoutineWriter::keeps_store_books(const Insn& in) const {
    if (static_timed_load(in)) return false;
    if (alu_op(in.op)) return true;
    switch (in.op) {
        case Op::MTHI:
        case Op::MTLO:
        case Op::MFC0:
        case Op::LW:
        case Op::LH:
        case Op::LHU:
        case Op::SW:
        case Op::SH:
        case Op::SB:
            return true;
        default:
            return false;
    }
}

// The open copy's store count and last store's pc, as statements.
std::string RoutineWriter::store_books(int indent) const {
    const std::string in(size_t(indent + extra_) * 4, ' ');
    std::string s;
    if (stores_owed_ != 0) s += in + fmt("g_guest_store_count += %uu;\n", stores_owed_);
    if (store_pc_owed_) s += in + fmt("g_debug_last_store_pc = 0x%08Xu;\n", store_pc_);
    return s;
}

void RoutineWriter::put_store_books(int indent) {
    out_ += store_books(indent);
    stores_owed_ = 0;
    store_pc_owed_ = false;
}

// Before an instruction that may call out: the books in place, and what
// the stores found no longer known.
void RoutineWriter::end_store_run(int indent) {
    put_store_books(indent);
    store_known_ = 0;
}

// LWL and LWR as the fast word load of the aligned word makes them: a
// word outside RAM, or any load while the runtime watches loads, hands
// over untouched.
void RoutineWriter::write_static_merge_load(const Insn& in, const std::string& exact) {
    line("{");
    address(in, 0);
    line("if (PSX_RT_UNLIKELY(psx_rt_load_needs_slow(addr))) {", 2);
    sync_copy(3);
    line("goto " + exact + ";", 3);
    line("}", 2);
    st_->fast_load(in.rt, in.reg_mask());
    if (in.rt != 0)
        put(in.rt,
            fmt("%s(addr, %s, psx_rt_ram_word(addr & g_psx_ram_mask & 0x1FFFFFFCu))",
                in.op == Op::LWL ? "psx_rt_merge_lwl" : "psx_rt_merge_lwr", reg(in.rt).c_str()),
            2);
    line("}");
}

// A load through the runtime's static load: the step and the hand-over
// are made here, the wait, its charge (with what the copy owes) and the
// read there. A scratchpad read, which has no wait, hands over to the
// exact copy untouched; a device serviced by the charge may change how
// cycles are charged, and then the exact copy takes over after the load.
void RoutineWriter::write_static_timed_load(const Insn& in, const std::string& exact,
                                            const std::string& next) {
    line("{");
    const char* width = width_name(load_width(in.op));
    address(in, load_width(in.op) - 1);
    line("if (PSX_RT_UNLIKELY(psx_rt_in_scratchpad(addr))) {", 2);
    sync_copy(3);
    line("goto " + exact + ";", 3);
    line("}", 2);
    st_->timed_load(in.rt, in.reg_mask());
    const uint32_t owed = st_->charge();
    st_->drop_charge();
    sync(2);
    write_back(2, true);
    std::string call = fmt("psx_cyc_static_load_%s(ctx, addr, %uu, %uu)", width, in.rt, owed);
    // Where the address is likely a known port, the runtime's load of it
    // when the guess holds.
    if (const uint32_t port = known_port(in)) {
        call =
            fmt("(PSX_RT_LIKELY(addr == 0x%08Xu) ? psx_cyc_port_%s(ctx, 0x%08Xu, %uu, %uu) : %s)",
                port, width, port, in.rt, owed, call.c_str());
    }
    std::string value = call;
    if (in.op == Op::LH) value = "(uint32_t)(int32_t)(int16_t)" + call;
    if (in.op == Op::LB) value = "(uint32_t)(int32_t)(int8_t)" + call;
    // The loaded value goes into ctx->gpr too: the locals are loaded anew.
    if (in.rt != 0)
        put(in.rt, value, 2, true);
    else
        line(fmt("(void)%s;", call.c_str()), 2);
    // The device the load reached ran with the registers in place.
    load_locals(2);
    st_->timed_load_done(in.rt);
    // A byte load's charge takes the batch into the clock; a word or
    // half-word from RAM is charged into it.
    batch_empty_ = in.op == Op::LB || in.op == Op::LBU;
    line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_regime_after_load())) goto %s;", next.c_str()), 2);
    line("}");
}

// Address of a load or store; misaligned ones trap unless the base is r0.
void RoutineWriter::address(const Insn& in, uint32_t align_mask) {
    line(fmt("const uint32_t addr = %s + 0x%08Xu;", reg(in.rs).c_str(), uint32_t(in.simm)), 2);
    if (align_mask != 0 && in.rs != 0) {
        line(fmt("if (PSX_RT_UNLIKELY((addr & %uu) != 0)) {", align_mask), 2);
        sync_copy(3);
        line(fmt("psx_unaligned_access(ctx, addr, 0x%08Xu);", in.addr), 3);
        line("goto out;", 3);
        line("}", 2);
    }
}

// The trap of a misaligned address on the cold path of a test that turns
// it away with other addresses; `sync` first puts the copy's state in
// place, which the path has done otherwise.
void RoutineWriter::unaligned_trap(const Insn& in, uint32_t align_mask, int indent, bool sync) {
    line(fmt("if ((addr & %uu) != 0) {", align_mask), indent);
    if (sync) sync_copy(indent + 1);
    line(fmt("psx_unaligned_access(ctx, addr, 0x%08Xu);", in.addr), indent + 1);
    line("goto out;", indent + 1);
    line("}", indent);
}

// The port-page word address (below KSEG2, word-aligned) a word store
// likely writes, for the runtime's store of that port; 0: none.
uint32_t RoutineWriter::store_port(const Insn& in, uint32_t width) const {
    const uint32_t a = base_guess(in);
    const bool port = (a & 0x1FFFFFFFu) - 0x1F801000u < 0x1000u && a < 0xC0000000u;
    return width == 4 && !opt_.library && port && (a & 3u) == 0 ? a : 0;
}

// Where a store likely writes a port, the test that the guess holds, put
// before the quiet store's test, which a port address always fails: the
// port's store then skips it.
std::string RoutineWriter::port_guess_holds(const Insn& in, uint32_t width) const {
    const uint32_t a = store_port(in, width);
    return a == 0 ? std::string() : fmt("addr == 0x%08Xu || ", a);
}

// A store of width bytes at addr: in line when it is quiet (the call is
// then true), through the context's callback otherwise; a word store whose
// base likely makes a port address goes to the runtime's store of that
// port when the guess holds (false: it reached a device). Libraries reach
// the runtime only through the callbacks (and have no static copies).
std::string RoutineWriter::store_call(const Insn& in, uint32_t width,
                                      const std::string& value) const {
    if (opt_.library) return fmt("ctx->write%u(addr, %s)", width * 8, value.c_str());
    if (width != 4)
        return fmt("psx_rt_store_%s(ctx, addr, %s)", width == 2 ? "half" : "byte", value.c_str());
    const std::string call =
        fmt("psx_rt_store_word(ctx, addr, %s, 0x%08Xu)", value.c_str(), in.addr);
    const uint32_t a = store_port(in, width);
    if (a == 0) return call;
    return fmt("(PSX_RT_LIKELY(addr == 0x%08Xu) ? (psx_port_store_word(ctx, 0x%08Xu, %s), 0) : %s)",
               a, a, value.c_str(), call.c_str());
}

// A store the quiet test turned away, through the context's callback, or
// the runtime's store of the port its base likely makes when the guess
// holds.
std::string RoutineWriter::callback_store(const Insn& in, uint32_t width,
                                          const std::string& value) const {
    const std::string callback = fmt("ctx->write%u(addr, %s);", width * 8, value.c_str());
    const uint32_t a = store_port(in, width);
    if (a == 0) return callback;
    return fmt("if (PSX_RT_LIKELY(addr == 0x%08Xu)) psx_port_store_word(ctx, 0x%08Xu, %s); else %s",
               a, a, value.c_str(), callback.c_str());
}

std::string RoutineWriter::store(const Insn& in, uint32_t width, const std::string& value) const {
    return store_call(in, width, value) + ";";
}

// Loads into a general register.
void RoutineWriter::write_load(const Insn& in, const std::string& t, uint32_t mask) {
    switch (in.op) {
        case Op::LW:
        case Op::LH:
        case Op::LHU:
        case Op::LB:
        case Op::LBU: {
            line("{");
            const uint32_t width = load_width(in.op);
            address(in, width - 1);
            const std::string call =
                fmt("psx_cyc_load_%s(ctx, addr, %uu, 0x%08Xu)", width_name(width), in.rt, mask);
            std::string value = call;
            if (in.op == Op::LH) value = "(uint32_t)(int32_t)(int16_t)" + call;
            if (in.op == Op::LB) value = "(uint32_t)(int32_t)(int8_t)" + call;
            if (ws_site(in) && in.op != Op::LB && in.op != Op::LBU)
                value =
                    fmt("psx_ws_site_load(0x%08Xu, 0x%08Xu, %s)", in.addr, in.word, value.c_str());
            if (in.rt != 0)
                put(in.rt, value, 2);
            else
                line(fmt("(void)%s;", call.c_str()), 2);
            line("}");
            return;
        }
        case Op::LWL:
        case Op::LWR: {
            line("{");
            address(in, 0);
            const std::string call =
                fmt("%s(ctx, addr, %s, %uu, 0x%08Xu)", in.op == Op::LWL ? "psx_lwl" : "psx_lwr",
                    t.c_str(), in.rt, mask);
            if (in.rt != 0)
                put(in.rt, call, 2);
            else
                line(fmt("(void)%s;", call.c_str()), 2);
            line("}");
            return;
        }
        default:
            step(in);
            return;
    }
}

// Stores of a general register.
void RoutineWriter::write_store(const Insn& in, const std::string& t) {
    switch (in.op) {
        case Op::SW:
        case Op::SH:
        case Op::SB:
        case Op::SWL:
        case Op::SWR: {
            step(in);
            line("{");
            const uint32_t align = in.op == Op::SW ? 3 : in.op == Op::SH ? 1 : 0;
            if (align != 0 && in.rs != 0 && !opt_.library && !ws_site(in)) {
                // The quiet store's own test turns a misaligned address
                // away: the trap is tested on its cold path.
                address(in, 0);
                const uint32_t width = align + 1;
                const std::string value = width == 4 ? t : t + " & 0xFFFFu";
                line(fmt("if (%sPSX_RT_UNLIKELY(!psx_rt_store_quiet_own(ctx, addr, %uu, %s, "
                         "0x%08Xu))) {",
                         port_guess_holds(in, width).c_str(), width, value.c_str(),
                         width == 4 ? in.addr : 0u),
                     2);
                unaligned_trap(in, align, 3);
                line(fmt("g_debug_last_store_pc = 0x%08Xu;", in.addr), 3);
                line(callback_store(in, width, value), 3);
                line("} else {", 2);
                line(fmt("g_debug_last_store_pc = 0x%08Xu;", in.addr), 3);
                line("}", 2);
                line("}");
                return;
            }
            address(in, align);
            line(fmt("g_debug_last_store_pc = 0x%08Xu;", in.addr), 2);
            switch (in.op) {
                case Op::SW:
                    line(store(in, 4, t), 2);
                    break;
                case Op::SH:
                    if (ws_site(in))
                        line(store(in, 2,
                                   fmt("psx_ws_site_store(0x%08Xu, 0x%08Xu, %s & 0xFFFFu)", in.addr,
                                       in.word, t.c_str())),
                             2);
                    else
                        line(store(in, 2, t + " & 0xFFFFu"), 2);
                    break;
                case Op::SB:
                    line(store(in, 1, t + " & 0xFFu"), 2);
                    break;
                case Op::SWL:
                    line(fmt("psx_swl(ctx, addr, %s);", t.c_str()), 2);
                    break;
                default:
                    line(fmt("psx_swr(ctx, addr, %s);", t.c_str()), 2);
                    break;
            }
            line("}");
            return;
        }
        default:
            step(in);
            return;
    }
}

}  // namespace bxt
