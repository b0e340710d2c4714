// Control-flow discovery: from seed addresses (and, in whole-image mode, from
// every call target and code gap of the text) find the guest functions, their
// blocks and resume points, and group functions that share code into one
// routine with several entries.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "tools/translator/image.h"

namespace bxt {

// One translated routine: a guest function, or several that share code.
struct Routine {
    std::vector<uint32_t> entries;                          // ascending; entries[0] names it
    std::set<uint32_t> code;                                // addresses of its instructions
    std::set<uint32_t> leaders;                             // block starts, entries included
    std::map<uint32_t, std::vector<uint32_t>> jump_tables;  // JR address -> targets
    uint32_t lo = 0, hi = 0;                                // guest text it was translated from

    bool has_label(uint32_t addr) const { return leaders.count(addr) != 0; }
    bool is_entry(uint32_t addr) const;
    // Resume labels: every block start that is not an entry.
    std::vector<uint32_t> labels() const;
};

struct Program {
    std::vector<Routine> routines;          // ordered by first entry
    std::vector<uint32_t> unknown_entries;  // seeds with no code to translate
    // Entry address -> index of the routine that holds it.
    std::map<uint32_t, size_t> entry_owner;
    // Any block start -> index of the routine that holds it.
    std::map<uint32_t, size_t> label_owner;
};

enum class DiscoveryMode { Reachable, WholeImage };

Program discover(const GuestImage& image, const std::vector<uint32_t>& seeds, DiscoveryMode mode);

}  // namespace bxt
