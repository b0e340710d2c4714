// The routine writer the emitter's files share: the state of one routine
// being written and the writers for each kind of instruction, for its
// static-timing, loop and region copies and for the block frame around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/translator/decoder.h"
#include "tools/translator/discovery.h"
#include "tools/translator/emit_loops.h"
#include "tools/translator/emit_regions.h"
#include "tools/translator/emit_text.h"
#include "tools/translator/emitter.h"
#include "tools/translator/image.h"
#include "tools/translator/static_timing.h"

namespace bxt {

inline std::string gpr_ref(uint32_t r) {
    return r == 0 ? std::string("0u") : fmt("ctx->gpr[%u]", r);
}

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

// The routines of prog.routines[begin, end) that a direct call in the same
// file takes in line: one entry, no calls, no jumps out, no loops, short.
std::set<uint32_t> inlined_leaves(const GuestImage& image, const Program& prog, size_t begin,
                                  size_t end);
// The forward declarations of those leaves' in-line bodies.
std::string inlined_leaf_decls(const std::set<uint32_t>& leaves, const EmitOptions& opt);

// Emits one routine: its entry, resume switch and blocks.
class RoutineWriter {
public:
    RoutineWriter(const GuestImage& image, const Program& prog, const Routine& r,
                  const EmitOptions& opt, const std::map<uint32_t, uint32_t>* direct)
        : image_(image), prog_(prog), r_(r), opt_(opt), direct_(direct) {}
    std::string write();
    // The short leaves of this file, whose bodies its direct calls take in
    // line (see inlined_leaves).
    RoutineWriter& with_leaves(const std::set<uint32_t>* leaves) {
        leaves_ = leaves;
        return *this;
    }

private:
    const GuestImage& image_;
    const Program& prog_;
    const Routine& r_;
    const EmitOptions& opt_;
    // Record indices of the game dispatch table, where routines may call
    // each other directly; null when they may not.
    const std::map<uint32_t, uint32_t>* direct_;
    const std::set<uint32_t>* leaves_ = nullptr;
    bool inlined_leaf() const;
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

    // A routine's frame: entries, stretches and register locals (emit_routine.cpp).
    bool in_locals() const { return st_ != nullptr; }
    void begin_stretch(const std::string& label = std::string());
    std::string reg(uint32_t r) const;
    void put(uint32_t r, const std::string& value, int indent = 1, bool through = false);
    void load_locals(int indent);
    void write_back(int indent, bool goes_on = false);
    void chained_to(const std::string& label);
    // Where a branch of a static copy rejoins its straight path.
    std::pair<size_t, uint32_t> stretch_state() const { return {stretch_, stretch_written_}; }
    void set_stretch_state(const std::pair<size_t, uint32_t>& s);
    void put_locals(size_t at);
    void put_usual_calls();
    void line(const std::string& s, int indent = 1);
    void write_entry(bool alias);
    void write_usual_entry(uint32_t entry);
    void write_entry_hook(const std::string& entry);

    // A block's frame: exact copy, cycle charging, exits (emit_block.cpp).
    bool uncached(uint32_t a) const { return a >= 0xA0000000u && a < 0xC0000000u; }
    uint32_t block_length(uint32_t start) const;
    void write_block(uint32_t start);
    uint32_t falls_into(uint32_t start) const;
    void write_exact_body(uint32_t start);
    void write_fetch(uint32_t p, uint32_t start);
    bool ws_site(const Insn& in) const { return opt_.ws_sites.count(phys(in.addr)) != 0; }
    void write_mod_hook(const Insn& in);
    void write_leave_linear(uint32_t next);
    void write_exit(uint32_t next, int indent);
    void write_leave(const std::string& next, int indent);
    void step(const Insn& in);
    void sync(int indent);
    void sync_copy(int indent);
    void set(uint32_t r, const std::string& value);
    void write_simple(const Insn& in);
    bool miscompiled(const Insn& in) const;
    void write_miscompiled(const Insn& in);
    void write_simple_body(const Insn& in);

    // Arithmetic, logic, shifts and the multiplier (emit_alu.cpp).
    static bool ws_result_op(Op op) { return op_info(op).emit & kEmitWsResult; }
    std::string ws_value(const Insn& in, const std::string& value) const;
    void overflow_trap(const Insn& in, const char* cond);
    uint32_t sync_owing(int indent);
    uint32_t muldiv_known(bool credit) const;
    void muldiv_set(const std::string& latency, uint32_t owed);
    void mult_set(const std::string& latency, uint32_t owed);
    void known_muldiv_wait(uint32_t owed);
    void division(const Insn& in, const std::string& s, const std::string& t);
    void write_alu(const Insn& in, const std::string& s, const std::string& t);
    void write_muldiv(const Insn& in, const std::string& s, const std::string& t);

    // Loads and stores (emit_memory.cpp).
    uint32_t base_guess(const Insn& in) const;
    bool io_base_likely(const Insn& in) const;
    uint32_t known_port(const Insn& in) const;
    bool static_timed_load(const Insn& in) const;
    void write_open_store(const Insn& in, uint32_t width, const std::string& value,
                          const std::string& next);
    bool keeps_store_books(const Insn& in) const;
    std::string store_books(int indent) const;
    void put_store_books(int indent);
    void end_store_run(int indent);
    void write_static_merge_load(const Insn& in, const std::string& exact);
    void write_static_timed_load(const Insn& in, const std::string& exact, const std::string& next);
    void address(const Insn& in, uint32_t align_mask);
    void unaligned_trap(const Insn& in, uint32_t align_mask, int indent, bool sync = false);
    uint32_t store_port(const Insn& in, uint32_t width) const;
    std::string port_guess_holds(const Insn& in, uint32_t width) const;
    std::string store_call(const Insn& in, uint32_t width, const std::string& value) const;
    std::string callback_store(const Insn& in, uint32_t width, const std::string& value) const;
    std::string store(const Insn& in, uint32_t width, const std::string& value) const;
    void write_load(const Insn& in, const std::string& t, uint32_t mask);
    void write_store(const Insn& in, const std::string& t);

    // COP0 and the GTE (emit_cop.cpp).
    void write_static_gte_write(const Insn& in, const std::string& next);
    void write_static_gte_read(const Insn& in, const std::string& next);
    void static_gte_charged();
    void write_static_gte_command(const Insn& in, const std::string& next);
    void write_cop0(const Insn& in, const std::string& t);
    void write_cop2(const Insn& in, const std::string& t);

    // Branches, jumps and SYSCALL (emit_branches.cpp).
    static bool ws_branch_op(Op op) { return op_info(op).emit & kEmitWsBranch; }
    std::string ws_condition(const Insn& in) const;
    void write_delay_slot(const Insn& branch);
    std::string condition(const Insn& in) const;
    void write_transfer(const Insn& in);
    // Where the static copy of a block joins the exact one: after the delay
    // slot, both with the same registers and timing state.
    void write_after_slot(const Insn& in) { out_ += fmt("XA_%08X:;\n", in.addr); }
    void write_branch_exits(const Insn& in, uint32_t ret);
    void write_register_exits(const Insn& in);
    std::vector<uint32_t> table_targets(const Insn& in) const;
    static std::string table_switch(const std::vector<uint32_t>& targets);
    static std::string table_case(const std::vector<uint32_t>& targets, uint32_t t);
    void write_rfe();
    void write_break(const Insn& in);
    void write_delay_slot_indented(const Insn& branch);
    void write_system(const Insn& in);

    // Direct calls (emit_direct_calls.cpp).
    // Whether `a` lies in this routine's code, where every return address of
    // its calls does: the quick roads' token test rules out the loop's stop
    // there once, at the entry.
    bool in_own_code(uint32_t a) const {
        return !r_.code.empty() && a >= *r_.code.begin() && a <= *r_.code.rbegin();
    }
    void static_direct_leave(const Insn& in, const std::string& next);
    void write_usual_direct_block(const Insn& in);
    void write_quick_road(const Insn& in);
    bool direct_callee(uint32_t target) const;
    bool direct_return(uint32_t ret) const;
    bool direct_jump(const Insn& in) const;
    void write_direct_leave(const std::string& next, int indent);
    void write_direct_block(const Insn& in);
    void write_direct_return(const Insn& in);
    bool self_return(const Insn& in) const;
    void write_self_returns(const std::function<void()>& drain);
    bool variant_callee(uint32_t target) const;
    void write_direct_callee(uint32_t target, const std::string& token, int indent);
    void write_return_to(uint32_t ret);
    void write_held_return(uint32_t ret);
    void write_leave_unusual(int indent);
    void write_variant_tail(const char* attr);

    // The static-timing copy (emit_static_copy.cpp).
    bool static_calls_out(const Insn& in) const;
    // The register-to-register and immediate ALU operations: no memory, no
    // coprocessor, no multiplier.
    static bool alu_op(Op op) { return op_info(op).cls == OpClass::Alu; }
    // The instructions the static-timing copy writes in line.
    static bool plain_op(Op op) { return op_info(op).emit & kEmitStatic; }
    static bool fast_load_op(Op op) { return op == Op::LW || op == Op::LH || op == Op::LHU; }
    static bool merge_load_op(Op op) { return op == Op::LWL || op == Op::LWR; }
    bool static_fits(const Insn& in, std::vector<StaticTiming::Guard>* guards = nullptr) const;
    // The widescreen decisions at a site read only the registers and the
    // plain outcome, so the static copy takes a result or a branch site as
    // the exact copy writes it; its own loads and half-word stores do not
    // ask a site.
    static bool static_ws_site(const Insn& in) { return !fast_load_op(in.op) && in.op != Op::SH; }
    bool static_fits_guarded(const Insn& in, const std::string& exact);
    void hand_over(const std::string& label);
    void static_fetch(uint32_t p, uint32_t start, const std::string& exact);
    void write_static_block(uint32_t start, bool empty, bool open_stores = true,
                            const Muldiv* md = nullptr, uint32_t carry = 0,
                            const StaticTiming* entry = nullptr,
                            const std::string& entry_label = std::string());
    std::string followed_label(size_t i) const;
    std::string followed_entry(uint32_t next);
    static std::string carry_label(uint32_t start, bool empty, uint32_t carry);
    void fall_on(uint32_t next);
    static std::string md_label(uint32_t start, bool empty, const Muldiv& md);
    bool keeps_muldiv(const Insn& in) const;
    bool reads_muldiv_first(uint32_t start) const;
    std::string md_entry(uint32_t next);
    void write_static_simple(const Insn& in, const std::string& exact, const std::string& next);

    // How the static-timing copy leaves a block (emit_static_exits.cpp).
    void write_static_transfer(const Insn& in);
    void static_exits(const Insn& in, const std::string& after);
    void static_leave(const std::string& next, int indent);
    // The loose gate of a static copy's block exit; at a way out of a
    // region copy it is known to pass (the region's entry test counted its
    // exit in).
    std::string gate() const { return gate_passed_ ? "1" : "psx_exit_gate_pass_loose(ctx)"; }
    void exit_check(const std::string& next, int indent);
    void static_exit(uint32_t next, int indent);
    void static_exit_gate(const std::string& next, const std::string& full, int indent);
    void chain_cached(uint32_t next, const std::string& label, int indent);
    void chain(uint32_t next, int indent, bool known_ok = false);

    // Loop copies (emit_loop_copies.cpp).
    bool loop_fits(const Insn& in) const;
    const LoopPlan* loop_at(uint32_t head) const;
    std::string loop_entry_label(const LoopEntry& e);
    std::string loop_state() const;
    void write_loop_block(const LoopEntry& e);
    std::string pad(int indent) const { return std::string(size_t(indent + extra_) * 4, ' '); }
    void loop_settle_now(int indent);
    void loop_note(uint32_t cycles, uint32_t exits) { loop_most_[lp_->head].note(cycles, exits); }
    std::string loop_entry(uint32_t next, uint32_t cycles, uint32_t exits, uint32_t instrs,
                           const std::string& state);
    bool loop_fall_on(uint32_t next);
    bool loop_exits(const Insn& in, const std::string& after);
    void loop_edge(uint32_t next, uint32_t cycles, const std::string& after, int indent);

    // Region copies (emit_region_copies.cpp).
    void plan_regions();
    bool region_fits(const Insn& in) const;
    const RegionPlan* region_at(uint32_t head) const;
    void region_enter(uint32_t head, int indent, bool cached = false);
    void write_region_block(const RegionEntry& e);
    void region_settle_now(int indent);
    std::string region_entry(uint32_t next, uint32_t cycles, uint32_t exits, uint32_t instrs);
    uint32_t counted(uint32_t block) const;
    void region_fall_out(uint32_t cycles, const std::string& label, int indent);
    bool region_fall_on(uint32_t next);
    void region_way_out(uint32_t cycles, int indent);
    void region_note(uint32_t cycles, uint32_t exits);
    bool region_muldiv(const Insn& in);
    void region_edge(uint32_t next, uint32_t cycles, const std::string& after, int indent);
    bool region_exits(const Insn& in, const std::string& after);
};

}  // namespace bxt
