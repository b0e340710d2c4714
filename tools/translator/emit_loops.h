// Loops whose static copies run whole iterations with the block-exit work
// hoisted out: entered at the loop head only when the clock, the exit
// countdown and the instruction cache let a whole iteration through without
// a device falling due, a maintenance exit, an interrupt check or a miss,
// each path then adds its cycles, exits and instruction count once, where
// it leaves the iteration.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/translator/decoder.h"
#include "tools/translator/discovery.h"
#include "tools/translator/image.h"

namespace bxt {

struct LoopPlan {
    uint32_t head = 0;  // the back edge's target
    uint32_t end = 0;   // the body's last instruction (a back edge's delay slot)
    // The fetches the body's static copies test: block starts and the
    // first word of every cache line.
    std::vector<uint32_t> fetches;
    // What the body holds that the entry tests the regime of once: loads
    // (PSX_RT_LOOP_LOADS) and stores of each width (PSX_RT_LOOP_STORES).
    uint32_t touches = 0;

    bool holds(uint32_t a) const { return a >= head && a <= end; }
};

// Whether r has an edge back: a branch or a jump within r, or a jump-table
// target, at or before the transfer itself.
bool has_back_edge(const GuestImage& image, const Routine& r);

// The innermost loops of r whose body is one stretch of the routine's code
// in which every instruction outside a transfer's slot passes `fits`, the
// transfers are conditional branches or jumps, and none but an edge back
// to the head goes backwards.
std::vector<LoopPlan> find_loops(const GuestImage& image, const Routine& r,
                                 const std::function<bool(const Insn&)>& fits);

// The label of the loop copy of `block` entered owing that many cycles,
// exits and instructions from its iteration.
std::string loop_label(uint32_t block, uint32_t cycles, uint32_t exits, uint32_t instrs);

// What a loop's copies owe at most at one of its exits (cycles and exits),
// and how its edges back to the head spend exits against cycles: `shift`,
// the largest s with exits << s no more than cycles on every one of them.
struct LoopBounds {
    uint32_t cycles = 0, exits = 0, shift = 31;
    void note(uint32_t c, uint32_t x);
    void note_back(uint32_t c, uint32_t x);
};

// Stands for a figure of the loop at `head` (`what`: 'C' the most cycles,
// 'X' the most exits, 'S' the shift), known once all of its copies are
// written; loop_bounds_fill puts the figures in.
std::string loop_bound(uint32_t head, char what);
void loop_bounds_fill(std::string& text, uint32_t head, const LoopBounds& b);

// The label the edge back to the head goes on at, past the loads of the
// loop's C locals.
std::string loop_again_label(uint32_t head);

// The test that lets the loop be entered from outside its copies: the
// bounds, the body's cache lines and the regime its loads and stores need,
// which nothing inside the copies changes.
std::string loop_entry_test(const LoopPlan& plan);

// Inside the copies a budget of cycles and the exits the edges back spend
// count in one C local (lp_room, see psx_rt_loop_open): the entry charges
// the clock the whole budget, every way out gives back what is left and
// takes the exits off the countdown. The budget is the room before the
// deadline and no more than the exits left shifted by the loop's shift, so
// that while it lasts the exit countdown stays above its bound too. The
// local's declaration, and its load at the entry.
std::string loop_locals_decl();
std::string loop_locals_load(const std::string& indent, uint32_t head);

// The edge back to the head, the path owing that many cycles, exits and
// instructions: it tries the next iteration on the locals alone, at
// `again`; else it settles them and goes on at `usual`.
std::string loop_back(const std::string& indent, const std::string& again, uint32_t cycles,
                      uint32_t exits, uint32_t instrs, const std::string& usual);

// Statements that put what an iteration owes so far (exits and
// instructions; its cycles ride in the timing's charge) where the runtime
// looks, indented by `indent`; loop_settle_spent first puts the cycles and
// exits the loop copies spent since their entry.
std::string loop_settle(const std::string& indent, uint32_t exits, uint32_t instrs);
std::string loop_settle_spent(const std::string& indent, uint32_t exits, uint32_t instrs);

}  // namespace bxt
