// Region copies (see emit_regions.h): their entries, edges and exits.
#include "tools/translator/routine_writer.h"

#include <algorithm>

namespace bxt {

// Region copies are static copies of a region's blocks entered in the usual state
// with nothing batched, owing the path's cycles so far as their charge,
// its exits and instructions apart, and the timing state the block
// before left at translation time only. An edge inside goes on into the
// next block's copy on its cache test; a miss takes the exact exit with
// what is owed put in place. A way out adds what the path owes to the
// clock and the countdown, its own exit counted in, and leaves as the
// usual copies do past their gate.

void RoutineWriter::plan_regions() {
    if (direct_ == nullptr) return;
    std::vector<uint32_t> heads;
    if (r_.entries.size() == 1) heads.push_back(r_.entries[0]);
    for (uint32_t p : r_.code) {
        const Flow f = decode(p, image_.word(p)).flow();
        if ((f == Flow::Call || f == Flow::CallReg) && r_.has_label(p + 8)) heads.push_back(p + 8);
    }
    for (const LoopPlan& l : loops_)
        if (r_.has_label(l.end + 4)) heads.push_back(l.end + 4);
    regions_ = find_regions(
        image_, r_, heads, [this](const Insn& in) { return region_fits(in); },
        [this](uint32_t b) {
            if (uncached(b)) return true;
            for (const LoopPlan& l : loops_)
                if (l.holds(b)) return true;
            return false;
        });
    region_states_.push_back(StaticTiming());
    region_state_index_[StaticTiming().key()] = 0;
}

// What a region's blocks may hold: what a loop body may, and divisions
// and reads of HI and LO.
bool RoutineWriter::region_fits(const Insn& in) const {
    if (loop_fits(in)) return true;
    const bool md = in.op == Op::DIV || in.op == Op::DIVU || in.op == Op::MFHI || in.op == Op::MFLO;
    return md && !ws_site(in) && !opt_.mod_instruction_sites.count(phys(in.addr)) &&
           !miscompiled(in);
}

const RegionPlan* RoutineWriter::region_at(uint32_t head) const {
    for (const RegionPlan& g : regions_)
        if (g.head == head) return &g;
    return nullptr;
}

// Where the head's usual copy is about to be entered with nothing
// batched: the region's copy instead when its entry test passes
// (`cached`: the head's cache test is made here too).
void RoutineWriter::region_enter(uint32_t head, int indent, bool cached) {
    if (region_at(head) == nullptr || rg_ != nullptr || lp_ != nullptr) return;
    const RegionEntry e{head, head, 0u, 0u, 0u, size_t(0), 0u};
    if (!region_written_.count(e)) region_wanted_.insert(e);
    const std::string label = region_label(head, head, 0, 0, 0, 0, 0);
    if (cached)
        line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu && %s) goto %s;", (head >> 2) & 1023u, head,
                 region_entry_test(head).c_str(), label.c_str()),
             indent);
    else
        line(fmt("if (PSX_RT_LIKELY(%s)) goto %s;", region_entry_test(head).c_str(), label.c_str()),
             indent);
    chained_to(label);
}

void RoutineWriter::write_region_block(const RegionEntry& e) {
    const auto [head, block, cycles, exits, instrs, state, md] = e;
    rg_ = region_at(head);
    rg_block_ = block;
    rg_exits_ = exits;
    rg_instrs_ = instrs;
    rg_md_ = md;
    const StaticTiming entry = region_states_[state];
    write_static_block(block, true, true, nullptr, cycles, state == 0 ? nullptr : &entry,
                       region_label(head, block, cycles, exits, instrs, state, md));
    rg_ = nullptr;
}

void RoutineWriter::region_settle_now(int indent) {
    if (rg_ == nullptr) return;
    out_ += loop_settle(pad(indent), rg_exits_, rg_instrs_);
    rg_ = nullptr;
}

// The region copy of `next` to go on into from the state reached (its
// charge dropped), asked for, or empty.
std::string RoutineWriter::region_entry(uint32_t next, uint32_t cycles, uint32_t exits,
                                        uint32_t instrs) {
    if (!rg_->inside(rg_block_, next) || uncached(next) || exits > kMaxLoopExits ||
        cycles > kMaxLoopCycles)
        return "";
    const std::string key = st_->key();
    auto it = region_state_index_.find(key);
    if (it == region_state_index_.end()) {
        it = region_state_index_.emplace(key, region_states_.size()).first;
        region_states_.push_back(*st_);
    }
    const RegionEntry e{rg_->head, next, cycles, exits, instrs, it->second, rg_md_};
    if (!region_written_.count(e) && !region_wanted_.count(e)) {
        // Bounds the copies a routine may ask for.
        if (region_written_.size() + region_wanted_.size() >= kMaxRegionCopies) return "";
        region_wanted_.insert(e);
    }
    return region_label(rg_->head, next, cycles, exits, instrs, it->second, rg_md_);
}

uint32_t RoutineWriter::counted(uint32_t block) const {
    return opt_.count_instructions ? block_length(block) : 0u;
}

// Leaves the region where the next block's cache test missed or a jump
// table's target is none of its cases: what the path owes goes in place
// and the exact copy goes on at `label`.
void RoutineWriter::region_fall_out(uint32_t cycles, const std::string& label, int indent) {
    st_->owe(cycles);
    sync_copy(indent);
    st_->drop_charge();
    line("goto " + label + ";", indent);
}

// The region copy's run on into the next block.
bool RoutineWriter::region_fall_on(uint32_t next) {
    const uint32_t cycles = st_->charge();
    if (!batch_empty_) {
        region_settle_now(1);
        return false;
    }
    st_->drop_charge();
    const std::string label = region_entry(next, cycles, rg_exits_, rg_instrs_ + counted(next));
    if (label.empty()) {
        st_->owe(cycles);
        region_settle_now(1);
        return false;
    }
    put_store_books(1);
    line(fmt("if (PSX_RT_LIKELY(g_psx_icache_tv[%uu] == 0x%08Xu)) goto %s;", (next >> 2) & 1023u,
             next, label.c_str()));
    chained_to(label);
    rg_instrs_ += counted(next);
    region_fall_out(cycles, fmt("X_%08X", next), 1);
    return true;
}

// Puts the way out's cycles, exits (its own included) and instructions
// in place; the copy goes on as a usual one with nothing owed.
void RoutineWriter::region_way_out(uint32_t cycles, int indent) {
    const uint32_t exits = rg_exits_ + 1;
    if (cycles != 0) line(fmt("psx_cycle_count += %uu;", cycles), indent);
    out_ += loop_settle(pad(indent), exits, rg_instrs_);
    region_note(cycles, exits);
    rg_ = nullptr;
    sync(indent);
    batch_empty_ = true;
}

// The entry test lets the clock reach `cycles` past the head's and the
// countdown count `exits` down.
void RoutineWriter::region_note(uint32_t cycles, uint32_t exits) {
    auto& m = region_most_[rg_->head];
    m.first = std::max(m.first, cycles);
    m.second = std::max(m.second, exits);
}

// What the region copy takes of the multiplier: a division, and a read
// of HI or LO after one the region made, whose wait is known here (the
// runtime's wait would use up a credit the slot may hold: not that).
bool RoutineWriter::region_muldiv(const Insn& in) {
    if (in.op == Op::DIV || in.op == Op::DIVU) {
        const std::string s = reg(in.rs), t = reg(in.rt);
        step(in);
        line("{");
        division(in, s, t);
        // The set as the runtime's makes it at the clock the path has
        // reached, no device due by then.
        const uint32_t c = st_->charge();
        line(fmt("_Static_assert(PSX_DIV_LATENCY == %uu, \"the translator's latency\");",
                 kDivLatency),
             2);
        line(fmt("ctx->muldiv_ready = psx_cycle_count + %uu;", c + kDivLatency), 2);
        line("}");
        region_note(c, rg_exits_);
        rg_md_ = c + kDivLatency + 1;
        return true;
    }
    if ((in.op != Op::MFHI && in.op != Op::MFLO) || rg_md_ == 0) return false;
    StaticTiming probe = *st_;
    if (!probe.step(in.reg_mask())) return false;
    const int64_t wait = int64_t(rg_md_ - 1) - int64_t(probe.charge());
    if (wait > 1 && !probe.slot_credit_zero()) return false;
    step(in);
    set(in.rd, in.op == Op::MFHI ? "ctx->hi" : "ctx->lo");
    const uint32_t c = st_->charge();
    // The read's own cycle is the last of the wait.
    if (wait == 1) line(fmt("ctx->muldiv_ready = psx_cycle_count + %uu;", c));
    if (wait > 1) st_->owe(uint32_t(wait));
    if (wait >= 1) rg_md_ = st_->charge() + 1;
    region_note(st_->charge(), rg_exits_);
    return true;
}

// One edge of a region copy's block exit towards `next`.
void RoutineWriter::region_edge(uint32_t next, uint32_t cycles, const std::string& after,
                                int indent) {
    if (const std::string label =
            region_entry(next, cycles, rg_exits_ + 1, rg_instrs_ + counted(next));
        !label.empty()) {
        line(fmt("if (PSX_RT_LIKELY(g_psx_icache_tv[%uu] == 0x%08Xu)) goto %s;",
                 (next >> 2) & 1023u, next, label.c_str()),
             indent);
        chained_to(label);
        region_fall_out(cycles, after, indent);
        return;
    }
    const StaticTiming timing = *st_;
    const RegionPlan* const rg = rg_;
    const auto straight = stretch_state();
    region_way_out(cycles, indent);
    gate_passed_ = true;
    clock_moved_ = cycles != 0;
    static_exit(next, indent);
    gate_passed_ = false;
    *st_ = timing;
    rg_ = rg;
    batch_empty_ = true;
    set_stretch_state(straight);
}

// The region copy's block exits: an edge inside goes on in the region,
// any other way out leaves it with its gate known to pass. False: the
// usual exit follows (with nothing owed, past the commit, when the way
// out was counted here).
bool RoutineWriter::region_exits(const Insn& in, const std::string& after) {
    const Flow f = in.flow();
    if (!batch_empty_ || clock_ahead_) {
        region_settle_now(1);
        return false;
    }
    const uint32_t cycles = st_->charge();
    st_->drop_charge();
    put_store_books(1);
    if (f == Flow::Branch) {
        line("if (taken) {");
        const auto straight = stretch_state();
        region_edge(in.target, cycles, after, 2);
        set_stretch_state(straight);
        line("}");
        region_edge(in.addr + 8, cycles, after, 1);
        return true;
    }
    if (f == Flow::Jump && r_.has_label(in.target)) {
        region_edge(in.target, cycles, after, 1);
        return true;
    }
    if (f == Flow::JumpReg && r_.jump_tables.count(in.addr)) {
        const std::vector<uint32_t> targets = table_targets(in);
        line(table_switch(targets));
        for (uint32_t t : targets) {
            line(table_case(targets, t) + " {");
            const auto straight = stretch_state();
            region_edge(t, cycles, after, 2);
            set_stretch_state(straight);
            line("}");
        }
        line("default: break;");
        line("}");
        region_fall_out(cycles, after, 1);
        return true;
    }
    // The whole exit leaves the region: past the commit, its gate passed.
    region_way_out(cycles, 1);
    clock_ahead_ = true;
    gate_passed_ = true;
    region_moved_ = cycles != 0;
    return false;
}

}  // namespace bxt
