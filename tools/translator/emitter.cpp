#include "tools/translator/emitter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "tools/translator/decoder.h"
#include "tools/translator/emit_loops.h"
#include "tools/translator/emit_regions.h"
#include "tools/translator/emit_text.h"
#include "tools/translator/static_timing.h"

namespace bxt {

namespace {

std::string gpr_ref(uint32_t r) { return r == 0 ? std::string("0u") : fmt("ctx->gpr[%u]", r); }

// Where the loads of a routine's register locals go, filled in once the
// routine is written and the registers its static copies use are known.
constexpr const char* kLoadLocals = "@LOAD_LOCALS@";
// Where the owed locals go back into ctx->gpr, followed by the write-back's
// index and '@'.
constexpr const char* kWriteBack = "@WRITE_BACK@";
// Where a DQ_ block's quick test is named, followed by the call's address.
constexpr const char* kHeldTest = "@HELD@";
// Lines where a DQ_ block's quick road goes and where it joins the block
// after the call, each followed by the call's address.
constexpr const char* kQuickRoad = "@QUICK_ROAD@";
constexpr const char* kQuickJoin = "@QUICK_JOIN@";
// The line where a call through a register's quick road joins its DC_
// block after the call, followed by the call's address.
constexpr const char* kRegJoin = "@REG_JOIN@";
// The most static copies a routine has for entry states other than the
// usual one, and the most of its own leave states its returns from calls
// to itself test for.
constexpr size_t kMaxFollowed = 32;
constexpr size_t kMostLeaveStates = 4;
// Bounds on a loop copy's iteration and on the copies a routine may ask for.
constexpr uint32_t kMaxLoopExits = 8, kMaxLoopCycles = 4096;
constexpr size_t kMaxLoopCopies = 32;
// The most region copies a routine may ask for.
constexpr size_t kMaxRegionCopies = 48;
// The runtime's PSX_DIV_LATENCY, for the waits region copies work out.
constexpr uint32_t kDivLatency = 37;

// Emits one routine: its entry, resume switch and blocks.
class RoutineWriter {
public:
    RoutineWriter(const GuestImage& image, const Program& prog, const Routine& r,
                  const EmitOptions& opt, const std::map<uint32_t, uint32_t>* direct)
        : image_(image), prog_(prog), r_(r), opt_(opt), direct_(direct) {}

    std::string write() {
        const bool alias = r_.entries.size() > 1;
        const uint32_t first = r_.entries[0];
        const bool hot = std::any_of(r_.entries.begin(), r_.entries.end(),
                                     [&](uint32_t e) { return opt_.hot_funcs.count(phys(e)); });
        const char* attr = hot ? "PSX_TRANSLATED_HOT " : "";
        // A library exports its entries and keeps its shared bodies to itself.
        const bool exported = opt_.library && !opt_.bios_module;
        const char* entry_link = exported ? "PSX_OL_EXPORT " : "";
        if (alias) {
            out_ += fmt("%s%svoid %s(CPUState* ctx, uint32_t entry)\n{\n",
                        exported ? "static " : "", attr, alias_body_name(opt_, first).c_str());
        } else if (direct_ != nullptr) {
            own_variant_ = true;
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
                    write_static_block(std::get<0>(e), std::get<1>(e), true, nullptr,
                                       std::get<2>(e));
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
                out_ +=
                    fmt("void %s(CPUState* ctx) { ctx->pc = 0x%08Xu; %s(ctx); }\n",
                        cont_name(opt_, first, l).c_str(), l, routine_name(opt_, first).c_str());
            out_ += "\n";
        }
        return out_;
    }

private:
    const GuestImage& image_;
    const Program& prog_;
    const Routine& r_;
    const EmitOptions& opt_;
    // Record indices of the game dispatch table, where routines may call
    // each other directly; null when they may not.
    const std::map<uint32_t, uint32_t>* direct_;
    // Calls whose DQ_ block is written, and whether every static copy that
    // goes there moved the clock at the call's exit (see clock_moved_).
    std::set<uint32_t> usual_calls_;
    std::map<uint32_t, bool> usual_call_moved_;
    // The quick roads of the DQ_ blocks, by call (see write_quick_road), and
    // the calls through a register that a static copy makes on its quick
    // road (see static_direct_leave).
    std::map<uint32_t, std::string> quick_roads_;
    std::set<uint32_t> reg_roads_, reg_joins_;
    // Whether this routine is written as its variant for direct calls (see
    // write_variant_tail), with the public routine after it.
    bool own_variant_ = false;
    std::string out_;
    int extra_ = 0;  // indent levels added inside braced branch bodies
    // Set while the static-timing copy of a block is written.
    StaticTiming* st_ = nullptr;
    // The instruction write_simple is writing, for set().
    const Insn* ws_insn_ = nullptr;
    // In the static copy: whether the cycle batch is known to be empty (the
    // copy is entered so; a charge into it or a call makes it unknown).
    bool batch_empty_ = false;
    // In the static copy: where an MFHI or MFLO goes should its stall leave
    // the plain charging regime, or a multiply/divide set or wait leave the
    // clock at the deadline (empty: neither is tested).
    std::string stall_exit_;
    // In the static copy: the instruction written last was a multiply/divide
    // set or wait that left the clock before the deadline, nothing batched.
    bool clock_ahead_ = false;
    // In the static copy: the exits being written follow a commit that
    // charged cycles, so the clock has moved past every check noted so far;
    // the entry checks of a call or a return made there need not ask where
    // the last check was.
    bool clock_moved_ = false;
    // A region copy's way out just charged the path's cycles, when not
    // none: the exit that follows makes no commit of its own but the clock
    // has moved all the same.
    bool region_moved_ = false;
    // Blocks whose static copy is also entered with something batched (label
    // SB_): asked for, and written.
    std::set<uint32_t> open_batch_wanted_, open_batch_written_;
    // In the static copy: the MULT or DIV it made itself, while nothing but
    // its own charges has moved the clock since, so that an MFHI or MFLO
    // knows its wait without reading the ready stamp (which the set still
    // stores for everything else): a divide's latency is fixed, a
    // multiply's depends on its operand and is kept in the C local md_lat;
    // after a read the result is ready. `since`: the cycles charged after
    // the set.
    struct Muldiv {
        enum Kind { kNone, kReady, kDiv, kMult } kind = kNone;
        uint32_t since = 0;
    };
    Muldiv md_;
    bool md_lat_used_ = false;
    // Static copies entered straight from a block whose multiply or divide
    // they read (label SM_): block, batch empty, kind, since.
    using MuldivEntry = std::tuple<uint32_t, bool, int, uint32_t>;
    std::set<MuldivEntry> md_wanted_, md_written_;
    // Static copies entered straight from a static copy that ends in a
    // timing state other than the usual one (label ST_): the block, batch
    // empty and the state; asked for (the queue's indices), and written.
    struct Followed {
        uint32_t block;
        bool empty;
        StaticTiming state;
    };
    std::vector<Followed> followed_;
    std::map<std::tuple<uint32_t, bool, std::string>, size_t> followed_index_;
    size_t followed_done_ = 0;
    // Whether the copy being written is one of them.
    bool in_followed_ = false;
    // The return addresses of this routine's direct calls to itself, and
    // the known timing states its static copies leave in (other than the
    // usual one), each once: the return's RT_ block tests for them.
    std::set<uint32_t> self_returns_;
    std::vector<StaticTiming> leave_states_;
    std::map<std::string, size_t> leave_index_;
    // Whether the routine, as its variant, calls itself: its leaves in one
    // of those states then answer which (see PSX_DIRECT_HELD_STATE).
    bool calls_itself_ = false;
    // Blocks that the block before them runs on into, with its cycles still
    // batched.
    std::set<uint32_t> fall_targets_;
    // The loops whose iterations run in loop copies (LP_), the copies asked
    // for and written (block, cycles, exits and instructions owed), and per
    // head the most cycles and exits an iteration owes at one of its exits.
    std::vector<LoopPlan> loops_;
    // The entry's timing state: empty for the usual one, else the bytes
    // the runtime holds (StaticTiming::known_bytes), numbered in
    // loop_states_ for the labels.
    using LoopEntry = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, std::string>;
    std::set<LoopEntry> loop_wanted_, loop_written_;
    std::map<std::string, size_t> loop_states_;
    std::map<uint32_t, LoopBounds> loop_most_;
    // In a loop copy: its loop and the exits and instructions it owes; null
    // once they are settled (the copy then goes on as a usual one).
    const LoopPlan* lp_ = nullptr;
    uint32_t lp_exits_ = 0, lp_instrs_ = 0;
    // The regions whose paths run in region copies (RG_, see emit_regions.h),
    // the copies asked for and written (head, block, cycles, exits and
    // instructions owed, entry state, division), the entry states, and per
    // head the most cycles and exits a way out owes.
    std::vector<RegionPlan> regions_;
    using RegionEntry =
        std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, size_t, uint32_t>;
    std::set<RegionEntry> region_wanted_, region_written_;
    std::vector<StaticTiming> region_states_;
    std::map<std::string, size_t> region_state_index_;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> region_most_;
    // In a region copy: its region, its block and the exits and
    // instructions it owes; null once they are settled.
    const RegionPlan* rg_ = nullptr;
    uint32_t rg_block_ = 0, rg_exits_ = 0, rg_instrs_ = 0;
    // In a region copy: 1 more than the cycles from the head's clock to the
    // ready stamp of a division the region made, or 0 (none, or unknown).
    uint32_t rg_md_ = 0;
    // Set while a way out of a region copy is written whose exit the
    // region's entry test has let through: its gate is known to pass.
    bool gate_passed_ = false;
    // Static copies that the copy of the block before them runs on into with
    // its cycles still owed, not charged into the batch (label SC_): block,
    // batch empty, cycles owed.
    using CarryEntry = std::tuple<uint32_t, bool, uint32_t>;
    std::set<CarryEntry> carry_wanted_, carry_written_;
    // In the static copy: whether its stores keep the timing open (the usual
    // copies), or put it into the runtime's state before each store (the
    // copy a store through the callback goes on in, entered after a store
    // at its label SS_ and the store's address). Whether the copy written
    // last had a store.
    bool open_stores_ = true;
    bool had_store_ = false;
    // In an open copy: its quiet stores leave the store count and the last
    // store's pc to it, which puts them in place wherever the runtime may
    // look (see put_store_books); how many are not counted yet, whether the
    // pc is owed and which one, and what the stores found
    // (PSX_RT_KNOWN_ bits) while only code that calls nothing ran since.
    uint32_t stores_owed_ = 0;
    bool store_pc_owed_ = false;
    uint32_t store_pc_ = 0;
    uint32_t store_known_ = 0;

    // The general registers the static copies name, as bits: each lives in
    // a C local there. A write goes to the local alone; the locals owed to
    // ctx->gpr are written back wherever anything else may look at the
    // registers (the exact copy, the runtime, a callee, the routine's
    // exits). The locals are loaded wherever a static copy is entered from
    // anything else, and after a call that may have written the registers.
    mutable uint32_t locals_ = 0;
    // The registers the routine writes (none when its static copies call
    // out): only those are worth a local, the others are read where they are.
    uint32_t written_ = 0;

    // What a static copy owes ctx->gpr, followed through its code in
    // stretches: each starts at a label of a static copy (owing what the
    // copies chained into it owe there, found once the routine is written)
    // or where the locals are in place (loaded or written back, owing
    // nothing), and adds the registers written since.
    struct Stretch {
        uint32_t owed_in = 0;
    };
    struct Chained {
        size_t from;
        uint32_t written;
        std::string label;
    };
    struct WriteBack {
        size_t stretch;
        uint32_t written;
    };
    std::vector<Stretch> stretches_;
    std::map<std::string, size_t> label_stretch_;
    std::vector<Chained> chained_;
    std::vector<WriteBack> write_backs_;
    size_t stretch_ = 0;
    uint32_t stretch_written_ = 0;

    bool in_locals() const { return st_ != nullptr; }

    // A stretch from a static copy's label, or (empty) one with the locals
    // in place.
    void begin_stretch(const std::string& label = std::string()) {
        stretch_ = stretches_.size();
        stretches_.push_back({});
        stretch_written_ = 0;
        if (!label.empty()) label_stretch_[label] = stretch_;
    }

    // Instructions whose static copy calls the runtime on its usual path.
    bool static_calls_out(const Insn& in) const {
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

    std::string reg(uint32_t r) const {
        if (r == 0 || !in_locals() || (written_ >> r & 1u) == 0) return gpr_ref(r);
        locals_ |= 1u << r;
        return fmt("gpr%u", r);
    }

    // Writes register r (not r0): in a static copy its local, which is then
    // owed to ctx->gpr unless `through` writes that too.
    void put(uint32_t r, const std::string& value, int indent = 1, bool through = false) {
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

    void load_locals(int indent) {
        line(kLoadLocals, indent);
        if (in_locals()) begin_stretch();
    }

    // In a static copy: the owed locals into ctx->gpr. `goes_on`: the copy
    // goes on after it with nothing owed (a call with the registers in
    // place), else it leaves there.
    void write_back(int indent, bool goes_on = false) {
        if (!in_locals()) return;
        line(fmt("%s%zu@", kWriteBack, write_backs_.size()), indent);
        write_backs_.push_back({stretch_, stretch_written_});
        if (goes_on) begin_stretch();
    }

    // A goto from a static copy into another's label.
    void chained_to(const std::string& label) {
        chained_.push_back({stretch_, stretch_written_, label});
    }

    // Where a branch of a static copy rejoins its straight path.
    std::pair<size_t, uint32_t> stretch_state() const { return {stretch_, stretch_written_}; }
    void set_stretch_state(const std::pair<size_t, uint32_t>& s) {
        stretch_ = s.first;
        stretch_written_ = s.second;
    }

    // The locals' declarations at the body's start, their loads and their
    // write-backs: each label of a static copy owes what any copy chained
    // into it owes there.
    void put_locals(size_t at) {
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
        if (loads.empty()) loads = ";";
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
    void put_usual_calls() {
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

    void line(const std::string& s, int indent = 1) {
        out_.append(size_t(indent + extra_) * 4, ' ');
        out_ += s;
        out_ += '\n';
    }

    void write_entry(bool alias) {
        if (direct_ != nullptr) {
            // The loop's token, for this routine alone (see game_dispatch.h);
            // the variant is handed it.
            if (!own_variant_) line("const uint64_t token = g_psx_direct_token;");
            line("const uint64_t direct = token & ~PSX_DIRECT_USUAL;");
            line("const int quick_direct = psx_game_direct_token_quick(direct);");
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
    void write_usual_entry(uint32_t entry) {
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

    void write_entry_hook(const std::string& entry) {
        bool any = false;
        for (uint32_t e : r_.entries) any |= opt_.mod_entry_funcs.count(phys(e)) != 0;
        if (!any) return;
        line(fmt(
            "if (g_psx_mod_function_entry_hooks != 0 && psx_mod_function_entry(ctx, %s)) goto out;",
            entry.c_str()));
    }

    bool uncached(uint32_t a) const { return a >= 0xA0000000u && a < 0xC0000000u; }

    // Instructions from `start` to the end of its block: through the delay
    // slot of the first control transfer, or up to the next block start.
    uint32_t block_length(uint32_t start) const {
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

    void write_block(uint32_t start) {
        out_ += fmt("L_%08X:;\n", start);
        const uint32_t length = block_length(start);
        const bool timed = !uncached(start) && !opt_.library;
        const std::string offer =
            fmt("psx_slice_block_impl(ctx, 0x%08Xu, %uu, 0) != 0", start, length);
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
    uint32_t falls_into(uint32_t start) const {
        for (uint32_t p = start;; p += 4) {
            if (p != start && r_.has_label(p)) return p;
            if (!r_.code.count(p)) return 0;
            const Insn in = decode(p, image_.word(p));
            if (in.op == Op::Invalid || in.flow() != Flow::None) return 0;
        }
    }

    // The block with the exact per-instruction timing, labelled at every
    // instruction so the static copy can hand over anywhere.
    void write_exact_body(uint32_t start) {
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

    // ---- the static-timing copy of a block ----------------------------------
    // It runs while the block was entered in the usual timing state, follows
    // that state at translation time, and hands over to the exact copy (after
    // putting the state it reached into the runtime's) wherever the state
    // stops being known or an instruction needs the runtime.

    // The register-to-register and immediate ALU operations: no memory, no
    // coprocessor, no multiplier.
    static bool alu_op(Op op) { return op_info(op).cls == OpClass::Alu; }

    // The instructions the copy writes in line.
    static bool plain_op(Op op) { return op_info(op).emit & kEmitStatic; }

    static bool fast_load_op(Op op) { return op == Op::LW || op == Op::LH || op == Op::LHU; }
    static bool merge_load_op(Op op) { return op == Op::LWL || op == Op::LWR; }

    // Whether the load's base likely holds an I/O page address: the last
    // write to it before the load, by address (a guess: it only picks the
    // path the static copy makes cheap), is a LUI, perhaps with an ADDIU
    // onto it, that puts the load in the I/O page.
    bool io_base_likely(const Insn& in) const {
        if (in.rs == 0) return false;
        uint32_t added = 0;
        // The base of a routine's port polls is often set ahead of their
        // loops, some dozens of instructions back.
        for (uint32_t p = in.addr - 4, n = 0; n < 64 && r_.code.count(p); p -= 4, n++) {
            const Insn w = decode(p, image_.word(p));
            const Flow f = w.flow();
            if (f == Flow::Call || f == Flow::CallReg || f == Flow::BranchCall) return false;
            if (w.dest() != in.rs) continue;
            if (w.op == Op::ADDIU && w.rs == in.rs) {
                added += uint32_t(w.simm);
                continue;
            }
            if (w.op != Op::LUI) return false;
            const uint32_t a = ((w.uimm << 16) + added + uint32_t(in.simm)) & 0x1FFFFFFFu;
            return a - 0x1F801000u < 0x2000u;
        }
        return false;
    }

    // Loads the static copy makes through the runtime's timed load, whose
    // wait the runtime looks up: byte loads (their RAM reads too), and word
    // and half-word loads from a likely I/O address; the other loads take
    // the fast RAM path.
    bool static_timed_load(const Insn& in) const {
        return in.op == Op::LB || in.op == Op::LBU || (fast_load_op(in.op) && io_base_likely(in));
    }

    // Whether the static copy can take the instruction (tried on a copy of
    // the timing state, so nothing is written when it cannot). `guards`:
    // the facts it needs tested first, when it may have them.
    bool static_fits(const Insn& in, std::vector<StaticTiming::Guard>* guards = nullptr) const {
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

    // The widescreen decisions at a site read only the registers and the
    // plain outcome, so the static copy takes a result or a branch site as
    // the exact copy writes it; its own loads and half-word stores do not
    // ask a site.
    static bool static_ws_site(const Insn& in) { return !fast_load_op(in.op) && in.op != Op::SH; }

    // static_fits, the facts it needs tested at run time before the
    // instruction: should one not hold, the exact copy takes over there.
    bool static_fits_guarded(const Insn& in, const std::string& exact) {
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

    void hand_over(const std::string& label) {
        sync(1);
        write_back(1);
        line("goto " + label + ";");
    }

    // A fetch at a cache-line start: a miss hands over (the exact copy makes it).
    void static_fetch(uint32_t p, uint32_t start, const std::string& exact) {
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
    void write_static_block(uint32_t start, bool empty, bool open_stores = true,
                            const Muldiv* md = nullptr, uint32_t carry = 0,
                            const StaticTiming* entry = nullptr,
                            const std::string& entry_label = std::string()) {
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
                write_static_simple(in, exact,
                                    fmt(r_.has_label(p + 4) ? "L_%08X" : "X_%08X", p + 4));
                continue;
            }
            write_static_transfer(in);
            break;
        }
        st_ = nullptr;
        in_followed_ = false;
        md_ = Muldiv{};
    }

    std::string followed_label(size_t i) const {
        const Followed& f = followed_[i];
        return fmt("ST_%08X_%s%zu", f.block, f.empty ? "" : "B", i);
    }

    // The ST_ copy of `next` to go on into from the state reached, asked
    // for, or empty.
    std::string followed_entry(uint32_t next) {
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

    static std::string carry_label(uint32_t start, bool empty, uint32_t carry) {
        return fmt("SC_%08X_%s%u", start, empty ? "" : "B", carry);
    }

    // The static copy running on into the block at `next` without a branch.
    // In the usual timing state the cycles it owes ride on into the next
    // block's copy, which charges them with its own (the sum is what any
    // later look at the clock sees), instead of going through the batch at
    // the block boundary.
    void fall_on(uint32_t next) {
        if (lp_ != nullptr && loop_fall_on(next)) return;
        if (rg_ != nullptr && region_fall_on(next)) return;
        const uint32_t carry = st_->charge();
        const bool md_known = md_.kind != Muldiv::kNone && reads_muldiv_first(next);
        if (carry == 0 || carry > 64 || opt_.leader_calls || uncached(next) ||
            !st_->usual_entry() || md_known) {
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

    // ---- loop copies (see emit_loops.h) -------------------------------------
    // They are the static copies of the loop's blocks, entered in the usual
    // timing state with nothing batched, owing the cycles of the iteration
    // so far as their charge and its exits and instructions apart; any way
    // out of them but an edge inside the loop first puts what is owed where
    // the runtime looks.

    // What a loop body may hold: instructions in line with no call on their
    // straight path, and its transfers.
    bool loop_fits(const Insn& in) const {
        if (ws_site(in) || opt_.mod_instruction_sites.count(phys(in.addr)) || miscompiled(in))
            return false;
        if (in.flow() != Flow::None || alu_op(in.op)) return true;
        if (fast_load_op(in.op)) return !static_timed_load(in);
        return in.op == Op::SW || in.op == Op::SH || in.op == Op::SB;
    }

    const LoopPlan* loop_at(uint32_t head) const {
        for (const LoopPlan& l : loops_)
            if (l.head == head) return &l;
        return nullptr;
    }

    std::string loop_entry_label(const LoopEntry& e) {
        const auto& [block, cycles, exits, instrs, state] = e;
        std::string label = loop_label(block, cycles, exits, instrs);
        if (state.empty()) return label;
        const auto it = loop_states_.emplace(state, loop_states_.size()).first;
        return label + fmt("_K%zu", it->second);
    }

    // The state the runtime holds once the copy's is put in place, when
    // every field of it is known; else empty.
    std::string loop_state() const {
        StaticTiming t = *st_;
        t.drop_charge();
        (void)t.sync("");
        uint8_t bytes[40];
        if (!t.known_bytes(bytes)) return "";
        return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }

    void write_loop_block(const LoopEntry& e) {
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

    std::string pad(int indent) const { return std::string(size_t(indent + extra_) * 4, ' '); }

    // Puts what the loop copy owes in place; it goes on as a usual copy.
    void loop_settle_now(int indent) {
        region_settle_now(indent);
        if (lp_ == nullptr) return;
        out_ += loop_settle_spent(pad(indent), lp_exits_, lp_instrs_);
        lp_ = nullptr;
    }

    void loop_note(uint32_t cycles, uint32_t exits) { loop_most_[lp_->head].note(cycles, exits); }

    // The loop copy of `next` (not the head) to go on into, asked for, or
    // empty.
    // (The head only in a known state, from an edge back.)
    std::string loop_entry(uint32_t next, uint32_t cycles, uint32_t exits, uint32_t instrs,
                           const std::string& state) {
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
    bool loop_fall_on(uint32_t next) {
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
    bool loop_exits(const Insn& in, const std::string& after) {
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

    void loop_edge(uint32_t next, uint32_t cycles, const std::string& after, int indent) {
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

    // ---- region copies (see emit_regions.h) -----------------------------------
    // They are static copies of a region's blocks entered in the usual state
    // with nothing batched, owing the path's cycles so far as their charge,
    // its exits and instructions apart, and the timing state the block
    // before left at translation time only. An edge inside goes on into the
    // next block's copy on its cache test; a miss takes the exact exit with
    // what is owed put in place. A way out adds what the path owes to the
    // clock and the countdown, its own exit counted in, and leaves as the
    // usual copies do past their gate.

    void plan_regions() {
        if (direct_ == nullptr) return;
        std::vector<uint32_t> heads;
        if (r_.entries.size() == 1) heads.push_back(r_.entries[0]);
        for (uint32_t p : r_.code) {
            const Flow f = decode(p, image_.word(p)).flow();
            if ((f == Flow::Call || f == Flow::CallReg) && r_.has_label(p + 8))
                heads.push_back(p + 8);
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
    bool region_fits(const Insn& in) const {
        if (loop_fits(in)) return true;
        const bool md = in.op == Op::DIV || in.op == Op::DIVU || in.op == Op::MFHI ||
                        in.op == Op::MFLO;
        return md && !ws_site(in) && !opt_.mod_instruction_sites.count(phys(in.addr)) &&
               !miscompiled(in);
    }

    const RegionPlan* region_at(uint32_t head) const {
        for (const RegionPlan& g : regions_)
            if (g.head == head) return &g;
        return nullptr;
    }

    // Where the head's usual copy is about to be entered with nothing
    // batched: the region's copy instead when its entry test passes
    // (`cached`: the head's cache test is made here too).
    void region_enter(uint32_t head, int indent, bool cached = false) {
        if (region_at(head) == nullptr || rg_ != nullptr || lp_ != nullptr) return;
        const RegionEntry e{head, head, 0u, 0u, 0u, size_t(0), 0u};
        if (!region_written_.count(e)) region_wanted_.insert(e);
        const std::string label = region_label(head, head, 0, 0, 0, 0, 0);
        if (cached)
            line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu && %s) goto %s;", (head >> 2) & 1023u,
                     head, region_entry_test(head).c_str(), label.c_str()),
                 indent);
        else
            line(fmt("if (PSX_RT_LIKELY(%s)) goto %s;", region_entry_test(head).c_str(),
                     label.c_str()),
                 indent);
        chained_to(label);
    }

    void write_region_block(const RegionEntry& e) {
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

    void region_settle_now(int indent) {
        if (rg_ == nullptr) return;
        out_ += loop_settle(pad(indent), rg_exits_, rg_instrs_);
        rg_ = nullptr;
    }

    // The region copy of `next` to go on into from the state reached (its
    // charge dropped), asked for, or empty.
    std::string region_entry(uint32_t next, uint32_t cycles, uint32_t exits, uint32_t instrs) {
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

    uint32_t counted(uint32_t block) const {
        return opt_.count_instructions ? block_length(block) : 0u;
    }

    // Leaves the region where the next block's cache test missed or a jump
    // table's target is none of its cases: what the path owes goes in place
    // and the exact copy goes on at `label`.
    void region_fall_out(uint32_t cycles, const std::string& label, int indent) {
        st_->owe(cycles);
        sync_copy(indent);
        st_->drop_charge();
        line("goto " + label + ";", indent);
    }

    // The region copy's run on into the next block.
    bool region_fall_on(uint32_t next) {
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
    void region_way_out(uint32_t cycles, int indent) {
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
    void region_note(uint32_t cycles, uint32_t exits) {
        auto& m = region_most_[rg_->head];
        m.first = std::max(m.first, cycles);
        m.second = std::max(m.second, exits);
    }

    // What the region copy takes of the multiplier: a division, and a read
    // of HI or LO after one the region made, whose wait is known here (the
    // runtime's wait would use up a credit the slot may hold: not that).
    bool region_muldiv(const Insn& in) {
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
    void region_edge(uint32_t next, uint32_t cycles, const std::string& after, int indent) {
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
    bool region_exits(const Insn& in, const std::string& after) {
        const Flow f = in.flow();
        if (!batch_empty_ || clock_ahead_) {
            region_settle_now(1);
            return false;
        }
        const uint32_t cycles = st_->charge();
        st_->drop_charge();
        put_store_books(1);
        auto table = r_.jump_tables.find(in.addr);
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
        if (f == Flow::JumpReg && table != r_.jump_tables.end()) {
            line("switch (target) {");
            std::set<uint32_t> seen;
            for (uint32_t t : table->second) {
                if (!r_.has_label(t) || !seen.insert(t).second) continue;
                line(fmt("case 0x%08Xu: {", t));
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

    static std::string md_label(uint32_t start, bool empty, const Muldiv& md) {
        return fmt("SM_%08X_%s%d_%u", start, empty ? "" : "B", int(md.kind), md.since);
    }

    // Instructions between a multiply/divide and its read that leave the
    // clock to the copy's own charges and the ready stamp alone (a store's
    // slow path, a cache miss or a trap leaves the copy).
    bool keeps_muldiv(const Insn& in) const {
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
    bool reads_muldiv_first(uint32_t start) const {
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
    std::string md_entry(uint32_t next) {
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

    void write_static_simple(const Insn& in, const std::string& exact, const std::string& next) {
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
                line(fmt("if (PSX_RT_UNLIKELY(!%s && !psx_rt_static_regime())) goto %s;",
                         call.c_str(), next.c_str()),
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

    // A store of the open copy. A quiet RAM store reads no timing, so the
    // copy's timing stays open across it, and the copy keeps its count and
    // pc. Any other store reaches devices through the callback with the
    // timing, the count and the pc in the runtime's state, and the copy that
    // holds it so goes on after it.
    void write_open_store(const Insn& in, uint32_t width, const std::string& value,
                          const std::string& next) {
        line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_store(ctx, addr, %uu, %s, 0x%08Xu, %uu))) {",
                 width, value.c_str(), width == 4 ? in.addr : 0u, store_known_),
             2);
        if (width != 1 && in.rs != 0) unaligned_trap(in, width - 1, 3, true);
        const bool pc_owed = store_pc_owed_;
        store_pc_owed_ = false;  // this store's pc replaces it
        sync_copy(3);
        store_pc_owed_ = pc_owed;
        line(fmt("g_debug_last_store_pc = 0x%08Xu;", in.addr), 3);
        line(fmt("ctx->write%u(addr, %s);", width * 8, value.c_str()), 3);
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
    bool keeps_store_books(const Insn& in) const {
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
    std::string store_books(int indent) const {
        const std::string in(size_t(indent + extra_) * 4, ' ');
        std::string s;
        if (stores_owed_ != 0) s += in + fmt("g_guest_store_count += %uu;\n", stores_owed_);
        if (store_pc_owed_) s += in + fmt("g_debug_last_store_pc = 0x%08Xu;\n", store_pc_);
        return s;
    }
    void put_store_books(int indent) {
        out_ += store_books(indent);
        stores_owed_ = 0;
        store_pc_owed_ = false;
    }
    // Before an instruction that may call out: the books in place, and what
    // the stores found no longer known.
    void end_store_run(int indent) {
        put_store_books(indent);
        store_known_ = 0;
    }

    // LWL and LWR as the fast word load of the aligned word makes them: a
    // word outside RAM, or any load while the runtime watches loads, hands
    // over untouched.
    void write_static_merge_load(const Insn& in, const std::string& exact) {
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

    // The GTE's wait before MTC2 and CTC2, charged here with what the copy
    // owes when no device falls due by its end; else the runtime's stall,
    // the move, and the exact copy from the next instruction on.
    void write_static_gte_write(const Insn& in, const std::string& next) {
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
    void write_static_gte_read(const Insn& in, const std::string& next) {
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
    void static_gte_charged() {
        if (st_->charge() != 0) batch_empty_ = false;
        st_->drop_charge();
    }

    // A GTE command through the runtime, which flushes the batch and may
    // service the devices at the command's end: the copy's timing goes into
    // the runtime's state first, and should the charging regime have
    // changed the exact copy takes over after the command.
    void write_static_gte_command(const Insn& in, const std::string& next) {
        step(in);
        sync(1);
        write_back(1, true);
        line(fmt("gte_execute(ctx, 0x%08Xu);", in.word & 0x01FFFFFFu));
        line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_regime())) goto %s;", next.c_str()));
        load_locals(1);
        batch_empty_ = true;
    }

    // A load through the runtime's static load: the step and the hand-over
    // are made here, the wait, its charge (with what the copy owes) and the
    // read there. A scratchpad read, which has no wait, hands over to the
    // exact copy untouched; a device serviced by the charge may change how
    // cycles are charged, and then the exact copy takes over after the load.
    void write_static_timed_load(const Insn& in, const std::string& exact,
                                 const std::string& next) {
        line("{");
        address(in, in.op == Op::LW ? 3 : (in.op == Op::LH || in.op == Op::LHU) ? 1 : 0);
        line("if (PSX_RT_UNLIKELY(psx_rt_in_scratchpad(addr))) {", 2);
        sync_copy(3);
        line("goto " + exact + ";", 3);
        line("}", 2);
        st_->timed_load(in.rt, in.reg_mask());
        const uint32_t owed = st_->charge();
        st_->drop_charge();
        sync(2);
        write_back(2, true);
        const char* fn = in.op == Op::LW                         ? "psx_cyc_static_load_word"
                         : (in.op == Op::LH || in.op == Op::LHU) ? "psx_cyc_static_load_half"
                                                                 : "psx_cyc_static_load_byte";
        const std::string call = fmt("%s(ctx, addr, %uu, %uu)", fn, in.rt, owed);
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
        line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_static_regime_after_load())) goto %s;", next.c_str()),
             2);
        line("}");
    }

    void write_static_transfer(const Insn& in) {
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
    void static_exits(const Insn& in, const std::string& after) {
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
        auto table = r_.jump_tables.find(in.addr);
        if (f == Flow::CallReg && direct_ != nullptr) {
            static_direct_leave(in, "target");
            return;
        }
        if (f != Flow::JumpReg || table == r_.jump_tables.end()) {
            static_leave("target", 1);
            return;
        }
        static_exit_gate("target", fmt("XS_%08X", in.addr), 1);
        line("switch (target) {");
        std::set<uint32_t> seen;
        for (uint32_t t : table->second) {
            if (!r_.has_label(t) || !seen.insert(t).second) continue;
            line(fmt("case 0x%08Xu:", t));
            chain(t, 2);
        }
        line("default: break;");
        line("}");
        write_back(1);
        line("ctx->pc = target;");
        line("goto out;");
    }

    void static_direct_leave(const Insn& in, const std::string& next) {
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
    void write_usual_direct_block(const Insn& in) {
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
        write_direct_callee(
            in.target, "direct - PSX_DIRECT_LEVEL + (entered == 2 ? PSX_DIRECT_USUAL : 0u)", 2);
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
    // the entry, the callee's entry and its held return counted without a
    // look at the last check (see psx_game_direct_moved_entry), and the
    // callee's own call, so that what the road knows holds after it. Any
    // other answer joins the block after its call. No defer level is asked
    // for: a static copy runs only with one above 0 (each way into one
    // tests for it or is handed a level that was), and the callee's usual
    // entry takes this one.
    void write_quick_road(const Insn& in) {
        const uint32_t ret = in.addr + 8;
        line(fmt("if (PSX_RT_LIKELY(quick_direct && (uint32_t)direct != 0x%08Xu && "
                 "psx_game_direct_moved_entry(ctx, %uu))) {",
                 in.target, direct_->at(in.target)));
        write_direct_callee(in.target, "direct - PSX_DIRECT_LEVEL + PSX_DIRECT_USUAL", 2);
        line(fmt("if (PSX_RT_LIKELY(left == (PSX_DIRECT_HELD | 0x%08Xu) && "
                 "(uint32_t)direct != 0x%08Xu && psx_game_direct_moved_entry(ctx, %uu))) {",
                 ret, ret, direct_->at(ret)),
             2);
        if (!uncached(ret)) {
            line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu) {", (ret >> 2) & 1023u, ret), 3);
            if (opt_.count_instructions)
                line(fmt("g_psx_translated_instructions += %uu;", block_length(ret)), 4);
            load_locals(4);
            line(fmt("goto S_%08X;", ret), 4);
            line("}", 3);
        }
        line(fmt("goto L_%08X;", ret), 3);
        line("}", 2);
        line(fmt("goto DR_%08X;", in.addr), 2);
        line("}");
    }

    void static_leave(const std::string& next, int indent) {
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

    // The loose gate of a static copy's block exit; at a way out of a
    // region copy it is known to pass (the region's entry test counted its
    // exit in).
    std::string gate() const { return gate_passed_ ? "1" : "psx_exit_gate_pass_loose(ctx)"; }
    void exit_check(const std::string& next, int indent) {
        if (!gate_passed_) line(fmt("psx_exit_check(ctx, %s);", next.c_str()), indent);
    }

    void static_exit(uint32_t next, int indent) {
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
        line(fmt("if (!psx_rt_static_exit_check(ctx, 0x%08Xu)) goto L_%08X;", next, next),
             indent + 1);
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
    void static_exit_gate(const std::string& next, const std::string& full, int indent) {
        line(fmt("if (PSX_RT_UNLIKELY(!%s)) {", gate().c_str()), indent);
        const auto straight = stretch_state();
        write_back(indent + 1);
        line(fmt("if (!psx_rt_static_exit_check(ctx, %s)) goto %s;", next.c_str(), full.c_str()),
             indent + 1);
        line("}", indent);
        // The routes' way on owes nothing; the straight one owes as before.
        set_stretch_state(straight);
    }

    // From the static copy into the block at `next`, its start-of-block
    // work done here. The charging regime and the load-delay switch are as
    // they were at this block's entry (a store that changed the regime left
    // for the exact copy), so a usual end state needs only the cache test;
    // the precise slicer, off wherever a static copy runs, is not offered
    // the block. `known_ok`: nothing since the copy's last charge moved the
    // clock, so a multiply/divide it made stays known in the next block.
    void chain(uint32_t next, int indent, bool known_ok = false) {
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
                line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu) goto %s;", (next >> 2) & 1023u, next,
                         md.c_str()),
                     indent);
                chained_to(md);
                write_back(indent);
                line(fmt("goto X_%08X;", next), indent);
                return;
            }
            if (!batch_empty_ && !open_batch_written_.count(next)) open_batch_wanted_.insert(next);
            if (const LoopPlan* l = loop_at(next); l != nullptr && batch_empty_ && lp_ == nullptr) {
                const std::string lp = loop_label(next, 0, 0, 0);
                line(fmt("if (%s) goto %s;", loop_entry_test(*l).c_str(), lp.c_str()),
                     indent);
                chained_to(lp);
            }
            if (batch_empty_) region_enter(next, indent, true);
            const std::string label = fmt("%s_%08X", batch_empty_ ? "S" : "SB", next);
            line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu) goto %s;", (next >> 2) & 1023u, next,
                     label.c_str()),
                 indent);
            chained_to(label);
            write_back(indent);
            line(fmt("goto X_%08X;", next), indent);
        } else if (const std::string label = followed_entry(next); !label.empty()) {
            // The state is known here, so the copy of `next` that starts
            // from it follows it on.
            line(fmt("if (g_psx_icache_tv[%uu] == 0x%08Xu) goto %s;", (next >> 2) & 1023u, next,
                     label.c_str()),
                 indent);
            chained_to(label);
            write_back(indent);
            line(fmt("goto X_%08X;", next), indent);
        } else {
            write_back(indent);
            line(fmt("goto E_%08X;", next), indent);
        }
    }

    void write_fetch(uint32_t p, uint32_t start) {
        if (p != start && ((p & 15) == 0 || uncached(p)))
            line(fmt("psx_rt_icache_fetch(ctx, 0x%08Xu);", p));
    }

    bool ws_site(const Insn& in) const { return opt_.ws_sites.count(phys(in.addr)) != 0; }

    static bool ws_result_op(Op op) { return op_info(op).emit & kEmitWsResult; }

    static bool ws_branch_op(Op op) { return op_info(op).emit & kEmitWsBranch; }

    // A value the instruction writes, through the widescreen decision at a
    // site (the arguments are evaluated before the register is written).
    std::string ws_value(const Insn& in, const std::string& value) const {
        if (!ws_site(in) || !ws_result_op(in.op)) return value;
        return fmt("psx_ws_site_result(0x%08Xu, 0x%08Xu, ctx->gpr, %s)", in.addr, in.word,
                   value.c_str());
    }

    std::string ws_condition(const Insn& in) const {
        const std::string c = condition(in);
        if (!ws_site(in) || !ws_branch_op(in.op)) return c;
        return fmt("psx_ws_site_branch(0x%08Xu, 0x%08Xu, ctx->gpr, %s)", in.addr, in.word,
                   c.c_str());
    }

    void write_mod_hook(const Insn& in) {
        if (opt_.mod_instruction_sites.count(phys(in.addr)))
            line(fmt(
                "if (g_psx_mod_instruction_hooks != 0) psx_mod_instruction(ctx, 0x%08Xu, 0x%08Xu);",
                in.addr, in.word));
    }

    // Linear flow left the routine's code: into the next guest function, or
    // somewhere the dispatcher must decide.
    void write_leave_linear(uint32_t next) {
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
    void write_exit(uint32_t next, int indent) {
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
    void write_leave(const std::string& next, int indent) {
        line("psx_cyc_batch_flush();", indent);
        line(fmt("psx_exit_check(ctx, %s);", next.c_str()), indent);
        line(fmt("ctx->pc = %s;", next.c_str()), indent);
        line("goto out;", indent);
    }

    void write_delay_slot(const Insn& branch) {
        const uint32_t p = branch.addr + 4;
        const Insn ds = decode(p, image_.word(p));
        out_ += fmt("XD_%08X:;\n", branch.addr);
        write_fetch(p, 0);
        if (ds.op == Op::Invalid) {
            line(fmt("ctx->pc = 0x%08Xu;", p));
            line("goto out;");
            return;
        }
        if (ds.op == Op::RFE) {  // the usual exception return: `jr k0; rfe`
            write_mod_hook(ds);
            write_rfe();
            return;
        }
        if (ds.op == Op::BREAK) {
            write_mod_hook(ds);
            write_break(ds);
            return;
        }
        if (ds.flow() != Flow::None) {
            // A jump in a delay slot takes no effect here; it still costs
            // its cycle.
            write_mod_hook(ds);
            line(fmt("psx_cyc_step(ctx, 0x%08Xu);", ds.reg_mask()));
            return;
        }
        write_simple(ds);
    }

    std::string condition(const Insn& in) const {
        const std::string s = reg(in.rs), t = reg(in.rt);
        switch (in.op) {
            case Op::BEQ:
                return s + " == " + t;
            case Op::BNE:
                return s + " != " + t;
            case Op::BLEZ:
                return "(int32_t)" + s + " <= 0";
            case Op::BGTZ:
                return "(int32_t)" + s + " > 0";
            case Op::BLTZ:
            case Op::BLTZAL:
                return "(int32_t)" + s + " < 0";
            case Op::BGEZ:
            case Op::BGEZAL:
                return "(int32_t)" + s + " >= 0";
            default:
                return "0";
        }
    }

    void write_transfer(const Insn& in) {
        write_mod_hook(in);
        const uint32_t ret = in.addr + 8;
        switch (in.flow()) {
            case Flow::Branch:
            case Flow::BranchCall:
                line("{");
                line(fmt("taken = %s;", ws_condition(in).c_str()), 2);
                line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()), 2);
                if (in.flow() == Flow::BranchCall) line(fmt("ctx->gpr[31] = 0x%08Xu;", ret), 2);
                write_delay_slot_indented(in);
                write_after_slot(in);
                write_branch_exits(in, ret);
                line("}");
                return;
            case Flow::Jump:
                line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()));
                write_delay_slot(in);
                write_after_slot(in);
                if (direct_jump(in)) {
                    write_direct_leave(fmt("0x%08Xu", in.target), 1);
                    write_direct_block(in);
                    return;
                }
                write_exit(in.target, 1);
                return;
            case Flow::Call:
                line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()));
                line(fmt("ctx->gpr[31] = 0x%08Xu;", ret));
                write_delay_slot(in);
                write_after_slot(in);
                if (!direct_callee(in.target)) {
                    write_leave(fmt("0x%08Xu", in.target), 1);
                    return;
                }
                write_direct_leave(fmt("0x%08Xu", in.target), 1);
                write_direct_block(in);
                return;
            case Flow::JumpReg:
            case Flow::CallReg: {
                line("{");
                line(fmt("target = %s;", reg(in.rs).c_str()), 2);
                line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()), 2);
                if (in.flow() == Flow::CallReg && in.rd != 0)
                    line(fmt("ctx->gpr[%u] = 0x%08Xu;", in.rd, ret), 2);
                write_delay_slot_indented(in);
                write_after_slot(in);
                write_register_exits(in);
                line("}");
                return;
            }
            case Flow::Rfe:
                write_rfe();
                write_exit(in.addr + 4, 1);
                return;
            case Flow::Stop:
                write_break(in);
                return;
            case Flow::None:
                return;
        }
    }

    // ---- direct calls --------------------------------------------------------
    // A call leaves the routine with ctx->pc at the callee; the loop would
    // then run the callee and, once it leaves at the return address, this
    // routine again from there. With the loop's token, both are made here
    // when that is all the loop would do (see game_dispatch.h).

    // Whether a call to `target` may be made directly: an entry of a
    // routine with its own record, not one of the BIOS call vectors.
    bool direct_callee(uint32_t target) const {
        if (direct_ == nullptr || !direct_->count(target) || !prog_.entry_owner.count(target))
            return false;
        const uint32_t p = phys(target);
        return p != 0xA0u && p != 0xB0u && p != 0xC0u;
    }

    // Whether the return address is a resume label of this routine with its
    // own record, so that going on there is what the loop's entry would do.
    bool direct_return(uint32_t ret) const {
        return direct_ != nullptr && direct_->count(ret) && r_.has_label(ret) && !r_.is_entry(ret);
    }

    // A jump to another routine's entry: a tail call, which the loop would
    // follow by running the callee; this routine then leaves with whatever
    // the callee left.
    bool direct_jump(const Insn& in) const {
        return !r_.has_label(in.target) && direct_callee(in.target);
    }

    // The call's exit flush and check, ctx->pc at the callee: as a leave.
    void write_direct_leave(const std::string& next, int indent) {
        line("psx_cyc_batch_flush();", indent);
        line(fmt("psx_exit_check(ctx, %s);", next.c_str()), indent);
        line(fmt("ctx->pc = %s;", next.c_str()), indent);
    }

    // What the loop would do next, made here where it may be: the routine
    // has left (its defer level dropped as at `out`), the callee runs, and
    // a call goes on at its return address. `return` hands the rest to the
    // loop, as leaving would.
    void write_direct_block(const Insn& in) {
        const bool reg = in.flow() == Flow::CallReg;
        out_ += fmt("DC_%08X:;\n", in.addr);
        line("psx_cyc_bb_defer_end();");
        if (reg) {
            line("if (psx_game_direct_call_inline(ctx, target, direct)) {");
            out_ += fmt("%s%08X\n", kRegJoin, in.addr);
            reg_joins_.insert(in.addr);
        } else {
            line(
                fmt("if (direct >= PSX_DIRECT_LEVEL && (uint32_t)direct != 0x%08Xu &&", in.target));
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
    void write_direct_return(const Insn& in) {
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
            line(fmt("if (PSX_RT_LIKELY(ctx->pc == 0x%08Xu && (uint32_t)direct != 0x%08Xu &&", ret,
                     ret),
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
                line(fmt("if (entered == 2 && g_psx_icache_tv[%uu] == 0x%08Xu) {",
                         (ret >> 2) & 1023u, ret),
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
    bool self_return(const Insn& in) const {
        return in.flow() != Flow::CallReg && own_variant_ && in.target == r_.entries[0] &&
               !uncached(in.addr + 8);
    }

    // The RT_ blocks of the returns from calls to this routine itself: where
    // the runtime holds a state one of its static leaves left in, the copy
    // of the block at the return address that starts from that state runs,
    // else the block's usual entry. `drain` writes the copies asked for.
    template <typename Drain>
    void write_self_returns(const Drain& drain) {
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
            line(fmt("if (PSX_RT_LIKELY(g_psx_icache_tv[%uu] == 0x%08Xu)) {", (ret >> 2) & 1023u,
                     ret));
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
    bool variant_callee(uint32_t target) const {
        auto owner = prog_.entry_owner.find(target);
        return direct_ != nullptr && owner != prog_.entry_owner.end() &&
               prog_.routines[owner->second].entries.size() == 1;
    }

    // The direct call itself, the callee handed `token`; its answer in `left`.
    void write_direct_callee(uint32_t target, const std::string& token, int indent) {
        if (variant_callee(target)) {
            line(fmt("left = %s(ctx, %s);", direct_name(opt_, target).c_str(), token.c_str()),
                 indent);
            return;
        }
        line(fmt("g_psx_direct_token = %s;", token.c_str()), indent);
        line(fmt("%s(ctx);", routine_name(opt_, target).c_str()), indent);
    }

    // The usual return from a variant: it left in the usual state at the
    // return address, and its level becomes this routine's again, so the
    // level is not touched; the entry check there only counts.
    void write_held_return(uint32_t ret) {
        line(fmt("if (PSX_RT_LIKELY(left == (PSX_DIRECT_HELD | 0x%08Xu) && "
                 "(uint32_t)direct != 0x%08Xu &&",
                 ret, ret),
             2);
        line(fmt("psx_game_direct_return_quick(ctx, 0x%08Xu, %uu, direct))) {", ret,
                 direct_->at(ret)),
             3);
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
        line("}", 2);
    }

    // This routine leaves, not in the usual state, its level left.
    void write_leave_unusual(int indent) {
        if (own_variant_) {
            line("return 0u;", indent);
            return;
        }
        line("g_psx_direct_left_usual = 0u;", indent);
        line("return;", indent);
    }

    // The variant's leaves, then the public routine: the loop's token from
    // the global, and the variant's answer as any routine gives it.
    void write_variant_tail(const char* attr) {
        out_ += "out:\n    psx_cyc_bb_defer_end();\n    return 0u;\n}\n\n";
        const uint32_t entry = r_.entries[0];
        out_ += fmt("%svoid %s(CPUState* ctx)\n{\n", attr, routine_name(opt_, entry).c_str());
        out_ += "    const uint64_t token = g_psx_direct_token;\n";
        out_ += "    g_psx_direct_token = 0;\n";
        out_ +=
            fmt("    const uint64_t left = %s(ctx, token);\n", direct_name(opt_, entry).c_str());
        out_ += "    if (left != 0) {\n        ctx->pc = (uint32_t)left;\n";
        out_ += "        psx_rt_static_defer_end();\n    }\n";
        out_ += "    g_psx_direct_left_usual = psx_direct_left_usual(left);\n}\n\n";
    }

    // Where the static copy of a block joins the exact one: after the delay
    // slot, both with the same registers and timing state.
    void write_after_slot(const Insn& in) { out_ += fmt("XA_%08X:;\n", in.addr); }

    void write_branch_exits(const Insn& in, uint32_t ret) {
        line("if (taken) {", 2);
        if (in.flow() == Flow::BranchCall)
            write_leave(fmt("0x%08Xu", in.target), 3);
        else
            write_exit(in.target, 3);
        line("}", 2);
        write_exit(ret, 2);
    }

    void write_register_exits(const Insn& in) {
        auto table = r_.jump_tables.find(in.addr);
        if (in.flow() == Flow::JumpReg && table != r_.jump_tables.end()) {
            line("psx_cyc_batch_flush();", 2);
            line("psx_exit_check(ctx, target);", 2);
            out_ += fmt("XS_%08X:;\n", in.addr);
            line("switch (target) {", 2);
            std::set<uint32_t> seen;
            for (uint32_t t : table->second)
                if (r_.has_label(t) && seen.insert(t).second)
                    line(fmt("case 0x%08Xu: goto L_%08X;", t, t), 2);
            line("default: break;", 2);
            line("}", 2);
            line("ctx->pc = target;", 2);
            line("goto out;", 2);
        } else if (in.flow() == Flow::CallReg && direct_ != nullptr) {
            write_direct_leave("target", 2);
            extra_++;
            write_direct_block(in);
            extra_--;
        } else {
            write_leave("target", 2);
        }
    }

    void write_rfe() {
        line("psx_cyc_step(ctx, 0u);");
        // Bits 0-3 take bits 2-5; bits 4-5 stay as they were.
        line("ctx->cop0[12] = (ctx->cop0[12] & 0xFFFFFFF0u) | ((ctx->cop0[12] >> 2) & 0xFu);");
        line("psx_rfe_mark_escape();");
    }

    void write_break(const Insn& in) {
        line("psx_cyc_step(ctx, 0u);");
        line(fmt("psx_break(ctx, 0x%05Xu, 0x%08Xu);", (in.word >> 6) & 0xFFFFFu, in.addr));
        line("goto out;");
    }

    // The delay slot inside a braced branch body (one level deeper).
    void write_delay_slot_indented(const Insn& branch) {
        extra_++;
        write_delay_slot(branch);
        extra_--;
    }

    void step(const Insn& in) {
        if (st_ != nullptr)
            st_->step(in.reg_mask());  // checked before anything was written
        else
            line(fmt("psx_cyc_step(ctx, 0x%08Xu);", in.reg_mask()));
    }

    // In the static copy, the timing state the runtime must see before a
    // call that reads the clock or the credits.
    void sync(int indent) {
        if (st_ == nullptr) return;
        loop_settle_now(indent);
        put_store_books(indent);
        const bool empty = batch_empty_;
        if (st_->charge() != 0) batch_empty_ = false;
        md_.since += st_->charge();
        out_ += st_->sync(std::string(size_t(indent + extra_) * 4, ' '), empty);
    }
    void sync_copy(int indent) {
        if (st_ == nullptr) return;
        if (lp_ != nullptr) out_ += loop_settle_spent(pad(indent), lp_exits_, lp_instrs_);
        if (rg_ != nullptr) out_ += loop_settle(pad(indent), rg_exits_, rg_instrs_);
        out_ += store_books(indent);
        out_ += st_->sync_copy(std::string(size_t(indent + extra_) * 4, ' '), batch_empty_);
        write_back(indent);
    }

    void set(uint32_t r, const std::string& value) {
        if (r == 0) return;
        put(r, ws_insn_ ? ws_value(*ws_insn_, value) : value);
    }

    // Address of a load or store; misaligned ones trap unless the base is r0.
    void address(const Insn& in, uint32_t align_mask) {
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
    void unaligned_trap(const Insn& in, uint32_t align_mask, int indent, bool sync = false) {
        line(fmt("if ((addr & %uu) != 0) {", align_mask), indent);
        if (sync) sync_copy(indent + 1);
        line(fmt("psx_unaligned_access(ctx, addr, 0x%08Xu);", in.addr), indent + 1);
        line("goto out;", indent + 1);
        line("}", indent);
    }

    // A store of width bytes at addr: in line when it is quiet (the call is
    // then true), through the context's callback otherwise. Libraries reach
    // the runtime only through the callbacks (and have no static copies).
    std::string store_call(const Insn& in, uint32_t width, const std::string& value) const {
        if (opt_.library) return fmt("ctx->write%u(addr, %s)", width * 8, value.c_str());
        if (width == 4)
            return fmt("psx_rt_store_word(ctx, addr, %s, 0x%08Xu)", value.c_str(), in.addr);
        return fmt("psx_rt_store_%s(ctx, addr, %s)", width == 2 ? "half" : "byte", value.c_str());
    }
    std::string store(const Insn& in, uint32_t width, const std::string& value) const {
        return store_call(in, width, value) + ";";
    }

    void overflow_trap(const Insn& in, const char* cond) {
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
    uint32_t sync_owing(int indent) {
        if (st_ == nullptr) return 0;
        const uint32_t n = st_->charge();
        md_.since += n;
        st_->drop_charge();
        sync(indent);
        return n;
    }

    // What the static copy's multiply/divide set and wait know here, as
    // PSX_RT_MD_EMPTY and PSX_RT_MD_NO_CREDIT bits.
    uint32_t muldiv_known(bool credit) const {
        return (batch_empty_ ? 1u : 0u) | (credit && st_->slot_credit_zero() ? 2u : 0u);
    }

    // The multiply/divide bookkeeping after the step; the static copy runs in
    // the plain regime and hands the set the `owed` cycles it charges.
    void muldiv_set(const std::string& latency, uint32_t owed) {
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
    void mult_set(const std::string& latency, uint32_t owed) {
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
    void known_muldiv_wait(uint32_t owed) {
        std::string w = "0";
        if (md_.kind == Muldiv::kDiv)
            w = fmt("(int32_t)PSX_DIV_LATENCY - %u", md_.since);
        else if (md_.kind == Muldiv::kMult)
            w = fmt("(int32_t)md_lat - %u", md_.since);
        const std::string call = fmt("psx_rt_static_muldiv_wait(ctx, %s, %uu, %uu)", w.c_str(),
                                     owed, muldiv_known(true));
        if (stall_exit_.empty()) {
            line(call + ";");
        } else {
            line("if (PSX_RT_UNLIKELY(!" + call + ")) {");
            write_back(2);
            line("goto " + stall_exit_ + ";", 2);
            line("}");
        }
    }

    void write_simple(const Insn& in) {
        ws_insn_ = &in;
        if (miscompiled(in)) {
            write_miscompiled(in);
        } else {
            write_simple_body(in);
        }
        ws_insn_ = nullptr;
    }

    bool miscompiled(const Insn& in) const {
        return !opt_.miscompile_kind.empty() && in.word == opt_.miscompile_word;
    }

    // The test aid's wrong translations: a result one off, a stored value
    // one off (the register itself kept), or an extra word read first.
    void write_miscompiled(const Insn& in) {
        if (opt_.miscompile_kind == "store" && in.rt != 0) {
            line(fmt("ctx->gpr[%u] += 1u;", in.rt));
            write_simple_body(in);
            line(fmt("ctx->gpr[%u] -= 1u;", in.rt));
            return;
        }
        if (opt_.miscompile_kind == "load") {
            line(fmt("(void)ctx->read32((%s + 0x%08Xu) & ~3u);", reg(in.rs).c_str(),
                     uint32_t(in.simm)));
            write_simple_body(in);
            return;
        }
        write_simple_body(in);
        if (opt_.miscompile_kind == "result" && in.dest() != 0)
            line(fmt("ctx->gpr[%u] += 1u;", in.dest()));
    }

    // DIV or DIVU's quotient and remainder into LO and HI.
    void division(const Insn& in, const std::string& s, const std::string& t) {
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
    void write_alu(const Insn& in, const std::string& s, const std::string& t) {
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
    void write_muldiv(const Insn& in, const std::string& s, const std::string& t) {
        switch (in.op) {
            case Op::MULT: {
                step(in);
                const uint32_t owed = sync_owing(1);
                line("{");
                line(fmt("const int64_t p = (int64_t)(int32_t)%s * (int64_t)(int32_t)%s;",
                         s.c_str(), t.c_str()),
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
                line(fmt("const uint64_t p = (uint64_t)%s * (uint64_t)%s;", s.c_str(), t.c_str()),
                     2);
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

    // SYSCALL leaves for the runtime; BREAK ends the block elsewhere.
    void write_system(const Insn& in) {
        switch (in.op) {
            case Op::SYSCALL:
                step(in);
                line(fmt("ctx->pc = 0x%08Xu;", in.addr));
                line("if (psx_syscall(ctx, ctx->gpr[2]) != 0) goto out;");
                line("ctx->pc = 0;");
                return;
            default:
                step(in);
                return;
        }
    }

    // Loads into a general register.
    void write_load(const Insn& in, const std::string& t, uint32_t mask) {
        switch (in.op) {
            case Op::LW:
            case Op::LH:
            case Op::LHU:
            case Op::LB:
            case Op::LBU: {
                line("{");
                const uint32_t align = in.op == Op::LW                         ? 3
                                       : (in.op == Op::LH || in.op == Op::LHU) ? 1
                                                                               : 0;
                address(in, align);
                const char* fn = in.op == Op::LW                         ? "psx_cyc_load_word"
                                 : (in.op == Op::LH || in.op == Op::LHU) ? "psx_cyc_load_half"
                                                                         : "psx_cyc_load_byte";
                const std::string call = fmt("%s(ctx, addr, %uu, 0x%08Xu)", fn, in.rt, mask);
                std::string value = call;
                if (in.op == Op::LH) value = "(uint32_t)(int32_t)(int16_t)" + call;
                if (in.op == Op::LB) value = "(uint32_t)(int32_t)(int8_t)" + call;
                if (ws_site(in) && in.op != Op::LB && in.op != Op::LBU)
                    value = fmt("psx_ws_site_load(0x%08Xu, 0x%08Xu, %s)", in.addr, in.word,
                                value.c_str());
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
    void write_store(const Insn& in, const std::string& t) {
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
                    line(fmt("if (PSX_RT_UNLIKELY(!psx_rt_store_quiet_own(ctx, addr, %uu, %s, "
                             "0x%08Xu))) {",
                             width, value.c_str(), width == 4 ? in.addr : 0u),
                         2);
                    unaligned_trap(in, align, 3);
                    line(fmt("g_debug_last_store_pc = 0x%08Xu;", in.addr), 3);
                    line(fmt("ctx->write%u(addr, %s);", width * 8, value.c_str()), 3);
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
                                       fmt("psx_ws_site_store(0x%08Xu, 0x%08Xu, %s & 0xFFFFu)",
                                           in.addr, in.word, t.c_str())),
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

    // The system coprocessor's moves (RFE ends the block elsewhere).
    void write_cop0(const Insn& in, const std::string& t) {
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
    void write_cop2(const Insn& in, const std::string& t) {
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
                line(fmt("%s(ctx, %uu, %s);",
                         in.op == Op::MTC2 ? "gte_write_data" : "gte_write_ctrl", in.rd,
                         t.c_str()));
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

    void write_simple_body(const Insn& in) {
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
};

std::string file_prologue(const EmitOptions& opt, bool direct_calls) {
    std::string s;
    s += "/* Translated guest code. Generated by bx-translate; do not edit. */\n";
    if (opt.bios_module) {
        s += "#include \"runtime/dispatch/bios_module_runtime.h\"\n";
        s += "#include \"" + opt.stem + "_decls.h\"\n\n";
        s += "#if defined(__GNUC__) && !defined(__TINYC__)\n";
        s += "#pragma GCC diagnostic ignored \"-Wunused-label\"\n#endif\n";
        s += "#define PSX_TRANSLATED_HOT\n\n";
        return s;
    }
    s += "#include \"generated/psx_runtime.h\"\n";
    s += "#include \"runtime/core/gte.h\"\n";
    s += "#include \"runtime/core/icache.h\"\n";
    s += "#include \"runtime/dispatch/dispatch.h\"\n";
    if (direct_calls) s += "#include \"runtime/dispatch/game_dispatch.h\"\n";
    if (!opt.ws_sites.empty()) s += "#include \"render/widescreen/ws_sites.h\"\n";
    if (opt.leader_calls) s += "#include \"runtime/dispatch/lockstep.h\"\n";
    s += "#include \"" + opt.stem + "_decls.h\"\n\n";
    s += "#if defined(__GNUC__) || defined(__clang__)\n";
    s += "#pragma GCC diagnostic ignored \"-Wunused-label\"\n";
    s += "#define PSX_TRANSLATED_HOT __attribute__((hot))\n";
    s += "#else\n#define PSX_TRANSLATED_HOT\n#endif\n\n";
    if (opt.count_instructions)
        s += "/* Guest instructions run, counted per block for measurements. */\n"
             "extern uint64_t g_psx_translated_instructions;\n\n";
    return s;
}

}  // namespace

std::string emit_routine(const GuestImage& image, const Program& prog, size_t index,
                         const EmitOptions& opt) {
    return RoutineWriter(image, prog, prog.routines[index], opt, nullptr).write();
}

std::vector<EmittedFile> emit_program(const GuestImage& image, const Program& prog,
                                      const EmitOptions& opt, std::string& error) {
    const std::map<uint32_t, uint32_t> direct = direct_call_records(image, prog, opt);
    const std::map<uint32_t, uint32_t>* with = direct.empty() ? nullptr : &direct;
    std::vector<EmittedFile> files;
    files.push_back({opt.stem + "_decls.h", decls_header(prog, opt, with != nullptr)});
    if (opt.dispatch_tables) {
        std::string text;
        if (!dispatch_file(image, prog, opt, text, error)) return {};
        files.push_back({opt.stem + "_dispatch.c", std::move(text)});
    }
    const unsigned parts = std::max(1u, opt.parts);
    const size_t n = prog.routines.size();
    for (unsigned k = 0; k < parts; k++) {
        std::string text = file_prologue(opt, with != nullptr);
        const size_t begin = n * k / parts, end = n * (k + 1) / parts;
        for (size_t i = begin; i < end; i++)
            text += RoutineWriter(image, prog, prog.routines[i], opt, with).write();
        if (k == 0) {
            for (uint32_t e : prog.unknown_entries)
                text +=
                    fmt("void %s(CPUState* ctx) { psx_unknown_dispatch(ctx, 0x%08Xu, 0x%08Xu); }\n",
                        routine_name(opt, e).c_str(), e, phys(e));
        }
        if (begin == end && (k != 0 || prog.unknown_entries.empty()))
            text += "typedef int psx_translation_part_is_empty;\n";
        files.push_back({fmt("%s_part%u.c", opt.stem.c_str(), k), std::move(text)});
    }
    return files;
}

}  // namespace bxt
