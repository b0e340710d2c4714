/*
 * Picks the loops of a routine that can be copied and builds the C text that enters, repeats and
 * leaves those copies. find_loops gathers edges back to labelled heads and keeps the innermost
 * bodies that pass body_fits and the caller's predicate. The text builders return strings and
 * write nothing themselves. Figures that depend on all copies of a loop go in as loop_bound
 * tokens, so loop_bounds_fill must run on the text after the last note or note_back for that head.
 */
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

// A transfer to its own address counts as going back, hence <= and not <.
bool back_transfer(const Routine& r, const Insn& in, uint32_t p) {
    return plain_transfer(r, in) && in.target <= p;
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
        // The slot must lie inside the body and carry no label, since a jump straight to it would
        // run it without its transfer.
        if (!plain_transfer(r, in) || p + 4 > end || r.has_label(p + 4)) return false;
        const uint32_t t = in.target;
        if (t >= head && t <= end && t <= p && t != head) return false;
        const Insn ds = decode(p + 4, image.word(p + 4));
        if (!r.code.count(p + 4) || ds.flow() != Flow::None || !fits(ds)) return false;
        // Together with the loop's own step this passes over the slot, which has just been checked
        // with its transfer.
        p += 4;
    }
    return true;
}

}  // namespace

bool has_back_edge(const GuestImage& image, const Routine& r) {
    for (uint32_t p : r.code)
        if (back_transfer(r, decode(p, image.word(p)), p)) return true;
    for (const auto& [jr, targets] : r.jump_tables)
        for (uint32_t t : targets)
            if (t <= jr) return true;
    return false;
}

std::vector<LoopPlan> find_loops(const GuestImage& image, const Routine& r,
                                 const std::function<bool(const Insn&)>& fits) {
    // The furthest back edge to each head.
    std::map<uint32_t, uint32_t> edges;
    for (uint32_t p : r.code) {
        const Insn in = decode(p, image.word(p));
        if (!back_transfer(r, in, p) || !r.has_label(in.target)) continue;
        // A new entry starts at 0, so the first edge always sets it; p + 4 takes in the delay
        // slot. A branch at 0x80010020 gives an end of 0x80010024.
        uint32_t& end = edges[in.target];
        end = std::max(end, p + 4);
    }
    std::vector<LoopPlan> plans;
    for (const auto& [head, end] : edges) {
        // Innermost only: no other loop's head inside the body.
        bool inner = true;
        // With loops 0x100 to 0x140 and 0x120 to 0x130, the first is dropped because it holds head
        // 0x120, and the second stays.
        for (const auto& [h, e] : edges)
            if (h != head && h >= head && h <= end) inner = false;
        if (!inner || !body_fits(image, r, head, end, fits)) continue;
        LoopPlan plan{head, end, {}};
        for (uint32_t p = head; p <= end; p += 4) {
            // Cache lines are 16 bytes: a body from 0x80010008 to 0x80010024 without inner labels
            // gives 0x80010008, 0x80010010 and 0x80010020.
            if (p == head || r.has_label(p) || (p & 15u) == 0) plan.fetches.push_back(p);
            const Op op = decode(p, image.word(p)).op;
            if (op == Op::LW || op == Op::LH || op == Op::LHU) plan.touches |= 1u;
            // Bit 0 is taken by loads, so a byte store sets 2, a half-word store 4 and a word
            // store 8; a body with LW and SB gets 3.
            if (op == Op::SW || op == Op::SH || op == Op::SB)
                plan.touches |= (op == Op::SW ? 4u : op == Op::SH ? 2u : 1u) << 1;
        }
        plans.push_back(plan);
    }
    return plans;
}

std::string loop_label(uint32_t block, uint32_t cycles, uint32_t exits, uint32_t instrs) {
    return fmt("LP_%08X_%u_%u_%u", block, cycles, exits, instrs);
}

void LoopBounds::note(uint32_t c, uint32_t x) {
    cycles = std::max(cycles, c);
    exits = std::max(exits, x);
}

void LoopBounds::note_back(uint32_t c, uint32_t x) {
    note(c, x);
    // For 20 cycles and 3 exits, 3 << 2 is 12 but 3 << 3 is 24, so s is 2. The 64-bit shift keeps
    // high bits from being lost. With more exits than cycles s would stay 0 and break the bound,
    // so the caller must turn such edges away.
    uint32_t s = 0;
    while (s < 31 && (uint64_t(x) << (s + 1)) <= c) s++;
    shift = std::min(shift, s);
}

std::string loop_bound(uint32_t head, char what) { return fmt("@LOOP_%c_%08X@", what, head); }

void loop_bounds_fill(std::string& text, uint32_t head, const LoopBounds& b) {
    // A shift above 12, including the initial 31 when no edge back was noted, becomes 0; a smaller
    // shift still keeps exits << shift within the cycles.
    const uint32_t exits = std::max(b.exits, 1u), shift = b.shift > 12 ? 0u : b.shift;
    for (const auto& [what, value] :
         {std::pair{'C', b.cycles}, std::pair{'X', exits}, std::pair{'S', shift}}) {
        const std::string token = loop_bound(head, what), figure = fmt("%uu", value);
        for (size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + figure.size()))
            text.replace(at, token.size(), figure);
    }
}

std::string loop_again_label(uint32_t head) { return fmt("LPA_%08X", head); }

std::string loop_entry_test(const LoopPlan& plan) {
    std::string s = fmt("psx_rt_loop_room(%s, %s)", loop_bound(plan.head, 'C').c_str(),
                        loop_bound(plan.head, 'X').c_str());
    // The index wraps every 4096 bytes, so the full address is compared: 0x80010010 looks in entry
    // 4.
    for (uint32_t p : plan.fetches)
        s += fmt(" && g_psx_icache_tv[%uu] == 0x%08Xu", (p >> 2) & 1023u, p);
    if (plan.touches != 0) s += fmt(" && psx_rt_loop_regime(ctx, %uu)", plan.touches);
    return s;
}

// The cast to void keeps the compiler from warning where the local goes unused.
std::string loop_locals_decl() { return "    int64_t lp_room = 0;\n    (void)lp_room;\n"; }

std::string loop_locals_load(const std::string& indent, uint32_t head) {
    return indent + fmt("lp_room = psx_rt_loop_open(%s, %s, %s);\n", loop_bound(head, 'C').c_str(),
                        loop_bound(head, 'X').c_str(), loop_bound(head, 'S').c_str());
}

std::string loop_back(const std::string& indent, const std::string& again, uint32_t cycles,
                      uint32_t exits, uint32_t instrs, const std::string& usual) {
    std::string s;
    // Both fields of the local at once (see psx_rt_loop_open), the cycles
    // placed by the runtime's shift.
    s += indent + fmt("lp_room -= ((int64_t)%u << PSX_RT_LOOP_SHIFT) + %u;\n", cycles, exits);
    if (instrs != 0) s += indent + fmt("g_psx_translated_instructions += %uu;\n", instrs);
    // The finished iteration is already paid for here; the sign only decides whether another may
    // start.
    s += indent + fmt("if (PSX_RT_LIKELY(lp_room >= 0)) goto %s;\n", again.c_str());
    // Zeros, because this path's exits are already taken from lp_room and its instructions already
    // counted above; passing them again would count them twice.
    s += loop_settle_spent(indent, 0, 0);
    s += indent + "goto " + usual + ";\n";
    return s;
}

std::string loop_settle_spent(const std::string& indent, uint32_t exits, uint32_t instrs) {
    return indent + "psx_rt_loop_close(lp_room);\n" + loop_settle(indent, exits, instrs);
}

// Gives an empty string when both counts are zero.
std::string loop_settle(const std::string& indent, uint32_t exits, uint32_t instrs) {
    std::string s;
    if (exits != 0) s += indent + fmt("g_psx_exit_countdown -= %uu;\n", exits);
    if (instrs != 0) s += indent + fmt("g_psx_translated_instructions += %uu;\n", instrs);
    return s;
}

}  // namespace bxt
