// Regions: acyclic stretches of a routine's blocks, from a head (a routine
// entry, the block a call returns to) through branches, jumps and the
// routine's jump tables, whose static copies leave the block-exit work out
// of the edges between them. They are entered at the head only when no
// device falls due within the most cycles any path through them owes and
// the exit countdown stays above their most exits (so the attention word is
// clear and the slicer off); each way out then adds the path's cycles,
// exits and instruction count at once, its own exit's gate known to pass.
// The edges inside still test the next block's cache line, and a miss leaves
// the region through the exact exit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/translator/decoder.h"
#include "tools/translator/discovery.h"
#include "tools/translator/image.h"

namespace bxt {

struct RegionPlan {
    uint32_t head = 0;
    // The region's blocks but the head, each with its place in an order in
    // which every edge inside goes forwards.
    std::map<uint32_t, int> order;

    // Whether the edge from block `from` (the head or one of the region's)
    // to `to` stays inside the region.
    bool inside(uint32_t from, uint32_t to) const;
};

// The region from each of `heads` that is worth its entry test: its blocks'
// instructions pass `fits`, none is a block `keep_out` names, and every
// edge from the head stays inside.
std::vector<RegionPlan> find_regions(const GuestImage& image, const Routine& r,
                                     const std::vector<uint32_t>& heads,
                                     const std::function<bool(const Insn&)>& fits,
                                     const std::function<bool(uint32_t)>& keep_out);

// The label of the region copy of `block` reached from `head` owing that
// many cycles, exits and instructions, in the timing state numbered `state`,
// with `md` for what it knows of a division (see the emitter's region copies).
std::string region_label(uint32_t head, uint32_t block, uint32_t cycles, uint32_t exits,
                         uint32_t instrs, size_t state, uint32_t md);

// Stands for the most cycles or exits (`what` 'C' or 'X') a way out of the
// region at `head` owes, known once its copies are written;
// region_bounds_fill puts the figures in.
std::string region_bound(uint32_t head, char what);
void region_bounds_fill(std::string& text, uint32_t head, uint32_t cycles, uint32_t exits);

// The test that lets the region at `head` run in its copies.
std::string region_entry_test(uint32_t head);

}  // namespace bxt
