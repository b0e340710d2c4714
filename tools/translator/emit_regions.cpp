/*
 * Walks decoded instructions to find the blocks each candidate head can reach by forward edges,
 * and builds the text that the region copies are emitted with. find_regions uses block_successors
 * both to reject a block and to learn its edges, and the order it stores is what
 * RegionPlan::inside later judges an edge by. The entry test is written in two passes: it first
 * carries placeholder tokens, and region_bounds_fill swaps in the figures, so filling has to wait
 * until the copies have settled their maxima.
 */
#include "tools/translator/emit_regions.h"

#include <algorithm>
#include <set>

#include "tools/translator/emit_text.h"

namespace bxt {

namespace {

// Blocks beyond this many stay out: the copies of a region grow with its
// paths.
constexpr size_t kMostBlocks = 12;

// The blocks that the block at `start` goes on into inside the routine, or
// false when one of its instructions does not fit.
bool block_successors(const GuestImage& image, const Routine& r, uint32_t start,
                      const std::function<bool(const Insn&)>& fits, std::vector<uint32_t>& next) {
    next.clear();
    for (uint32_t p = start;; p += 4) {
        // A label inside the run ends the block by falling through; the start is exempt because it
        // may carry a label itself.
        if (p != start && r.has_label(p)) {
            next.push_back(p);
            return true;
        }
        if (!r.code.count(p)) return false;
        const Insn in = decode(p, image.word(p));
        if (in.op == Op::Invalid || !fits(in)) return false;
        const Flow f = in.flow();
        if (f == Flow::None) continue;
        if (f == Flow::Rfe || f == Flow::Stop || !in.has_delay_slot()) return false;
        const Insn ds = decode(p + 4, image.word(p + 4));
        // The delay slot runs as part of this block, so it must fit too and must not transfer
        // control.
        if (!r.code.count(p + 4) || ds.flow() != Flow::None || ds.op == Op::Invalid || !fits(ds))
            return false;
        if (f == Flow::Branch) {
            if (r.has_label(in.target)) next.push_back(in.target);
            if (r.has_label(p + 8)) next.push_back(p + 8);
        } else if (f == Flow::Jump) {
            if (r.has_label(in.target)) next.push_back(in.target);
        } else if (f == Flow::JumpReg) {
            // A register jump without a known table still succeeds, with no successors.
            auto table = r.jump_tables.find(p);
            if (table != r.jump_tables.end())
                for (uint32_t t : table->second)
                    if (r.has_label(t)) next.push_back(t);
        }
        return true;
    }
}

}  // namespace

bool RegionPlan::inside(uint32_t from, uint32_t to) const {
    auto t = order.find(to);
    if (t == order.end()) return false;
    // The head has no place in the order, so an edge back to it fails the lookup above, while its
    // own edges need only a known target. Between other blocks the place must rise, which also
    // shuts out a block's edge to itself.
    if (from == head) return true;
    auto f = order.find(from);
    return f != order.end() && t->second > f->second;
}

std::vector<RegionPlan> find_regions(const GuestImage& image, const Routine& r,
                                     const std::vector<uint32_t>& heads,
                                     const std::function<bool(const Insn&)>& fits,
                                     const std::function<bool(uint32_t)>& keep_out) {
    std::vector<RegionPlan> plans;
    std::set<uint32_t> seen_heads;
    for (uint32_t head : heads) {
        // The same address can be offered twice, say as a call's return and a loop's end; the
        // first one counts.
        if (!seen_heads.insert(head).second || keep_out(head)) continue;
        std::vector<uint32_t> next;
        if (!block_successors(image, r, head, fits, next)) continue;
        // Depth first from the head: in the reverse postorder only the edges
        // back to a block on the way there go backwards, and those stay out.
        std::vector<uint32_t> post;
        std::set<uint32_t> visited{head};
        std::function<void(uint32_t)> visit = [&](uint32_t b) {
            std::vector<uint32_t> succ;
            if (b != head && !block_successors(image, r, b, fits, succ)) succ.clear();
            if (b == head) succ = next;
            for (uint32_t s : succ) {
                // The head is counted in visited, so a region holds at most twelve blocks besides
                // it.
                if (visited.count(s) || keep_out(s) || visited.size() > kMostBlocks) continue;
                std::vector<uint32_t> probe;
                if (!block_successors(image, r, s, fits, probe)) continue;
                visited.insert(s);
                visit(s);
            }
            post.push_back(b);
        };
        visit(head);
        RegionPlan plan{head, {}};
        int k = 0;
        // With edges A to B, B to C and C to B, the postorder C, B, A gives B place 1 and C place
        // 2: B to C stays inside, C to B leaves.
        for (auto it = post.rbegin(); it != post.rend(); ++it, ++k)
            if (*it != head) plan.order[*it] = k;
        // A path that leaves at the head's own exit pays the entry test and
        // saves nothing.
        const bool pays = !next.empty() && std::all_of(next.begin(), next.end(), [&](uint32_t s) {
            return plan.inside(head, s);
        });
        if (pays) plans.push_back(std::move(plan));
    }
    return plans;
}

std::string region_label(uint32_t head, uint32_t block, uint32_t cycles, uint32_t exits,
                         uint32_t instrs, size_t state, uint32_t md) {
    // Gotos and the copy's own definition each build this name separately, so every value that
    // tells two copies apart has to appear in it.
    return fmt("RG_%08X_%08X_%u_%u_%u_%zu_%u", head, block, cycles, exits, instrs, state, md);
}

std::string region_bound(uint32_t head, char what) { return fmt("@REGION_%c_%08X@", what, head); }

void region_bounds_fill(std::string& text, uint32_t head, uint32_t cycles, uint32_t exits) {
    for (const auto& [what, value] : {std::pair{'C', cycles}, std::pair{'X', exits}}) {
        const std::string token = region_bound(head, what), figure = fmt("%uu", value);
        // Searching resumes behind the inserted figure, and every occurrence of the token is
        // replaced.
        for (size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + figure.size()))
            text.replace(at, token.size(), figure);
    }
}

std::string region_entry_test(uint32_t head) {
    return fmt("psx_rt_loop_room(%s, %s)", region_bound(head, 'C').c_str(),
               region_bound(head, 'X').c_str());
}

}  // namespace bxt
