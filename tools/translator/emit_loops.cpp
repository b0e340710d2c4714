#include "tools/translator/emit_loops.h"

#include <algorithm>
#include <map>

#include "tools/translator/emit_text.h"

namespace bxt {

namespace {

bool plain_transfer(const Routine& r, const Insn& in) {
    if (in.flow() == Flow::Branch) return true;
    return in.flow() == Flow::Jump && r.has_label(in.target);
}

// The body from `head` to the delay slot at `end`, or false when it is not
// one a loop copy takes.
bool body_fits(const GuestImage& image, const Routine& r, uint32_t head, uint32_t end,
               const std::function<bool(const Insn&)>& fits) {
    for (uint32_t p = head; p <= end; p += 4) {
        if (!r.code.count(p)) return false;
        const Insn in = decode(p, image.word(p));
        if (!fits(in)) return false;
        if (in.flow() == Flow::None) continue;
        if (!plain_transfer(r, in) || p + 4 > end || r.has_label(p + 4)) return false;
        const uint32_t t = in.target;
        if (t >= head && t <= end && t <= p && t != head) return false;
        const Insn ds = decode(p + 4, image.word(p + 4));
        if (!r.code.count(p + 4) || ds.flow() != Flow::None || !fits(ds)) return false;
        p += 4;
    }
    return true;
}

}  // namespace

std::vector<LoopPlan> find_loops(const GuestImage& image, const Routine& r,
                                 const std::function<bool(const Insn&)>& fits) {
    // The furthest back edge to each head.
    std::map<uint32_t, uint32_t> edges;
    for (uint32_t p : r.code) {
        const Insn in = decode(p, image.word(p));
        if (!plain_transfer(r, in) || in.target > p || !r.has_label(in.target)) continue;
        uint32_t& end = edges[in.target];
        end = std::max(end, p + 4);
    }
    std::vector<LoopPlan> plans;
    for (const auto& [head, end] : edges) {
        // Innermost only: no other loop's head inside the body.
        bool inner = true;
        for (const auto& [h, e] : edges)
            if (h != head && h >= head && h <= end) inner = false;
        if (!inner || !body_fits(image, r, head, end, fits)) continue;
        LoopPlan plan{head, end, {}};
        for (uint32_t p = head; p <= end; p += 4)
            if (p == head || r.has_label(p) || (p & 15u) == 0) plan.fetches.push_back(p);
        plans.push_back(plan);
    }
    return plans;
}

std::string loop_label(uint32_t block, uint32_t cycles, uint32_t exits, uint32_t instrs) {
    return fmt("LP_%08X_%u_%u_%u", block, cycles, exits, instrs);
}

std::string loop_bound(uint32_t head, char what) { return fmt("@LOOP_%c_%08X@", what, head); }

void loop_bounds_fill(std::string& text, uint32_t head, uint32_t cycles, uint32_t exits) {
    for (const auto& [what, value] : {std::pair{'C', cycles}, std::pair{'X', exits}}) {
        const std::string token = loop_bound(head, what), figure = fmt("%uu", value);
        for (size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + figure.size()))
            text.replace(at, token.size(), figure);
    }
}

std::string loop_entry_test(const LoopPlan& plan, bool fetches) {
    std::string s = fmt("psx_rt_loop_room(%s, %s)", loop_bound(plan.head, 'C').c_str(),
                        loop_bound(plan.head, 'X').c_str());
    if (fetches)
        for (uint32_t p : plan.fetches)
            s += fmt(" && g_psx_icache_tv[%uu] == 0x%08Xu", (p >> 2) & 1023u, p);
    return s;
}

std::string loop_settle(const std::string& indent, uint32_t exits, uint32_t instrs) {
    std::string s;
    if (exits != 0) s += indent + fmt("g_psx_exit_countdown -= %uu;\n", exits);
    if (instrs != 0) s += indent + fmt("g_psx_translated_instructions += %uu;\n", instrs);
    return s;
}

}  // namespace bxt
