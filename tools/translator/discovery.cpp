#include "tools/translator/discovery.h"

#include <algorithm>
#include <deque>
#include <numeric>

#include "tools/translator/decoder.h"

namespace bxt {

bool Routine::is_entry(uint32_t addr) const {
    return std::binary_search(entries.begin(), entries.end(), addr);
}

std::vector<uint32_t> Routine::labels() const {
    std::vector<uint32_t> out;
    for (uint32_t a : leaders)
        if (!is_entry(a)) out.push_back(a);
    return out;
}

namespace {

// What one walk from an entry found.
struct Walk {
    std::set<uint32_t> code;
    std::set<uint32_t> leaders;
    std::map<uint32_t, std::vector<uint32_t>> jump_tables;
    std::set<uint32_t> calls;
    bool bad = false;      // met an invalid word or left the image
    bool returns = false;  // holds a register jump (a return)
    bool tail = false;     // jumps, branches or falls into another entry
};

constexpr uint32_t kMaxTableEntries = 1024;

// A register's value as far as the table-jump pattern needs it.
struct Val {
    enum Kind { Unknown, Const, ConstPlusIndex, Loaded } kind = Unknown;
    uint32_t v = 0;
};

// Finds the table of a `jr rs` that gcc emits for a switch: the table's
// address built with lui/addiu (or a %lo offset on the load), an index added
// to it, one word loaded and jumped to. The bound comes from the sltiu that
// guards the index; without one, entries are read while they point into the
// image.
std::vector<uint32_t> find_jump_table(const GuestImage& image, uint32_t jr_addr, uint32_t rs) {
    uint32_t start = jr_addr;
    for (int k = 1; k <= 16; k++) {
        const uint32_t q = jr_addr - 4u * uint32_t(k);
        if (!image.contains(q) || decode(q, image.word(q)).flow() != Flow::None) break;
        start = q;
    }
    Val regs[32];
    regs[0] = {Val::Const, 0};
    for (uint32_t p = start; p < jr_addr; p += 4) {
        const Insn in = decode(p, image.word(p));
        Val out;
        switch (in.op) {
            case Op::LUI:
                out = {Val::Const, in.uimm << 16};
                break;
            case Op::ADDIU:
                if (regs[in.rs].kind == Val::Const || regs[in.rs].kind == Val::ConstPlusIndex)
                    out = {regs[in.rs].kind, regs[in.rs].v + uint32_t(in.simm)};
                break;
            case Op::ORI:
                if (regs[in.rs].kind == Val::Const) out = {Val::Const, regs[in.rs].v | in.uimm};
                break;
            case Op::ADDU: {
                const Val a = regs[in.rs], b = regs[in.rt];
                if (a.kind == Val::Const && b.kind == Val::Unknown)
                    out = {Val::ConstPlusIndex, a.v};
                if (b.kind == Val::Const && a.kind == Val::Unknown)
                    out = {Val::ConstPlusIndex, b.v};
                break;
            }
            case Op::LW:
                if (regs[in.rs].kind == Val::Const || regs[in.rs].kind == Val::ConstPlusIndex)
                    out = {Val::Loaded, regs[in.rs].v + uint32_t(in.simm)};
                break;
            default:
                break;
        }
        const uint32_t d = in.dest();
        if (d != 0) regs[d] = out;
    }
    if (regs[rs].kind != Val::Loaded) return {};
    const uint32_t table = regs[rs].v;

    uint32_t bound = kMaxTableEntries;
    for (int k = 1; k <= 32; k++) {
        const uint32_t q = jr_addr - 4u * uint32_t(k);
        if (!image.contains(q)) break;
        const Insn in = decode(q, image.word(q));
        if (in.op == Op::SLTIU) {
            if (in.uimm > 0 && in.uimm <= kMaxTableEntries) bound = in.uimm;
            break;
        }
    }
    std::vector<uint32_t> targets;
    for (uint32_t i = 0; i < bound; i++) {
        const uint32_t at = table + 4 * i;
        if (!image.contains(at)) break;
        const uint32_t t = image.word(at);
        if ((t & 3) != 0 || !image.contains(t)) break;
        targets.push_back(t);
    }
    return targets;
}

Walk walk(const GuestImage& image, uint32_t entry, const std::set<uint32_t>& entries) {
    Walk w;
    std::deque<uint32_t> work;
    std::set<uint32_t> started;
    auto other_entry = [&](uint32_t a) { return a != entry && entries.count(a) != 0; };
    auto push = [&](uint32_t a) {
        if (!image.contains(a)) {
            w.bad = true;
            return;
        }
        if (other_entry(a)) {  // leaves for another routine
            w.tail = true;
            return;
        }
        w.leaders.insert(a);
        work.push_back(a);
    };
    push(entry);
    while (!work.empty()) {
        const uint32_t start = work.front();
        work.pop_front();
        if (!started.insert(start).second) continue;
        if (w.code.count(start)) continue;  // inside a run already walked: now it splits it
        for (uint32_t p = start;; p += 4) {
            if (p != start && other_entry(p)) {  // falls through into it
                w.tail = true;
                break;
            }
            if (!image.contains(p)) {
                w.bad = true;
                break;
            }
            if (p != start && w.code.count(p)) {
                w.leaders.insert(p);
                break;
            }
            const Insn in = decode(p, image.word(p));
            w.code.insert(p);
            if (in.op == Op::Invalid) {
                w.bad = true;
                break;
            }
            const Flow f = in.flow();
            // A system call may leave the routine (a thread switch); the
            // thread later resumes after it, so that is a block of its own.
            if (in.op == Op::SYSCALL) {
                push(p + 4);
                break;
            }
            if (f == Flow::None) continue;
            if (f == Flow::Rfe) {
                push(p + 4);
                break;
            }
            if (f == Flow::Stop) break;
            if (!image.contains(p + 4)) {
                w.bad = true;
                break;
            }
            w.code.insert(p + 4);
            switch (f) {
                case Flow::Branch:
                    if (image.contains(in.target)) push(in.target);
                    push(p + 8);
                    break;
                case Flow::BranchCall:
                case Flow::Call:
                    if (image.contains(in.target)) w.calls.insert(in.target);
                    push(p + 8);
                    break;
                case Flow::Jump:
                    if (image.contains(in.target)) push(in.target);
                    break;
                case Flow::CallReg:
                    push(p + 8);
                    break;
                case Flow::JumpReg:
                    w.returns = true;
                    if (in.rs != 31) {
                        std::vector<uint32_t> t = find_jump_table(image, p, in.rs);
                        if (!t.empty()) {
                            for (uint32_t a : t) push(a);
                            w.jump_tables[p] = std::move(t);
                        }
                    }
                    break;
                default:
                    break;
            }
            break;
        }
    }
    return w;
}

// Walks every entry until no walk finds a new call target.
void close_over_calls(const GuestImage& image, std::set<uint32_t>& entries) {
    std::deque<uint32_t> work(entries.begin(), entries.end());
    std::set<uint32_t> walked;
    while (!work.empty()) {
        const uint32_t e = work.front();
        work.pop_front();
        if (!walked.insert(e).second) continue;
        for (uint32_t c : walk(image, e, entries).calls)
            if (entries.insert(c).second) work.push_back(c);
    }
}

// Every instruction the walks from the known entries reach.
std::set<uint32_t> covered_code(const GuestImage& image, const std::set<uint32_t>& entries) {
    std::set<uint32_t> covered;
    for (uint32_t e : entries) {
        const Walk w = walk(image, e, entries);
        covered.insert(w.code.begin(), w.code.end());
    }
    return covered;
}

// Whole-image discovery: code that nothing calls directly (reached through
// function pointers) still sits in the text outside the functions found so
// far. The first non-zero word of each gap starts a function when a walk
// from it meets only valid code, stays in the image and returns somewhere;
// data rarely does all three.
bool add_gap_functions(const GuestImage& image, std::set<uint32_t>& entries) {
    std::set<uint32_t> covered = covered_code(image, entries);
    constexpr uint32_t kJrRa = 0x03E00008u;
    bool added = false;
    for (uint32_t p = image.base; image.contains(p); p += 4) {
        if (covered.count(p) || image.word(p) == 0) continue;
        // Functions start after padding or after the delay slot of a return.
        const bool boundary = p == image.base || image.word(p - 4) == 0 ||
                              (p - image.base >= 8 && image.word(p - 8) == kJrRa);
        if (!boundary) continue;
        const Walk w = walk(image, p, entries);
        if (!w.bad && w.returns && w.code.size() >= 2) {
            entries.insert(p);
            covered.insert(w.code.begin(), w.code.end());
            added = true;
        }
    }
    return added;
}

// Addresses the image names as data: every word outside the code found so
// far (tables of function addresses, handler slots, a vector stub kept as
// data for copying) and every lui/addiu pair, in code or data, that builds
// an address. Only addresses inside the text (before the end of the code
// found so far; the data that follows it is never a candidate) count.
std::set<uint32_t> pointer_targets(const GuestImage& image, const std::set<uint32_t>& covered,
                                   uint32_t text_end) {
    constexpr int kPairWindow = 8;  // lui to addiu, delay slots and scheduling between
    std::set<uint32_t> out;
    auto note = [&](uint32_t v) {
        if ((v & 3) == 0 && image.contains(v) && v < text_end) out.insert(v);
    };
    for (uint32_t p = image.base; image.contains(p); p += 4) {
        const uint32_t word = image.word(p);
        if (!covered.count(p)) note(word);
        const Insn in = decode(p, word);
        if (in.op != Op::ADDIU || in.rs == 0) continue;
        for (int k = 1; k <= kPairWindow && p - image.base >= 4u * uint32_t(k); k++) {
            const uint32_t q = p - 4u * uint32_t(k);
            const Insn before = decode(q, image.word(q));
            if (before.op == Op::LUI && before.rt == in.rs) {
                note((before.uimm << 16) + uint32_t(in.simm));
                break;
            }
            if (before.dest() == in.rs) break;  // the register holds something else
        }
    }
    return out;
}

// Functions reached only through a data pointer. A named address becomes a
// function when it is a plausible routine start: not inside code already
// found (a pointer into a function is a label or data, never an entry), and
// a walk from it meets only valid code, stays in the image and ends in a
// return or a jump or fall into another function (a load's delay nop makes
// the gap search start a function in the middle of another). Unlike a
// gap's first word it need not follow padding or a return: the pointer is
// the evidence.
bool add_pointer_functions(const GuestImage& image, std::set<uint32_t>& entries) {
    std::set<uint32_t> covered = covered_code(image, entries);
    if (covered.empty()) return false;
    const uint32_t text_end = *covered.rbegin() + 4;
    bool added = false;
    for (uint32_t c : pointer_targets(image, covered, text_end)) {
        if (covered.count(c) || entries.count(c) || image.word(c) == 0) continue;
        const Walk w = walk(image, c, entries);
        if (!w.bad && (w.returns || w.tail) && w.code.size() >= 2) {
            entries.insert(c);
            covered.insert(w.code.begin(), w.code.end());
            added = true;
        }
    }
    return added;
}

struct UnionFind {
    std::vector<size_t> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    size_t find(size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(size_t a, size_t b) { parent[find(a)] = find(b); }
};

}  // namespace

Program discover(const GuestImage& image, const std::vector<uint32_t>& seeds, DiscoveryMode mode) {
    Program prog;
    std::set<uint32_t> entries;
    for (uint32_t s : seeds) {
        if (image.contains(s) && (s & 3) == 0 && decode(s, image.word(s)).op != Op::Invalid)
            entries.insert(s);
        else
            prog.unknown_entries.push_back(s);
    }
    std::sort(prog.unknown_entries.begin(), prog.unknown_entries.end());
    prog.unknown_entries.erase(
        std::unique(prog.unknown_entries.begin(), prog.unknown_entries.end()),
        prog.unknown_entries.end());

    close_over_calls(image, entries);
    if (mode == DiscoveryMode::WholeImage) {
        for (;;) {
            while (add_gap_functions(image, entries)) close_over_calls(image, entries);
            if (!add_pointer_functions(image, entries)) break;
            close_over_calls(image, entries);
        }
    }

    // Final walks with every entry known; functions that share instructions
    // become one routine with several entries.
    std::vector<uint32_t> list(entries.begin(), entries.end());
    std::vector<Walk> walks;
    walks.reserve(list.size());
    for (uint32_t e : list) walks.push_back(walk(image, e, entries));
    UnionFind uf(list.size());
    std::map<uint32_t, size_t> first_owner;
    for (size_t i = 0; i < walks.size(); i++) {
        for (uint32_t a : walks[i].code) {
            auto [it, fresh] = first_owner.emplace(a, i);
            if (!fresh) uf.join(i, it->second);
        }
    }
    std::map<size_t, Routine> groups;
    for (size_t i = 0; i < walks.size(); i++) {
        Routine& r = groups[uf.find(i)];
        r.entries.push_back(list[i]);
        r.code.insert(walks[i].code.begin(), walks[i].code.end());
        r.leaders.insert(walks[i].leaders.begin(), walks[i].leaders.end());
        for (auto& [at, t] : walks[i].jump_tables) r.jump_tables[at] = t;
    }
    for (auto& [root, r] : groups) {
        std::sort(r.entries.begin(), r.entries.end());
        r.lo = *r.code.begin();
        r.hi = *r.code.rbegin() + 4;
        prog.routines.push_back(std::move(r));
    }
    std::sort(prog.routines.begin(), prog.routines.end(),
              [](const Routine& a, const Routine& b) { return a.entries[0] < b.entries[0]; });
    for (size_t i = 0; i < prog.routines.size(); i++) {
        for (uint32_t e : prog.routines[i].entries) prog.entry_owner[e] = i;
        for (uint32_t l : prog.routines[i].leaders) prog.label_owner[l] = i;
    }
    return prog;
}

}  // namespace bxt
