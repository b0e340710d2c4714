// Loop copies (see emit_loops.h): their entries, edges and exits.
#include "tools/translator/routine_writer.h"

#include <cstring>

#include "generated/psx_runtime.h"

namespace bxt {

// An edge back's cycles and exits fit one immediate (see loop_back).
static_assert((uint64_t(kMaxLoopCycles) << PSX_RT_LOOP_SHIFT) + kMaxLoopExits <
              (uint64_t(1) << 31));

// Loop copies are the static copies of the loop's blocks, entered in the usual
// timing state with nothing batched, owing the cycles of the iteration
// so far as their charge and its exits and instructions apart; any way
// out of them but an edge inside the loop first puts what is owed where
// the runtime looks.

// What a loop body may hold: instructions in line with no call on their
// straight path, and its transfers.
bool RoutineWriter::loop_fits(const Insn& in) const {
    if (ws_site(in) || opt_.mod_instruction_sites.count(phys(in.addr)) || miscompiled(in))
        return false;
    if (in.flow() != Flow::None || alu_op(in.op)) return true;
    if (fast_load_op(in.op)) return !static_timed_load(in);
    return in.op == Op::SW || in.op == Op::SH || in.op == Op::SB;
}

const LoopPlan* RoutineWriter::loop_at(uint32_t head) const {
    for (const LoopPlan& l : loops_)
        if (l.head == head) return &l;
    return nullptr;
}

std::string RoutineWriter::loop_entry_label(const LoopEntry& e) {
    const auto& [block, cycles, exits, instrs, state] = e;
    std::string label = loop_label(block, cycles, exits, instrs);
    if (state.empty()) return label;
    const auto it = loop_states_.emplace(state, loop_states_.size()).first;
    return label + fmt("_K%zu", it->second);
}

// The state the runtime holds once the copy's is put in place, when
// every field of it is known; else empty.
std::string RoutineWriter::loop_state() const {
    StaticTiming t = *st_;
    t.drop_charge();
    (void)t.sync("");
    uint8_t bytes[40];
    if (!t.known_bytes(bytes)) return "";
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void RoutineWriter::write_loop_block(const LoopEntry& e) {
    const auto& [block, cycles, exits, instrs, state] = e;
    for (const LoopPlan& l : loops_)
        if (l.holds(block)) lp_ = &l;
    lp_exits_ = exits;
    lp_instrs_ = instrs;
    std::string label = loop_entry_label(e);
    if (!state.empty()) {
        // Entered where the runtime holds a known state: the copy
        // follows it, and puts only what differs.
        uint8_t bytes[40];
        std::memcpy(bytes, state.data(), sizeof bytes);
        const StaticTiming known(bytes);
        write_static_block(block, true, true, nullptr, cycles, &known, label);
        lp_ = nullptr;
        return;
    }
    if (block == lp_->head) {
        // Entered from outside: the locals are loaded; the edge back
        // goes on past them.
        out_ += label + ":;\n";
        begin_stretch(label);
        out_ += loop_locals_load(pad(1), block);
        label = loop_again_label(block);
        chained_to(label);
    }
    write_static_block(block, true, true, nullptr, cycles, nullptr, label);
    lp_ = nullptr;
}

// Puts what the loop copy owes in place; it goes on as a usual copy.
void RoutineWriter::loop_settle_now(int indent) {
    region_settle_now(indent);
    if (lp_ == nullptr) return;
    out_ += loop_settle_spent(pad(indent), lp_exits_, lp_instrs_);
    lp_ = nullptr;
}

// The loop copy of `next` (not the head) to go on into, asked for, or
// empty.
// (The head only in a known state, from an edge back.)
std::string RoutineWriter::loop_entry(uint32_t next, uint32_t cycles, uint32_t exits,
                                      uint32_t instrs, const std::string& state) {
    if (!lp_->holds(next) || !r_.has_label(next) || (next == lp_->head && state.empty()) ||
        exits > kMaxLoopExits || cycles > kMaxLoopCycles)
        return "";
    const LoopEntry e{next, cycles, exits, instrs, state};
    if (!loop_written_.count(e) && !loop_wanted_.count(e)) {
        // Bounds the copies a routine may ask for.
        if (loop_written_.size() + loop_wanted_.size() >= kMaxLoopCopies) return "";
        loop_wanted_.insert(e);
    }
    loop_note(cycles, exits);
    return loop_entry_label(e);
}

// The loop copy's run on into the next block: its cycles ride on.
bool RoutineWriter::loop_fall_on(uint32_t next) {
    const uint32_t cycles = st_->charge();
    const uint32_t instrs = lp_instrs_ + (opt_.count_instructions ? block_length(next) : 0u);
    st_->drop_charge();
    const std::string label = st_->usual_entry() && batch_empty_
                                  ? loop_entry(next, cycles, lp_exits_, instrs, loop_state())
                                  : std::string();
    if (label.empty()) {
        st_->owe(cycles);
        loop_settle_now(1);
        return false;
    }
    put_store_books(1);
    out_ += st_->sync(pad(1), batch_empty_);  // the fields; the charge rides on
    chained_to(label);
    line("goto " + label + ";");
    return true;
}

// The loop copy's block exits: an edge inside the loop only counts at
// translation time; the one to the head settles the path and tries the
// next iteration.
bool RoutineWriter::loop_exits(const Insn& in, const std::string& after) {
    const Flow f = in.flow();
    const uint32_t cycles = st_->charge();
    st_->drop_charge();
    if (!batch_empty_ || !st_->usual_entry() ||
        (f != Flow::Branch && !(f == Flow::Jump && r_.has_label(in.target)))) {
        st_->owe(cycles);
        loop_settle_now(1);
        return false;
    }
    put_store_books(1);
    out_ += st_->sync(pad(1), batch_empty_);
    if (f == Flow::Branch) {
        line("if (taken) {");
        const auto straight = stretch_state();
        loop_edge(in.target, cycles, after, 2);
        set_stretch_state(straight);
        line("}");
    }
    loop_edge(f == Flow::Branch ? in.addr + 8 : in.target, cycles, after, 1);
    return true;
}

void RoutineWriter::loop_edge(uint32_t next, uint32_t cycles, const std::string& after,
                              int indent) {
    const uint32_t exits = lp_exits_ + 1;
    const uint32_t instrs =
        lp_instrs_ + (opt_.count_instructions && r_.has_label(next) ? block_length(next) : 0u);
    // An edge back that spends more exits than cycles would leave the
    // budget no shift (see loop_locals_load): it leaves the copies.
    if (next == lp_->head && exits <= kMaxLoopExits && cycles <= kMaxLoopCycles &&
        exits <= cycles) {
        loop_most_[lp_->head].note_back(cycles, exits);
        // The body's lines are still the ones found in the cache, and
        // the regime its loads and stores found at the entry holds.
        const std::string usual = fmt("S_%08X", next);
        const std::string state = loop_state(), known = loop_entry(next, 0, 0, 0, state);
        const std::string again = known.empty() ? loop_again_label(next) : known;
        out_ += loop_back(pad(indent), again, cycles, exits, instrs, usual);
        chained_to(again);
        chained_to(usual);
        return;
    }
    if (const std::string label = loop_entry(next, cycles, exits, instrs, loop_state());
        !label.empty()) {
        chained_to(label);
        line("goto " + label + ";", indent);
        return;
    }
    // Out of the loop copy: what the iteration owes, then the usual exit.
    out_ += loop_settle_spent(pad(indent), lp_exits_, lp_instrs_);
    line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_exit_commit_empty(%uu))) {", cycles), indent);
    if (cycles != 0) line(fmt("psx_rt_static_charge_empty(%uu);", cycles), indent + 1);
    write_back(indent + 1);
    line("goto " + after + ";", indent + 1);
    line("}", indent);
    const LoopPlan* const lp = lp_;
    lp_ = nullptr;
    clock_moved_ = cycles != 0;
    static_exit(next, indent);
    lp_ = lp;
}

}  // namespace bxt
