// The static-timing copy of a block: what it can write, its entry states
// and the instructions it writes in line.
#include "tools/translator/routine_writer.h"

namespace bxt {

// The copy runs while the block was entered in the usual timing state, follows
// that state at translation time, and hands over to the exact copy (after
// putting the state it reached into the runtime's) wherever the state
// stops being known or an instruction needs the runtime.

// Instructions whose static copy calls the runtime on its usual path.
bool RoutineWriter::static_calls_out(const Insn& in) const {
    switch (in.op) {
        case Op::MFC2:
        case Op::CFC2:
        case Op::MTC2:
        case Op::CTC2:
        case Op::COP2:
            return true;
        default:
            return ws_site(in) || static_timed_load(in);
    }
}

// Whether the static copy can take the instruction (tried on a copy of
// the timing state, so nothing is written when it cannot). `guards`:
// the facts it needs tested first, when it may have them.
bool RoutineWriter::static_fits(const Insn& in, std::vector<StaticTiming::Guard>* guards) const {
    if (in.op == Op::Invalid || opt_.mod_instruction_sites.count(phys(in.addr)) ||
        (ws_site(in) && !static_ws_site(in)) || miscompiled(in))
        return false;
    const Flow f = in.flow();
    if (f == Flow::None ? !plain_op(in.op) : (f == Flow::Rfe || f == Flow::Stop)) return false;
    std::vector<StaticTiming::Guard> need;
    // Each try lacks at most one fact more: the slot's, then the wait's.
    for (int tries = 0; tries < 3; tries++) {
        StaticTiming probe = *st_;
        for (const StaticTiming::Guard& g : need) probe.assume(g);
        bool fits;
        if (static_timed_load(in))
            fits = probe.timed_load(in.rt, in.reg_mask());
        else if (fast_load_op(in.op) || merge_load_op(in.op))
            fits = probe.fast_load(in.rt, in.reg_mask());
        else
            fits = probe.step(in.reg_mask());
        if (fits) {
            if (guards != nullptr) *guards = need;
            return true;
        }
        if (guards == nullptr || probe.lack().kind == StaticTiming::Guard::kNone) return false;
        need.push_back(probe.lack());
    }
    return false;
}

// static_fits, the facts it needs tested at run time before the
// instruction: should one not hold, the exact copy takes over there.
bool RoutineWriter::static_fits_guarded(const Insn& in, const std::string& exact) {
    std::vector<StaticTiming::Guard> guards;
    if (!static_fits(in, &guards)) return false;
    for (const StaticTiming::Guard& g : guards) {
        line(fmt("if (PSX_RT_UNLIKELY(!(%s))) {", StaticTiming::guard_test(g).c_str()));
        sync_copy(2);
        line("goto " + exact + ";", 2);
        line("}");
        st_->assume(g);
    }
    return true;
}

void RoutineWriter::hand_over(const std::string& label) {
    sync(1);
    write_back(1);
    line("goto " + label + ";");
}

// A fetch at a cache-line start: a miss hands over (the exact copy makes it).
void RoutineWriter::static_fetch(uint32_t p, uint32_t start, const std::string& exact) {
    // A loop copy's lines were all found in the cache when it was entered.
    if (p == start || (p & 15) != 0 || lp_ != nullptr) return;
    line(fmt("if (PSX_RT_UNLIKELY(g_psx_icache_tv[%uu] != 0x%08Xu)) {", (p >> 2) & 1023u, p));
    sync_copy(2);
    line("goto " + exact + ";", 2);
    line("}");
}

// `empty`: entered with nothing batched (S_), else SB_. `open_stores`
// false: the copy entered only after a store, at its SS_ labels.
// `md`: entered with that multiply/divide known, at its SM_ label.
// `carry`: entered owing that many cycles, at its SC_ label.
// `entry`: entered in that timing state (not the usual one), at
// `entry_label`.
void RoutineWriter::write_static_block(uint32_t start, bool empty, bool open_stores,
                                       const Muldiv* md, uint32_t carry, const StaticTiming* entry,
                                       const std::string& entry_label) {
    StaticTiming timing = entry != nullptr ? *entry : StaticTiming();
    timing.owe(carry);
    st_ = &timing;
    in_followed_ = entry != nullptr;
    batch_empty_ = empty;
    open_stores_ = open_stores;
    had_store_ = false;
    stores_owed_ = 0;
    store_pc_owed_ = false;
    // A loop copy's entry tested its stores' callbacks and watchers.
    store_known_ = lp_ != nullptr && (lp_->touches & ~1u) != 0 ? 1u | (lp_->touches & ~1u) : 0u;
    md_ = md != nullptr ? *md : Muldiv{};
    clock_ahead_ = false;
    if (md != nullptr || open_stores) {
        const std::string label = !entry_label.empty() ? entry_label
                                  : md != nullptr      ? md_label(start, empty, *md)
                                  : carry != 0         ? carry_label(start, empty, carry)
                                                       : fmt("%s_%08X", empty ? "S" : "SB", start);
        out_ += label + ":;\n";
        begin_stretch(label);
    } else {
        begin_stretch();  // entered only at its SS_ labels, which load the locals
    }
    for (uint32_t p = start;; p += 4) {
        if (p != start && r_.has_label(p)) {
            fall_on(p);
            break;
        }
        const std::string exact = fmt("X_%08X", p);
        if (!r_.code.count(p)) {
            hand_over(exact);
            break;
        }
        const Insn in = decode(p, image_.word(p));
        static_fetch(p, start, exact);
        if (!static_fits_guarded(in, exact)) {
            hand_over(exact);
            break;
        }
        if (in.flow() == Flow::None) {
            write_static_simple(in, exact, fmt(r_.has_label(p + 4) ? "L_%08X" : "X_%08X", p + 4));
            continue;
        }
        write_static_transfer(in);
        break;
    }
    st_ = nullptr;
    in_followed_ = false;
    md_ = Muldiv{};
}

std::string RoutineWriter::followed_label(size_t i) const {
    const Followed& f = followed_[i];
    return fmt("ST_%08X_%s%zu", f.block, f.empty ? "" : "B", i);
}

// The ST_ copy of `next` to go on into from the state reached, asked
// for, or empty.
std::string RoutineWriter::followed_entry(uint32_t next) {
    if (!st_->synced()) return "";
    const auto key = std::make_tuple(next, batch_empty_, st_->key());
    auto it = followed_index_.find(key);
    if (it == followed_index_.end()) {
        // Bounds the copies a loop could ask for.
        if (followed_.size() >= kMaxFollowed) return "";
        it = followed_index_.emplace(key, followed_.size()).first;
        followed_.push_back({next, batch_empty_, *st_});
    }
    return followed_label(it->second);
}

std::string RoutineWriter::carry_label(uint32_t start, bool empty, uint32_t carry) {
    return fmt("SC_%08X_%s%u", start, empty ? "" : "B", carry);
}

// The static copy running on into the block at `next` without a branch.
// In the usual timing state the cycles it owes ride on into the next
// block's copy, which charges them with its own (the sum is what any
// later look at the clock sees), instead of going through the batch at
// the block boundary.
void RoutineWriter::fall_on(uint32_t next) {
    if (lp_ != nullptr && loop_fall_on(next)) return;
    if (rg_ != nullptr && region_fall_on(next)) return;
    const uint32_t carry = st_->charge();
    const bool md_known = md_.kind != Muldiv::kNone && reads_muldiv_first(next);
    if (carry == 0 || carry > 64 || opt_.leader_calls || uncached(next) || !st_->usual_entry() ||
        md_known) {
        sync(1);
        chain(next, 1, true);
        return;
    }
    const CarryEntry e{next, batch_empty_, carry};
    if (!carry_written_.count(e)) {
        // Bounds the copies a routine may ask for.
        if (carry_written_.size() + carry_wanted_.size() >= 32) {
            sync(1);
            chain(next, 1, true);
            return;
        }
        carry_wanted_.insert(e);
    }
    st_->drop_charge();
    sync(1);  // the store books and the timing fields; the charge rides on
    const std::string owed = fmt("psx_rt_static_charge(%uu);", carry);
    if (opt_.count_instructions)
        line(fmt("g_psx_translated_instructions += %uu;", block_length(next)));
    const std::string label = carry_label(next, batch_empty_, carry);
    line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu) goto %s;", (next >> 2) & 1023u, next,
             label.c_str()));
    chained_to(label);
    line(owed);
    write_back(1);
    line(fmt("goto X_%08X;", next));
}

std::string RoutineWriter::md_label(uint32_t start, bool empty, const Muldiv& md) {
    return fmt("SM_%08X_%s%d_%u", start, empty ? "" : "B", int(md.kind), md.since);
}

// Instructions between a multiply/divide and its read that leave the
// clock to the copy's own charges and the ready stamp alone (a store's
// slow path, a cache miss or a trap leaves the copy).
bool RoutineWriter::keeps_muldiv(const Insn& in) const {
    if (static_timed_load(in)) return false;
    if (alu_op(in.op)) return true;
    switch (in.op) {
        case Op::MTHI:
        case Op::MTLO:
        case Op::MFHI:
        case Op::MFLO:
        case Op::LW:
        case Op::LH:
        case Op::LHU:
        case Op::LWL:
        case Op::LWR:
            return true;
        case Op::SW:
        case Op::SH:
        case Op::SB:
            return open_stores_;
        default:
            return false;
    }
}

// Whether the block at `start` reads HI or LO before anything that
// would make a known multiply/divide unknown.
bool RoutineWriter::reads_muldiv_first(uint32_t start) const {
    for (uint32_t p = start;; p += 4) {
        if ((p != start && r_.has_label(p)) || !r_.code.count(p)) return false;
        const Insn in = decode(p, image_.word(p));
        if (in.op == Op::MFHI || in.op == Op::MFLO) return true;
        if (in.flow() != Flow::None) {
            if (!in.has_delay_slot()) return false;
            const Insn ds = decode(p + 4, image_.word(p + 4));
            return r_.code.count(p + 4) && (ds.op == Op::MFHI || ds.op == Op::MFLO);
        }
        if (in.op == Op::Invalid || !keeps_muldiv(in)) return false;
    }
}

// The SM_ copy of `next` to go on into, asked for, or empty.
std::string RoutineWriter::md_entry(uint32_t next) {
    Muldiv md = md_;
    if (md.kind == Muldiv::kReady) md.since = 0;
    // Bounds the copies a loop could ask for.
    if (md.kind == Muldiv::kNone || md.since > 64 || !reads_muldiv_first(next)) return "";
    const MuldivEntry e{next, batch_empty_, int(md.kind), md.since};
    if (!md_written_.count(e)) {
        if (md_written_.size() + md_wanted_.size() >= 32) return "";
        md_wanted_.insert(e);
    }
    return md_label(next, batch_empty_, md);
}

void RoutineWriter::write_static_simple(const Insn& in, const std::string& exact,
                                        const std::string& next) {
    clock_ahead_ = false;
    if (rg_ != nullptr && region_muldiv(in)) return;
    if (!keeps_store_books(in)) end_store_run(1);
    if (!keeps_muldiv(in)) md_ = Muldiv{};
    const uint32_t mask = in.reg_mask();
    if (static_timed_load(in)) {
        write_static_timed_load(in, exact, next);
        return;
    }
    switch (in.op) {
        case Op::LWL:
        case Op::LWR:
            write_static_merge_load(in, exact);
            return;
        case Op::MTC2:
        case Op::CTC2:
            write_static_gte_write(in, next);
            return;
        case Op::MFC2:
        case Op::CFC2:
            write_static_gte_read(in, next);
            return;
        case Op::COP2:
            write_static_gte_command(in, next);
            return;
        case Op::LW:
        case Op::LH:
        case Op::LHU: {
            line("{");
            address(in, 0);
            // Any other load than RAM by the fast path hands over untouched;
            // the same test turns away a misaligned address, which traps.
            const uint32_t align = in.rs == 0 ? 0u : in.op == Op::LW ? 3u : 1u;
            // A loop copy's entry found the runtime watching no loads.
            line(fmt("if (PSX_RT_UNLIKELY(psx_rt_%sload_needs_slow_aligned(addr, %uu))) {",
                     lp_ != nullptr ? "loop_" : "", align),
                 2);
            sync_copy(3);
            if (align != 0) unaligned_trap(in, align, 3);
            line("goto " + exact + ";", 3);
            line("}", 2);
            st_->fast_load(in.rt, mask);
            std::string value = in.op == Op::LW ? "psx_rt_ram_word(psx_rt_ram_offset(addr))"
                                                : "psx_rt_ram_half(psx_rt_ram_offset(addr))";
            if (in.op == Op::LH) value = "(uint32_t)(int32_t)(int16_t)" + value;
            if (in.rt != 0) put(in.rt, value, 2);
            line("}");
            return;
        }
        case Op::SW:
        case Op::SH:
        case Op::SB: {
            step(in);
            const std::string t = reg(in.rt);
            line("{");
            const uint32_t width = in.op == Op::SW ? 4 : in.op == Op::SH ? 2 : 1;
            // The open copy's in-line store turns a misaligned address
            // away itself: its trap is tested on the store's cold path.
            address(in, open_stores_ ? 0 : width - 1);
            const std::string value = width == 4   ? t
                                      : width == 2 ? t + " & 0xFFFFu"
                                                   : t + " & 0xFFu";
            had_store_ = true;
            if (open_stores_) {
                write_open_store(in, width, value, next);
                line("}");
                return;
            }
            line(fmt("g_debug_last_store_pc = 0x%08Xu;", in.addr), 2);
            sync(2);
            write_back(2, true);
            const std::string call = store_call(in, width, value);
            // A store through the callback reaches devices; should it have
            // changed how cycles are charged, the exact copy takes over.
            line(fmt("if (PSX_RT_UNLIKELY(!%s && !psx_rt_static_regime())) goto %s;", call.c_str(),
                     next.c_str()),
                 2);
            line("}");
            out_ += fmt("SS_%08X:;\n", in.addr);
            // After a store through the callback the registers are read anew.
            load_locals(1);
            batch_empty_ = false;
            return;
        }
        case Op::MFHI:
        case Op::MFLO: {
            // The stall's charge may have serviced the devices: as after a
            // store, the exact copy takes over should the regime have changed.
            // The wait worked out here leaves nothing batched.
            const bool known = md_.kind != Muldiv::kNone;
            stall_exit_ = next;
            write_simple(in);
            stall_exit_.clear();
            batch_empty_ = clock_ahead_ = known;
            return;
        }
        case Op::MULT:
        case Op::MULTU:
        case Op::DIV:
        case Op::DIVU: {
            stall_exit_ = next;
            write_simple(in);
            stall_exit_.clear();
            // The set took what was batched into the clock, which stands
            // before the deadline where the copy goes on.
            batch_empty_ = clock_ahead_ = true;
            const bool div = in.op == Op::DIV || in.op == Op::DIVU;
            md_ = Muldiv{div ? Muldiv::kDiv : Muldiv::kMult, 0};
            return;
        }
        default:
            write_simple(in);
            return;
    }
}

}  // namespace bxt
