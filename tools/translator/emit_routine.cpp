// A routine's frame: its entries and resume switch, the stretches of its
// static copies and the register locals they keep.
#include "tools/translator/routine_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace bxt {

std::string RoutineWriter::write() {
    const bool alias = r_.entries.size() > 1;
    const uint32_t first = r_.entries[0];
    const bool hot = std::any_of(r_.entries.begin(), r_.entries.end(),
                                 [&](uint32_t e) { return opt_.hot_funcs.count(phys(e)); });
    const char* attr = hot ? "PSX_TRANSLATED_HOT " : "";
    // A library exports its entries and keeps its shared bodies to itself.
    const bool exported = opt_.library && !opt_.bios_module;
    const char* entry_link = exported ? "PSX_OL_EXPORT " : "";
    if (alias) {
        out_ += fmt("%s%svoid %s(CPUState* ctx, uint32_t entry)\n{\n", exported ? "static " : "",
                    attr, alias_body_name(opt_, first).c_str());
    } else if (direct_ != nullptr) {
        own_variant_ = true;
        if (inlined_leaf())
            out_ += fmt(
                "static PSX_RT_ALWAYS_INLINE uint64_t %s_in(CPUState* ctx, uint64_t token)\n{\n",
                direct_name(opt_, first).c_str());
        else
            out_ += fmt("%suint64_t %s(CPUState* ctx, uint64_t token)\n{\n", attr,
                        direct_name(opt_, first).c_str());
    } else {
        out_ += fmt("%s%svoid %s(CPUState* ctx)\n{\n", entry_link, attr,
                    routine_name(opt_, first).c_str());
    }
    uint32_t written = 0;
    bool calls_out = false;
    for (uint32_t p : r_.code) {
        const Insn in = decode(p, image_.word(p));
        written |= 1u << in.dest();
        calls_out |= static_calls_out(in);
        calls_itself_ |= own_variant_ && in.flow() == Flow::Call && in.target == first;
    }
    // Locals live across a call cost the host spills where the registers
    // in memory cost nothing.
    if (!calls_out) written_ = written & ~1u;
    const size_t locals_at = out_.size();
    if (!opt_.library && !opt_.leader_calls) {
        loops_ = find_loops(image_, r_, [this](const Insn& in) { return loop_fits(in); });
        std::erase_if(loops_, [this](const LoopPlan& l) { return uncached(l.head); });
        for (const LoopPlan& l : loops_) loop_wanted_.insert({l.head, 0u, 0u, 0u, ""});
        plan_regions();
    }
    write_entry(alias);
    for (uint32_t l : r_.leaders) {
        const uint32_t next = falls_into(l);
        if (next != 0) fall_targets_.insert(next);
    }
    for (uint32_t l : r_.leaders) write_block(l);
    // The static copies entered with something batched or with a known
    // multiply/divide, as far as asked for.
    const auto drain = [&] {
        while (!open_batch_wanted_.empty() || !md_wanted_.empty() || !carry_wanted_.empty() ||
               !loop_wanted_.empty() || !region_wanted_.empty() ||
               followed_done_ < followed_.size()) {
            if (!region_wanted_.empty()) {
                const RegionEntry e = *region_wanted_.begin();
                region_wanted_.erase(region_wanted_.begin());
                region_written_.insert(e);
                write_region_block(e);
                continue;
            }
            if (!loop_wanted_.empty()) {
                const LoopEntry e = *loop_wanted_.begin();
                loop_wanted_.erase(loop_wanted_.begin());
                loop_written_.insert(e);
                write_loop_block(e);
                continue;
            }
            if (followed_done_ < followed_.size()) {
                const Followed f = followed_[followed_done_];
                write_static_block(f.block, f.empty, true, nullptr, 0, &f.state,
                                   followed_label(followed_done_));
                followed_done_++;
                continue;
            }
            if (!open_batch_wanted_.empty()) {
                const uint32_t l = *open_batch_wanted_.begin();
                open_batch_wanted_.erase(open_batch_wanted_.begin());
                open_batch_written_.insert(l);
                write_static_block(l, false);
                continue;
            }
            if (!carry_wanted_.empty()) {
                const CarryEntry e = *carry_wanted_.begin();
                carry_wanted_.erase(carry_wanted_.begin());
                carry_written_.insert(e);
                write_static_block(std::get<0>(e), std::get<1>(e), true, nullptr, std::get<2>(e));
                continue;
            }
            const MuldivEntry e = *md_wanted_.begin();
            md_wanted_.erase(md_wanted_.begin());
            md_written_.insert(e);
            const Muldiv md{Muldiv::Kind(std::get<2>(e)), std::get<3>(e)};
            write_static_block(std::get<0>(e), std::get<1>(e), true, &md);
        }
    };
    drain();
    write_self_returns(drain);
    put_usual_calls();
    put_locals(locals_at);
    for (const LoopPlan& l : loops_) {
        loop_bounds_fill(out_, l.head, loop_most_[l.head]);
    }
    for (const RegionPlan& g : regions_) {
        const auto most = region_most_[g.head];
        region_bounds_fill(out_, g.head, most.first, std::max(most.second, 1u));
    }
    if (md_lat_used_) out_.insert(locals_at, "    uint32_t md_lat = 0;\n");
    if (!loop_written_.empty()) out_.insert(locals_at, loop_locals_decl());
    if (own_variant_) {
        write_variant_tail(attr);
    } else if (direct_ != nullptr) {
        out_ += "out:\n    psx_cyc_bb_defer_end();\n    g_psx_direct_left_usual = 0u;\n";
        out_ += "    return;\n";
        // Left from a static copy: nothing batched, no accumulator.
        out_ += "out_usual:\n    psx_rt_static_defer_end();\n";
        out_ += "    g_psx_direct_left_usual = 1u;\n}\n\n";
    } else {
        out_ += "out:\n    psx_cyc_bb_defer_end();\n}\n\n";
    }
    if (alias) {
        for (uint32_t e : r_.entries)
            out_ += fmt("%svoid %s(CPUState* ctx) { %s(ctx, 0x%08Xu); }\n", entry_link,
                        routine_name(opt_, e).c_str(), alias_body_name(opt_, first).c_str(), e);
        out_ += "\n";
    }
    if (opt_.cont_entries) {
        for (uint32_t l : r_.labels())
            out_ += fmt("void %s(CPUState* ctx) { ctx->pc = 0x%08Xu; %s(ctx); }\n",
                        cont_name(opt_, first, l).c_str(), l, routine_name(opt_, first).c_str());
        out_ += "\n";
    }
    return out_;
}

// A stretch from a static copy's label, or (empty) one with the locals
// in place.
void RoutineWriter::begin_stretch(const std::string& label) {
    stretch_ = stretches_.size();
    stretches_.push_back({});
    stretch_written_ = 0;
    if (!label.empty()) label_stretch_[label] = stretch_;
}

std::string RoutineWriter::reg(uint32_t r) const {
    if (r == 0 || !in_locals() || (written_ >> r & 1u) == 0) return gpr_ref(r);
    locals_ |= 1u << r;
    return fmt("gpr%u", r);
}

// Writes register r (not r0): in a static copy its local, which is then
// owed to ctx->gpr unless `through` writes that too.
void RoutineWriter::put(uint32_t r, const std::string& value, int indent, bool through) {
    if (!in_locals() || (written_ >> r & 1u) == 0) {
        line(fmt("ctx->gpr[%u] = %s;", r, value.c_str()), indent);
        return;
    }
    locals_ |= 1u << r;
    line(fmt("gpr%u = %s;", r, value.c_str()), indent);
    if (through)
        line(fmt("ctx->gpr[%u] = gpr%u;", r, r), indent);
    else
        stretch_written_ |= 1u << r;
}

// The locals loaded owe nothing, in a static copy or not: a goto from
// here into a static copy's label (a call's return, a routine's usual
// entry) brings that label no registers of the copy written last.
void RoutineWriter::load_locals(int indent) {
    line(kLoadLocals, indent);
    begin_stretch();
}

// In a static copy: the owed locals into ctx->gpr. `goes_on`: the copy
// goes on after it with nothing owed (a call with the registers in
// place), else it leaves there.
void RoutineWriter::write_back(int indent, bool goes_on) {
    if (!in_locals()) return;
    line(fmt("%s%zu@", kWriteBack, write_backs_.size()), indent);
    write_backs_.push_back({stretch_, stretch_written_});
    if (goes_on) begin_stretch();
}

// A goto from a static copy into another's label.
void RoutineWriter::chained_to(const std::string& label) {
    chained_.push_back({stretch_, stretch_written_, label});
}

void RoutineWriter::set_stretch_state(const std::pair<size_t, uint32_t>& s) {
    stretch_ = s.first;
    stretch_written_ = s.second;
}

// The locals' declarations at the body's start, their loads and their
// write-backs: each label of a static copy owes what any copy chained
// into it owes there.
void RoutineWriter::put_locals(size_t at) {
    for (bool moved = true; moved;) {
        moved = false;
        for (const Chained& c : chained_) {
            auto to = label_stretch_.find(c.label);
            if (to == label_stretch_.end()) continue;
            const uint32_t owed = stretches_[c.from].owed_in | c.written;
            uint32_t& in = stretches_[to->second].owed_in;
            if ((in | owed) == in) continue;
            in |= owed;
            moved = true;
        }
    }
    std::string decl, loads;
    for (uint32_t r = 1; r < 32; r++) {
        if ((locals_ >> r & 1u) == 0) continue;
        decl += fmt("    uint32_t gpr%u = 0;\n    (void)gpr%u;\n", r, r);
        loads += fmt("%sgpr%u = ctx->gpr[%u];", loads.empty() ? "" : " ", r, r);
    }
    if (loads.empty()) loads += ';';
    std::string text = out_.substr(0, at);
    const std::string wb = kWriteBack;
    for (size_t p = at; p < out_.size();) {
        const size_t end = std::min(out_.find('\n', p), out_.size() - 1) + 1;
        const std::string_view row(out_.data() + p, end - p);
        const size_t lead = row.find_first_not_of(' ');
        if (row.compare(lead, wb.size(), wb) == 0) {
            const WriteBack& w =
                write_backs_[std::stoul(std::string(row.substr(lead + wb.size())))];
            const uint32_t owed = (stretches_[w.stretch].owed_in | w.written) & locals_;
            std::string stores;
            for (uint32_t r = 1; r < 32; r++)
                if (owed >> r & 1u)
                    stores += fmt("%sctx->gpr[%u] = gpr%u;",
                                  stores.empty() ? "" : " PSX_RT_WRITE_BACK_APART(); ", r, r);
            if (!stores.empty()) text += std::string(row.substr(0, lead)) + stores + "\n";
        } else if (row.compare(lead, std::strlen(kLoadLocals), kLoadLocals) == 0) {
            text += std::string(row.substr(0, lead)) + loads + "\n";
        } else {
            text += row;
        }
        p = end;
    }
    text.insert(at, decl);
    out_ = std::move(text);
}

// The DQ_ blocks' quick tests: the one that skips the last check's pc
// where every copy's call moved the clock, and there the quick road.
void RoutineWriter::put_usual_calls() {
    const auto put = [this](const std::string& mark, const std::string& text) {
        const size_t at = out_.find(mark);
        if (at != std::string::npos) out_.replace(at, mark.size(), text);
    };
    for (const uint32_t addr : reg_joins_)
        put(fmt("%s%08X\n", kRegJoin, addr),
            reg_roads_.count(addr) ? fmt("DRC_%08X:;\n", addr) : std::string());
    for (const auto& [addr, moved] : usual_call_moved_) {
        put(fmt("%s%08X", kHeldTest, addr), moved ? "moved" : "quick");
        auto road = quick_roads_.find(addr);
        if (road == quick_roads_.end()) continue;
        put(fmt("%s%08X\n", kQuickRoad, addr), moved ? road->second : std::string());
        put(fmt("%s%08X\n", kQuickJoin, addr), moved ? fmt("DR_%08X:;\n", addr) : "");
    }
}

void RoutineWriter::line(const std::string& s, int indent) {
    out_.append(size_t(indent + extra_) * 4, ' ');
    out_ += s;
    out_ += '\n';
}

void RoutineWriter::write_entry(bool alias) {
    if (direct_ != nullptr) {
        // The loop's token, for this routine alone (see game_dispatch.h);
        // the variant is handed it.
        if (!own_variant_) line("const uint64_t token = g_psx_direct_token;");
        line("const uint64_t direct = token & ~PSX_DIRECT_USUAL;");
        // The quick roads also need the loop's stop outside this routine's
        // code (see in_own_code): asked once here, not at each return.
        const std::string outside =
            r_.code.empty() ? std::string()
                            : fmt(" && (uint32_t)direct - 0x%08Xu > 0x%Xu", *r_.code.begin(),
                                  *r_.code.rbegin() - *r_.code.begin());
        line(fmt("const int quick_direct = psx_game_direct_token_quick(direct)%s;",
                 outside.c_str()));
        line("int entered = 0;");
        line("uint64_t left = 0;");
        if (!own_variant_) line("g_psx_direct_token = 0;");
        line("(void)token;");
        line("(void)direct;");
        line("(void)quick_direct;");
        line("(void)entered;");
        line("(void)left;");
    }
    if (direct_ != nullptr)
        // A usual call has taken this routine's defer level for it.
        line("if ((token & PSX_DIRECT_USUAL) == 0) g_psx_cyc_bb_defer++;");
    else
        line("g_psx_cyc_bb_defer++;");
    // A branch's condition and a register jump's target, set before the
    // delay slot; shared by both copies of a block.
    line("int taken = 0;");
    line("uint32_t target = 0;");
    line("(void)taken;");
    line("(void)target;");
    // A usual call clears ctx->pc: its entry comes before the resume
    // switch, which would only find 0.
    if (!alias && !opt_.mod_entry_funcs.count(phys(r_.entries[0])))
        write_usual_entry(r_.entries[0]);
    const std::vector<uint32_t> labels = r_.labels();
    if (!labels.empty()) {
        line("if (ctx->pc != 0) {");
        line("const uint32_t resume = ctx->pc;", 2);
        line("ctx->pc = 0;", 2);
        line("switch (resume) {", 2);
        for (uint32_t l : labels) line(fmt("case 0x%08Xu: goto L_%08X;", l, l), 2);
        line("default: break;", 2);
        line("}", 2);
        line("}");
    } else {
        line("ctx->pc = 0;");
    }
    if (alias) {
        line("g_psx_last_fn_entry = entry;");
        write_entry_hook("entry");
        line("switch (entry) {");
        for (size_t i = 1; i < r_.entries.size(); i++)
            line(fmt("case 0x%08Xu: goto L_%08X;", r_.entries[i], r_.entries[i]));
        line("default: break;");
        line("}");
        line(fmt("goto L_%08X;", r_.entries[0]));
    } else {
        line(fmt("g_psx_last_fn_entry = 0x%08Xu;", r_.entries[0]));
        if (opt_.mod_entry_funcs.count(phys(r_.entries[0])))
            write_entry_hook(fmt("0x%08Xu", r_.entries[0]));
        line(fmt("goto L_%08X;", r_.entries[0]));
    }
}

// A direct call from a caller in the usual timing state: the entry
// block's start would find it too, so only its cache test is made (the
// caller's loose exit gate found the precise slicer off).
void RoutineWriter::write_usual_entry(uint32_t entry) {
    if (direct_ == nullptr || uncached(entry) || opt_.library || opt_.leader_calls) return;
    line(fmt("if ((token & PSX_DIRECT_USUAL) != 0 && g_psx_icache_tv[%uu] == 0x%08Xu) {",
             (entry >> 2) & 1023u, entry));
    line(fmt("g_psx_last_fn_entry = 0x%08Xu;", entry), 2);
    if (opt_.count_instructions)
        line(fmt("g_psx_translated_instructions += %uu;", block_length(entry)), 2);
    load_locals(2);
    region_enter(entry, 2);
    line(fmt("goto S_%08X;", entry), 2);
    line("}");
}

void RoutineWriter::write_entry_hook(const std::string& entry) {
    bool any = false;
    for (uint32_t e : r_.entries) any |= opt_.mod_entry_funcs.count(phys(e)) != 0;
    if (!any) return;
    line(
        fmt("if (g_psx_mod_function_entry_hooks != 0 && psx_mod_function_entry(ctx, %s)) goto out;",
            entry.c_str()));
}

}  // namespace bxt
