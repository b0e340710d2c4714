// Calls from routine to routine without the dispatcher, and the returns
// that come back to the caller's own copy.
#include "tools/translator/routine_writer.h"

namespace bxt {

// A call leaves the routine with ctx->pc at the callee; the loop would
// then run the callee and, once it leaves at the return address, this
// routine again from there. With the loop's token, both are made here
// when that is all the loop would do (see game_dispatch.h).

void RoutineWriter::static_direct_leave(const Insn& in, const std::string& next) {
    write_back(1);
    if (in.flow() == Flow::CallReg && st_->usual_entry() && clock_moved_) {
        // The exit check as psx_exit_check makes it; its quiet case
        // tries the call's quick road, which joins the DC_ block after
        // the call.
        line("if (PSX_RT_LIKELY(psx_exit_gate_pass_loose(ctx))) {");
        line(fmt("if (PSX_RT_LIKELY(quick_direct && psx_game_direct_call_moved(ctx, %s, "
                 "direct))) goto DRC_%08X;",
                 next.c_str(), in.addr),
             2);
        line(fmt("ctx->pc = %s;", next.c_str()), 2);
        line(fmt("goto DC_%08X;", in.addr), 2);
        line("}");
        line(fmt("psx_rt_exit_check_exact(ctx, %s);", next.c_str()));
        line(fmt("ctx->pc = %s;", next.c_str()));
        line(fmt("goto DC_%08X;", in.addr));
        reg_roads_.insert(in.addr);
        return;
    }
    if (in.flow() == Flow::CallReg || !st_->usual_entry()) {
        exit_check(next, 1);
        line(fmt("ctx->pc = %s;", next.c_str()));
        line(fmt("goto DC_%08X;", in.addr));
        return;
    }
    // The exit check as psx_exit_check makes it; its quiet case keeps
    // the usual state for the callee (ctx->pc is put there where the
    // callee is not entered at once).
    line(fmt("if (PSX_RT_LIKELY(%s)) goto DQ_%08X;", gate().c_str(), in.addr));
    line(fmt("psx_rt_exit_check_exact(ctx, %s);", next.c_str()));
    line(fmt("ctx->pc = %s;", next.c_str()));
    line(fmt("goto DC_%08X;", in.addr));
    if (const auto [it, fresh] = usual_call_moved_.emplace(in.addr, clock_moved_); !fresh)
        it->second = it->second && clock_moved_;
    if (usual_calls_.insert(in.addr).second) write_usual_direct_block(in);
}

// DC_'s work for a call left in the usual state: the callee hears of
// it when nothing but the quiet entry check ran in between. Only the
// loose gate's pass comes here, so the entry check needs only count.
// The routine's defer level is left by the entry (or here where there
// is none), which hands it on to a usual callee. Which quick test it
// makes is known once every copy is written (see put_usual_calls).
void RoutineWriter::write_usual_direct_block(const Insn& in) {
    out_ += fmt("DQ_%08X:;\n", in.addr);
    const bool road = variant_callee(in.target) && direct_return(in.addr + 8);
    if (road) {
        std::string text;
        std::swap(text, out_);
        write_quick_road(in);
        std::swap(text, out_);
        quick_roads_[in.addr] = std::move(text);
        out_ += fmt("%s%08X\n", kQuickRoad, in.addr);
    }
    line(fmt("if (direct >= PSX_DIRECT_LEVEL && (uint32_t)direct != 0x%08Xu) {", in.target));
    line(fmt("if (PSX_RT_LIKELY(psx_game_direct_held_%s%08X(ctx, 0x%08Xu, %uu, direct))) {",
             kHeldTest, in.addr, in.target, direct_->at(in.target)),
         2);
    line("entered = 2;", 3);
    line("} else {", 2);
    line(fmt("ctx->pc = 0x%08Xu;", in.target), 3);
    line(fmt("entered = psx_game_direct_enter_held(ctx, 0x%08Xu, %uu, direct);", in.target,
             direct_->at(in.target)),
         3);
    line("}", 2);
    line("if (entered != 0) {", 2);
    extra_++;
    write_direct_callee(in.target,
                        "direct - PSX_DIRECT_LEVEL + (entered == 2 ? PSX_DIRECT_USUAL : 0u)", 2);
    if (road) out_ += fmt("%s%08X\n", kQuickJoin, in.addr);
    write_direct_return(in);
    extra_--;
    line("}", 2);
    line("} else {");
    line(fmt("ctx->pc = 0x%08Xu;", in.target), 2);
    line("psx_rt_static_defer_end();", 2);
    line("}");
    write_leave_unusual(1);
}

// The DQ_ block's usual case on a road of its own, where every copy's
// call moved the clock (else it is dropped): the token's tests made at
// the entry (the loop's stop is not in this routine's code, where the
// return address and a call to itself go), the callee's entry and its
// held return counted without a
// look at the last check (see psx_game_direct_moved_entry), and the
// callee's own call, so that what the road knows holds after it. Any
// other answer joins the block after its call. Back at the return
// address it goes on into a region copy there, as the held return does
// from the same state. No defer level is asked
// for: a static copy runs only with one above 0 (each way into one
// tests for it or is handed a level that was), and the callee's usual
// entry takes this one.
void RoutineWriter::write_quick_road(const Insn& in) {
    const uint32_t ret = in.addr + 8;
    const std::string stop =
        in_own_code(in.target) ? std::string() : fmt("(uint32_t)direct != 0x%08Xu && ", in.target);
    line(fmt("if (PSX_RT_LIKELY(quick_direct && %spsx_game_direct_moved_entry(ctx, %uu))) {",
             stop.c_str(), direct_->at(in.target)));
    write_direct_callee(in.target, "direct - PSX_DIRECT_LEVEL + PSX_DIRECT_USUAL", 2);
    line(fmt("if (PSX_RT_LIKELY(left == (PSX_DIRECT_HELD | 0x%08Xu) && "
             "psx_game_direct_moved_entry(ctx, %uu))) {",
             ret, direct_->at(ret)),
         2);
    write_return_to(ret);
    line("}", 2);
    line(fmt("goto DR_%08X;", in.addr), 2);
    line("}");
}

// Whether a call to `target` may be made directly: an entry of a
// routine with its own record, not one of the BIOS call vectors.
bool RoutineWriter::direct_callee(uint32_t target) const {
    if (direct_ == nullptr || !direct_->count(target) || !prog_.entry_owner.count(target))
        return false;
    const uint32_t p = phys(target);
    return p != 0xA0u && p != 0xB0u && p != 0xC0u;
}

// Whether the return address is a resume label of this routine with its
// own record, so that going on there is what the loop's entry would do.
bool RoutineWriter::direct_return(uint32_t ret) const {
    return direct_ != nullptr && direct_->count(ret) && r_.has_label(ret) && !r_.is_entry(ret);
}

// A jump to another routine's entry: a tail call, which the loop would
// follow by running the callee; this routine then leaves with whatever
// the callee left.
bool RoutineWriter::direct_jump(const Insn& in) const {
    return !r_.has_label(in.target) && direct_callee(in.target);
}

// The call's exit flush and check, ctx->pc at the callee: as a leave.
void RoutineWriter::write_direct_leave(const std::string& next, int indent) {
    line("psx_cyc_batch_flush();", indent);
    line(fmt("psx_exit_check(ctx, %s);", next.c_str()), indent);
    line(fmt("ctx->pc = %s;", next.c_str()), indent);
}

// What the loop would do next, made here where it may be: the routine
// has left (its defer level dropped as at `out`), the callee runs, and
// a call goes on at its return address. `return` hands the rest to the
// loop, as leaving would.
void RoutineWriter::write_direct_block(const Insn& in) {
    const bool reg = in.flow() == Flow::CallReg;
    out_ += fmt("DC_%08X:;\n", in.addr);
    line("psx_cyc_bb_defer_end();");
    if (reg) {
        line("if (psx_game_direct_call_inline(ctx, target, direct)) {");
        out_ += fmt("%s%08X\n", kRegJoin, in.addr);
        reg_joins_.insert(in.addr);
    } else {
        line(fmt("if (direct >= PSX_DIRECT_LEVEL && (uint32_t)direct != 0x%08Xu &&", in.target));
        line(fmt("psx_game_direct_enter(ctx, 0x%08Xu, %uu, direct)) {", in.target,
                 direct_->at(in.target)),
             2);
        write_direct_callee(in.target, "direct - PSX_DIRECT_LEVEL", 2);
    }
    write_direct_return(in);
    line("}");
    write_leave_unusual(1);
}

// After the callee: on at the return address where the loop would be.
// When the callee left in the usual state and the entry check was
// quiet, the block start there would find that state too: only its
// cache test is made (the callee's loose gate found the slicer off).
// The callee's usual return is hinted, so that its check stays in line.
void RoutineWriter::write_direct_return(const Insn& in) {
    const uint32_t ret = in.addr + 8;
    const bool reg = in.flow() == Flow::CallReg;
    const bool goes_on = in.flow() != Flow::Jump && direct_return(ret);
    if (!reg && variant_callee(in.target)) {
        if (goes_on) write_held_return(ret);
        if (goes_on && self_return(in))
            // Its leave named one of its own states (see write_self_returns).
            line(fmt("if (PSX_RT_LIKELY((left >> PSX_DIRECT_HELD_STATE_SHIFT) != 0 && "
                     "(uint32_t)left == 0x%08Xu && (uint32_t)direct != 0x%08Xu && "
                     "psx_game_direct_return_quick(ctx, 0x%08Xu, %uu, direct))) goto RK_%08X;",
                     ret, ret, ret, direct_->at(ret), ret),
                 2);
        // Anything else puts ctx->pc where the callee left and leaves
        // the level it kept.
        line("if (left != 0) {", 2);
        line("ctx->pc = (uint32_t)left;", 3);
        line("psx_rt_static_defer_end();", 3);
        line("}", 2);
    }
    if (goes_on) {
        line(
            fmt("if (PSX_RT_LIKELY(ctx->pc == 0x%08Xu && (uint32_t)direct != 0x%08Xu &&", ret, ret),
            2);
        if (!reg && variant_callee(in.target))
            line(fmt("(entered = psx_game_direct_enter_usual_from(ctx, 0x%08Xu, %uu, direct, "
                     "psx_direct_left_usual(left))) != 0)) {",
                     ret, direct_->at(ret)),
                 3);
        else
            line(fmt("(entered = psx_game_direct_enter_usual(ctx, 0x%08Xu, %uu, direct)) != "
                     "0)) {",
                     ret, direct_->at(ret)),
                 3);
        line("g_psx_cyc_bb_defer++;", 3);
        if (!uncached(ret)) {
            line(fmt("if (entered == 2 && g_psx_icache_tv[%uu] == 0x%08Xu) {", (ret >> 2) & 1023u,
                     ret),
                 3);
            if (opt_.count_instructions)
                line(fmt("g_psx_translated_instructions += %uu;", block_length(ret)), 4);
            load_locals(4);
            region_enter(ret, 4);
            line(fmt("goto S_%08X;", ret), 4);
            line("}", 3);
        }
        if (!reg && self_return(in)) {
            // The callee is this routine: it left in one of the states
            // its own leaves know, or another.
            self_returns_.insert(ret);
            line(fmt("goto RT_%08X;", ret), 3);
        } else {
            line(fmt("goto L_%08X;", ret), 3);
        }
        line("}", 2);
    }
}

// A direct call of this routine's variant to itself whose return has an
// RT_ block.
bool RoutineWriter::self_return(const Insn& in) const {
    return in.flow() != Flow::CallReg && own_variant_ && in.target == r_.entries[0] &&
           !uncached(in.addr + 8);
}

// The RT_ blocks of the returns from calls to this routine itself: where
// the runtime holds a state one of its static leaves left in, the copy
// of the block at the return address that starts from that state runs,
// else the block's usual entry. `drain` writes the copies asked for.
void RoutineWriter::write_self_returns(const std::function<void()>& drain) {
    if (self_returns_.empty()) return;
    if (leave_states_.size() > kMostLeaveStates) leave_states_.resize(kMostLeaveStates);
    std::vector<std::pair<uint32_t, std::vector<std::pair<size_t, size_t>>>> tests;
    for (uint32_t ret : self_returns_) {
        tests.push_back({ret, {}});
        for (size_t i = 0; i < leave_states_.size(); i++) {
            const StaticTiming& st = leave_states_[i];
            const auto key = std::make_tuple(ret, true, st.key());
            auto it = followed_index_.find(key);
            if (it == followed_index_.end()) {
                it = followed_index_.emplace(key, followed_.size()).first;
                followed_.push_back({ret, true, st});
            }
            tests.back().second.push_back({i, it->second});
        }
    }
    drain();
    for (const auto& [ret, states] : tests) {
        // The leave named its state and nothing ran since but the
        // return's entry check: the runtime holds that state, nothing
        // batched, the plain regime and the level, so the cache test
        // alone stands for psx_rt_static_entry_known.
        out_ += fmt("RK_%08X:;\n", ret);
        line(fmt("if (PSX_RT_LIKELY(g_psx_icache_tv[%uu] == 0x%08Xu)) {", (ret >> 2) & 1023u, ret));
        line("switch (left >> PSX_DIRECT_HELD_STATE_SHIFT) {", 2);
        for (const auto& [state, copy] : states) {
            line(fmt("case %zuu:", state + 1), 2);
            if (opt_.count_instructions)
                line(fmt("g_psx_translated_instructions += %uu;", block_length(ret)), 3);
            load_locals(3);
            line(fmt("goto %s;", followed_label(copy).c_str()), 3);
        }
        line("default: break;", 2);
        line("}", 2);
        line("}");
        line(fmt("goto RT_%08X;", ret));
        out_ += fmt("RT_%08X:;\n", ret);
        line(fmt("if (PSX_RT_UNLIKELY(g_psx_precise_slice != 0)) goto L_%08X;", ret));
        if (opt_.count_instructions)
            line(fmt("g_psx_translated_instructions += %uu;", block_length(ret)));
        for (const auto& [state, copy] : states) {
            uint8_t b[40];
            leave_states_[state].known_bytes(b);
            std::string words;
            for (int w = 0; w < 5; w++) {
                uint64_t v = 0;
                for (int k = 7; k >= 0; k--) v = v << 8 | b[w * 8 + k];
                words += fmt(", 0x%016llXull", (unsigned long long)v);
            }
            line(fmt("if (psx_rt_static_entry_known(ctx, 0x%08Xu%s)) {", ret, words.c_str()));
            load_locals(2);
            line(fmt("goto %s;", followed_label(copy).c_str()), 2);
            line("}");
        }
        line(fmt("goto E_%08X;", ret));
    }
}

// Whether a direct call to `target` calls its routine's variant: every
// routine with one entry has one (shared bodies keep the token and the
// answer in the globals).
bool RoutineWriter::variant_callee(uint32_t target) const {
    auto owner = prog_.entry_owner.find(target);
    return direct_ != nullptr && owner != prog_.entry_owner.end() &&
           prog_.routines[owner->second].entries.size() == 1;
}

// The direct call itself, the callee handed `token`; its answer in `left`.
void RoutineWriter::write_direct_callee(uint32_t target, const std::string& token, int indent) {
    if (variant_callee(target)) {
        const char* in_line = leaves_ != nullptr && leaves_->count(target) ? "_in" : "";
        line(
            fmt("left = %s%s(ctx, %s);", direct_name(opt_, target).c_str(), in_line, token.c_str()),
            indent);
        return;
    }
    line(fmt("g_psx_direct_token = %s;", token.c_str()), indent);
    line(fmt("%s(ctx);", routine_name(opt_, target).c_str()), indent);
}

// Back at `ret` after a direct call: into its static copy (through a
// region copy where one starts there) while the cache holds the block, else
// into its leader.
void RoutineWriter::write_return_to(uint32_t ret) {
    if (!uncached(ret)) {
        line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu) {", (ret >> 2) & 1023u, ret), 3);
        if (opt_.count_instructions)
            line(fmt("g_psx_translated_instructions += %uu;", block_length(ret)), 4);
        load_locals(4);
        region_enter(ret, 4);
        line(fmt("goto S_%08X;", ret), 4);
        line("}", 3);
    }
    line(fmt("goto L_%08X;", ret), 3);
}

// The usual return from a variant: it left in the usual state at the
// return address, and its level becomes this routine's again, so the
// level is not touched; the entry check there only counts.
void RoutineWriter::write_held_return(uint32_t ret) {
    line(fmt("if (PSX_RT_LIKELY(left == (PSX_DIRECT_HELD | 0x%08Xu) && "
             "(uint32_t)direct != 0x%08Xu &&",
             ret, ret),
         2);
    line(fmt("psx_game_direct_return_quick(ctx, 0x%08Xu, %uu, direct))) {", ret, direct_->at(ret)),
         3);
    write_return_to(ret);
    line("}", 2);
}

// This routine leaves, not in the usual state, its level left.
void RoutineWriter::write_leave_unusual(int indent) {
    if (own_variant_) {
        line("return 0u;", indent);
        return;
    }
    line("g_psx_direct_left_usual = 0u;", indent);
    line("return;", indent);
}

// The variant's leaves, then the public routine: the loop's token from
// the global, and the variant's answer as any routine gives it.
void RoutineWriter::write_variant_tail(const char* attr) {
    out_ += "out:\n    psx_cyc_bb_defer_end();\n    return 0u;\n}\n\n";
    const uint32_t entry = r_.entries[0];
    if (inlined_leaf())
        out_ +=
            fmt("%suint64_t %s(CPUState* ctx, uint64_t token) { return %s_in(ctx, token); }\n\n",
                attr, direct_name(opt_, entry).c_str(), direct_name(opt_, entry).c_str());
    out_ += fmt("%svoid %s(CPUState* ctx)\n{\n", attr, routine_name(opt_, entry).c_str());
    out_ += "    const uint64_t token = g_psx_direct_token;\n";
    out_ += "    g_psx_direct_token = 0;\n";
    out_ += fmt("    const uint64_t left = %s(ctx, token);\n", direct_name(opt_, entry).c_str());
    out_ += "    if (left != 0) {\n        ctx->pc = (uint32_t)left;\n";
    out_ += "        psx_rt_static_defer_end();\n    }\n";
    out_ += "    g_psx_direct_left_usual = psx_direct_left_usual(left);\n}\n\n";
}

// A short leaf's variant is written as a body every direct call in the
// file takes in line, the same code as the call would run, so every check
// it makes stays where it was; the variant itself only calls that body. A
// leaf with a loop (a branch back or a switch case back) gains nothing from
// it and crowds its caller's registers.
constexpr size_t kMaxInlinedLeaf = 48;

std::set<uint32_t> inlined_leaves(const GuestImage& image, const Program& prog, size_t begin,
                                  size_t end) {
    std::set<uint32_t> leaves;
    for (size_t i = begin; i < end; i++) {
        const Routine& r = prog.routines[i];
        if (r.entries.size() != 1 || r.code.size() > kMaxInlinedLeaf) continue;
        bool leaf = true;
        for (uint32_t p : r.code) {
            const Insn in = decode(p, image.word(p));
            const Flow f = in.flow();
            if (f == Flow::Call || f == Flow::CallReg || f == Flow::BranchCall ||
                (f == Flow::Jump && !r.has_label(in.target)) ||
                (f == Flow::JumpReg && in.rs != 31 && !r.jump_tables.count(p)))
                leaf = false;
        }
        if (leaf && !has_back_edge(image, r)) leaves.insert(r.entries[0]);
    }
    return leaves;
}

std::string inlined_leaf_decls(const std::set<uint32_t>& leaves, const EmitOptions& opt) {
    std::string s;
    for (uint32_t e : leaves)
        s += fmt("static inline uint64_t %s_in(CPUState* ctx, uint64_t token);\n",
                 direct_name(opt, e).c_str());
    return s.empty() ? s : s + "\n";
}

bool RoutineWriter::inlined_leaf() const {
    return own_variant_ && leaves_ != nullptr && leaves_->count(r_.entries[0]) != 0;
}

}  // namespace bxt
