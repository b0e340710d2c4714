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

    bool holds(uint32_t a) const { return a >= head && a <= end; }
};

// The innermost loops of r whose body is one stretch of the routine's code
// in which every instruction outside a transfer's slot passes `fits`, the
// transfers are conditional branches or jumps, and none but an edge back
// to the head goes backwards.
std::vector<LoopPlan> find_loops(const GuestImage& image, const Routine& r,
                                 const std::function<bool(const Insn&)>& fits);

// The label of the loop copy of `block` entered owing that many cycles,
// exits and instructions from its iteration.
std::string loop_label(uint32_t block, uint32_t cycles, uint32_t exits, uint32_t instrs);

// Stands for the most cycles or exits (`what` 'C' or 'X') any iteration of
// the loop at `head` owes at one of its exits, known once all of its copies
// are written; loop_bounds_fill puts the figures in.
std::string loop_bound(uint32_t head, char what);
void loop_bounds_fill(std::string& text, uint32_t head, uint32_t cycles, uint32_t exits);

// The test that lets the next iteration of the loop run in its copies: the
// bounds and (`fetches`) the body's cache lines.
std::string loop_entry_test(const LoopPlan& plan, bool fetches);

// Statements that put what an iteration owes so far (exits and
// instructions; its cycles ride in the timing's charge) where the runtime
// looks, indented by `indent`.
std::string loop_settle(const std::string& indent, uint32_t exits, uint32_t instrs);

}  // namespace bxt
