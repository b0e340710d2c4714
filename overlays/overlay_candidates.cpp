// The candidate table and its indexes, validation against live RAM, and
// loading libraries into it: one library with all its checks, the lazy
// choice of a library for an address, and the BIOS-resident preload.
#include "overlays/overlay_candidates.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "overlays/overlay_cache.h"
#include "overlays/overlay_image_warm.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_manifest.h"
#include "overlays/overlays.h"
#include "platform/shared_library.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

// Physical addresses below 8 MiB are accepted. The page index has 2048 pages of 4 KiB, which
// covers exactly this span (2048 * 4096 = 0x800000), so changing one constant means changing the
// other.
constexpr uint32_t kPhysWindow = 0x800000u;
constexpr int kIdxSlots = 65536;
constexpr int kPages = 2048;
constexpr int kLinkCap = 262144;
constexpr int kPairCap = 4096;

// One slot of the open-addressed exact index. An entry of 0 marks a free slot; first heads the
// chain of candidates that share this physical entry address, linked through
// OverlayCandidate::next.
struct IdxSlot {
    uint32_t entry;
    int32_t first;
};
// A node of a page's list. Links are indices, not pointers, because the vector may move as it
// grows; -1 ends the list.
struct RangeLink {
    int32_t cand, next;
};
// What a fully registered library held, kept so that loaded_pair_find can recognise the same
// content under another path.
struct OverlayLoadedPair {
    uint64_t pair;
    std::vector<OverlayManifestEntry> records;
    int32_t tier, provenance;
};

// Everything here is reset together by one assignment in overlay_candidates_reset. Candidate
// numbers, link numbers and slots refer to one another, so no part can be emptied alone except the
// page index, which has its own clear.
struct CandidateState {
    std::vector<OverlayCandidate> s_cand;
    std::vector<IdxSlot> s_idx;
    std::vector<int32_t> s_range_page_head, s_range_page_tail;
    std::vector<RangeLink> s_range_links;
    int s_range_index_overflow;
    std::vector<std::string> s_loaded_paths;
    std::vector<OverlayLoadedPair> s_loaded_pairs;
    std::vector<uint32_t> s_checked;
    int s_last_file_found;
    OverlayLoadCounters n;
};
CandidateState s;

// A non-empty s_idx shows that the tables exist. Reserving CAND_CAP up front means that later
// registrations, which visit_export stops at that count, do not move the candidates, so pointers
// from overlay_cand stay good until a reset.
void ensure_tables() {
    if (!s.s_idx.empty()) return;
    s.s_cand.reserve(CAND_CAP);
    s.s_idx.assign(kIdxSlots, IdxSlot{0, -1});
    s.s_range_page_head.assign(kPages, -1);
    s.s_range_page_tail.assign(kPages, -1);
    s.n.s_range_candidate_generation = 1;
}

// Drops the three segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
// The low 16 bits of the product depend only on the low 16 bits of the entry. 0x10000 and 0x20000
// both start at slot 0, for example, and linear probing keeps them apart.
uint32_t idx_home(uint32_t entry) { return (entry * 0x9E3779B1u) & 0xFFFFu; }

// A range must lie wholly inside RAM after masking; one that runs over the end is refused, not
// wrapped. The length is compared with the room left, because m + len could overflow.
bool range_readable(uint32_t start, uint32_t len) {
    if (phys(start) >= kPhysWindow || len == 0 || memory_get_ram_ptr() == nullptr) return false;
    const uint32_t m = phys(start) & g_psx_ram_mask;
    return memory_get_ram_bytes() >= m && memory_get_ram_bytes() - m >= len;
}

uint32_t ram_word(uint32_t p) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (p & g_psx_ram_mask), 4);
    return w;
}

// Opcode 0 with function 0x08 or 0x09: JR and JALR.
bool is_special_jump(uint32_t w) {
    return (w >> 26) == 0 && ((w & 0x3F) == 0x08 || (w & 0x3F) == 0x09);
}
// Opcodes 16 to 19 are the coprocessors; 8 in the rs field selects their conditional branches.
bool is_cop_branch(uint32_t w) {
    const uint32_t op = w >> 26;
    return op >= 16 && op <= 19 && ((w >> 21) & 31) == 8;
}

// The manifest sits beside its library: "x/a.so" gives "x/a.ranges". Without the ".so" ending the
// suffix is simply appended.
std::string manifest_path(const char* path) {
    std::string p(path);
    if (p.size() > 3 && p.compare(p.size() - 3, 3, ".so") == 0) p.resize(p.size() - 3);
    return p + ".ranges";
}

// Only a whole path component counts, in either case. A "gcc" component decides at once, while
// "tcc" is merely remembered, so a path with both gives 2; with neither the tier is 0.
int path_tier(const char* path) {
    int tier = 0;
    std::string p(path);
    size_t a = 0;
    while (a <= p.size()) {
        size_t b = p.find_first_of("/\\", a);
        if (b == std::string::npos) b = p.size();
        const std::string c = p.substr(a, b - a);
        if (strcasecmp(c.c_str(), "gcc") == 0) return 2;
        if (strcasecmp(c.c_str(), "tcc") == 0) tier = 1;
        a = b + 1;
    }
    return tier;
}

int cache_index_of(const char* path) {
    for (int i = 0; i < overlay_cache_count(); i++)
        if (cache_path_equal(overlay_cache_entry(i)->path, path)) return i;
    return -1;
}

bool path_loaded(const char* path) {
    for (const std::string& p : s.s_loaded_paths)
        if (cache_path_equal(p.c_str(), path)) return true;
    return false;
}

// Ranges are compared by physical address, but entries with their segment bits, so the same code
// listed under two segments is not the same record. Order counts too.
bool same_records(const std::vector<OverlayManifestEntry>& a,
                  const std::vector<OverlayManifestEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        const OverlayManifestEntry &x = a[i], &y = b[i];
        if (x.entry != y.entry || x.crc != y.crc || x.valid != y.valid ||
            x.range_count != y.range_count)
            return false;
        for (int r = 0; r < x.range_count; r++)
            if (phys(x.range_start[r]) != phys(y.range_start[r]) ||
                x.range_len[r] != y.range_len[r])
                return false;
    }
    return true;
}

// The pair id alone is not taken as proof: tier, provenance and each record must agree as well.
bool loaded_pair_find(int tier, const OverlayManifest& m) {
    for (const OverlayLoadedPair& p : s.s_loaded_pairs)
        if (p.tier == tier && p.provenance == m.provenance && p.pair == m.pair_id &&
            same_records(p.records, m.entries))
            return true;
    return false;
}

// Appends a candidate, judges it against RAM at once and enters it in both indexes. One that does
// not match now is still registered, as state 1, and overlay_cand_validate can bring it back when
// its pages change. The caller must have checked for a free table slot and a sound manifest
// record.
void register_candidate(const OverlayManifestEntry& r, uint32_t a, OverlayFunctionFn fn,
                        int32_t owner, uint8_t tier) {
    const int32_t ci = int32_t(s.s_cand.size());
    OverlayCandidate c{};
    c.entry = phys(a);
    c.segment = r.entry & 0xE0000000u;
    c.native = fn;
    c.dll = owner;
    c.tier = tier;
    c.range_count = r.range_count;
    c.next = -1;
    for (int i = 0; i < r.range_count; i++) {
        c.range_start[i] = phys(r.range_start[i]);
        c.range_len[i] = r.range_len[i];
        if (range_readable(c.range_start[i], c.range_len[i]))
            overlay_watch_set_range(c.range_start[i], c.range_len[i]);
    }
    c.expected_crc = r.crc;
    // This sum belongs to the verdict taken just below. While it stays the same,
    // overlay_cand_validate repeats that verdict without hashing.
    c.val_gen = overlay_ranges_pagegen_sum(c.range_start, c.range_len, c.range_count);
    uint32_t crc = 0;
    c.state = overlay_ranges_crc(c.range_start, c.range_len, c.range_count, &crc) &&
                      crc == c.expected_crc &&
                      ranges_delay_slots_hashed(c.range_start, c.range_len, c.range_count)
                  ? 0
                  : 1;
    s.s_cand.push_back(c);
    // Exact index, chain ordered by tier, newest first within a tier.
    uint32_t slot = idx_home(c.entry);
    for (int probe = 0; probe < kIdxSlots; probe++, slot = (slot + 1) & 0xFFFFu) {
        IdxSlot& x = s.s_idx[slot];
        if (x.entry == c.entry) {
            int32_t* link = &x.first;
            // Only strictly higher tiers are passed over. With candidate 5 of tier 2 and candidate
            // 3 of tier 1 in the chain, a new candidate 7 of tier 1 gives 5, 7, 3.
            while (*link >= 0 && s.s_cand[size_t(*link)].tier > tier)
                link = &s.s_cand[size_t(*link)].next;
            s.s_cand[size_t(ci)].next = *link;
            *link = ci;
            break;
        }
        if (x.entry == 0) {
            x = IdxSlot{c.entry, ci};
            break;
        }
    }
    if ((a & 3u) == 0 && c.entry < kPhysWindow) overlay_exact_bit_set(a);
    for (int i = 0; i < c.range_count && !s.s_range_index_overflow; i++) {
        if (c.range_start[i] >= kPhysWindow || c.range_len[i] == 0) continue;
        uint32_t first = c.range_start[i] >> 12;
        // The sum is taken in 64 bits so that start plus length cannot wrap. A range at 0x10FF0 of
        // 0x20 bytes ends at 0x1100F and therefore joins pages 0x10 and 0x11.
        uint64_t last = (uint64_t(c.range_start[i]) + c.range_len[i] - 1) >> 12;
        if (last > kPages - 1) last = kPages - 1;
        for (uint32_t page = first; page <= last; page++) {
            const int32_t tail = s.s_range_page_tail[page];
            // Two ranges of one candidate may touch the same page. Its links are the newest ones,
            // so looking at the tail is enough to link it just once.
            if (tail >= 0 && s.s_range_links[size_t(tail)].cand == ci) continue;
            if (s.s_range_links.size() >= size_t(kLinkCap)) {
                // From here on the page index is incomplete. The flag stops all further linking
                // and makes overlay_range_page_each refuse to answer, so a missing link is not
                // taken for a missing candidate.
                s.s_range_index_overflow = 1;
                break;
            }
            const int32_t link = int32_t(s.s_range_links.size());
            s.s_range_links.push_back({ci, -1});
            if (tail >= 0)
                s.s_range_links[size_t(tail)].next = link;
            else
                s.s_range_page_head[page] = link;
            s.s_range_page_tail[page] = link;
        }
    }
    // The generation skips 0 when it wraps; ensure_tables starts it at 1 as well.
    if (++s.n.s_range_candidate_generation == 0) s.n.s_range_candidate_generation = 1;
    if (s.s_cand[size_t(ci)].state == 0) s.n.s_valid_count++;
}

// Context handed through the void pointer of the export walk. It points at locals of load_one_dll
// and is good only during that call.
struct ExportWalk {
    const OverlayManifest* m;
    const OverlayLibrary* lib;
    int32_t owner;
    uint8_t tier;
    int registered, dropped;
};

// Takes the guest address from the export's name: "func_80010000" is 13 characters, the last eight
// of them hex digits, and gives 0x80010000. Names of another length or with other digits are
// passed over without being counted. The prefix is not tested here, since load_one_dll asks the
// walk for it.
void visit_export(const char* name, void* ctx) {
    ExportWalk& w = *static_cast<ExportWalk*>(ctx);
    if (std::strlen(name) != 13) return;
    uint32_t a = 0;
    for (int i = 5; i < 13; i++) {
        const char ch = name[i];
        const int d = ch >= '0' && ch <= '9'   ? ch - '0'
                      : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                               : -1;
        if (d < 0) return;
        a = a << 4 | uint32_t(d);
    }
    if (a == 0) return;
    size_t k = 0;
    while (k < w.m->entries.size() && w.m->entries[k].entry != a) k++;
    // Without a record that has ranges there is nothing to compare with RAM, so the function is
    // counted and left out.
    if (k == w.m->entries.size() || w.m->entries[k].range_count == 0) {
        s.n.s_no_manifest++;
        return;
    }
    if (s.s_cand.size() >= size_t(CAND_CAP)) {
        s.n.s_cand_overflow++;
        w.dropped++;
        return;
    }
    if (!man_structurally_valid(&w.m->entries[k])) return;
    // The library's function table runs parallel to the manifest entries, so k serves both.
    register_candidate(w.m->entries[k], a, w.lib->functions[k], w.owner, w.tier);
    w.registered++;
}

// Tells whether RAM now holds the code of this entry, before its library is opened. The verdict is
// kept together with the page sum, so the CRC is computed again only after a change in the pages,
// or when match is still 255.
bool lazy_matches(OverlayLazyManifest& l) {
    const OverlayManifestEntry& e = l.entry;
    if (!man_structurally_valid(&e)) return false;
    uint32_t st[16], ln[16];
    for (int i = 0; i < e.range_count; i++) st[i] = phys(e.range_start[i]), ln[i] = e.range_len[i];
    const uint32_t sum = overlay_ranges_pagegen_sum(st, ln, e.range_count);
    if (l.match != 255 && sum == l.page_sum) return l.match == 0;
    uint32_t crc = 0;
    const bool ok = overlay_ranges_crc(st, ln, e.range_count, &crc);
    s.n.s_last_crc = ok ? crc : 0;
    l.page_sum = sum;
    l.match = ok && crc == e.crc && ranges_delay_slots_hashed(st, ln, e.range_count) ? 0 : 1;
    return l.match == 0;
}

// Every indexed entry of the library must match, and their number must equal function_count, so a
// library that was indexed only in part fails. This walks the whole lazy table, which is why
// callers make their cheaper count tests first.
bool lazy_bundle_matches(int ci) {
    const OverlayCacheEntry* c = overlay_cache_entry(ci);
    int walked = 0;
    for (int g = 0; g < overlay_loader_lazy_manifest_count(); g++) {
        OverlayLazyManifest* l = overlay_lazy_entry_mut(g);
        if (l->cache_index != ci) continue;
        walked++;
        if (!lazy_matches(*l)) return false;
    }
    return walked == c->function_count;
}

bool eligible(int ci, OverlayLazyManifest& l, uint32_t segment) {
    OverlayCacheEntry* c = overlay_cache_entry_mut(ci);
    if (c->tried || c->suppressed) return false;
    // The search through loaded paths is cached per entry until the list grows. The snapshot is
    // the list size plus one, so the value 0 never passes for an answer.
    if (c->loaded_snapshot != int32_t(s.s_loaded_paths.size()) + 1) {
        c->loaded_answer = path_loaded(c->path) ? 1 : 0;
        c->loaded_snapshot = int32_t(s.s_loaded_paths.size()) + 1;
    }
    if (c->loaded_answer) return false;
    // The match comes last because it may have to hash guest memory.
    return (l.entry.entry & 0xE0000000u) == segment && lazy_matches(l);
}

// Higher tier, then the later write, then the greater path.
bool better(int a, int b) {
    // A pick of -1 means none yet, so the first one offered wins. The path as last criterion keeps
    // the choice independent of the order of the scan.
    if (b < 0) return true;
    const OverlayCacheEntry *x = overlay_cache_entry(a), *y = overlay_cache_entry(b);
    if (x->tier != y->tier) return x->tier > y->tier;
    if (x->write_time != y->write_time) return x->write_time > y->write_time;
    return std::strcmp(x->path, y->path) > 0;
}

// Offers a library for two picks. A library of this region needs only the one entry to match; a
// library from any region qualifies as a bundle if it is completely indexed and all its functions
// match RAM.
void consider(int g, uint32_t base, uint32_t segment, int& region_pick, int& bundle_pick) {
    OverlayLazyManifest* l = overlay_lazy_entry_mut(g);
    const int ci = l->cache_index;
    if (!eligible(ci, *l, segment)) return;
    const OverlayCacheEntry* c = overlay_cache_entry(ci);
    if (c->region == base && better(ci, region_pick)) region_pick = ci;
    if (c->function_count > 0 && c->function_count == c->indexed_count && lazy_bundle_matches(ci) &&
        better(ci, bundle_pick))
        bundle_pick = ci;
}

// Also records the base for diagnostics, each value once and at most 256 of them.
uint32_t region_base(uint32_t pc) {
    const uint32_t base = overlay_region_base_of(pc);
    s.n.s_last_region_base = base;
    bool known = false;
    for (uint32_t b : s.s_checked) known = known || b == base;
    if (!known && s.s_checked.size() < 256) s.s_checked.push_back(base);
    return base;
}

}  // namespace

// Walks down from pc's page while the page below has its bit set in the dirty bitmap. With pages
// 0x10 and 0x11 set and the floor at 0x10000, pc 0x12345 gives 0x10000. The page of pc itself is
// not tested. The address must be physical.
uint32_t overlay_region_base_of(uint32_t pc) {
    uint32_t page = pc >> 12;
    uint32_t lowest = 0;
    if (pc >= 0x10000u) {
        const uint32_t floor_page = phys(g_dirty_ram.g_overlay_region_floor) >> 12;
        // From 0x10000 up, the walk stops at the floor page, or at page 16 when pc lies below the
        // floor. Lower addresses may go down to page 0.
        lowest = page < floor_page ? 16 : floor_page;
    }
    while (page > lowest) {
        const uint32_t below = page - 1;
        if (below / 32 >= dirty_ram_get_bitmap_word_count() ||
            !((dirty_ram_get_bitmap_word(below / 32) >> (below % 32)) & 1u))
            break;
        page = below;
    }
    return page << 12;
}

int overlay_cand_count() { return int(s.s_cand.size()); }
OverlayCandidate* overlay_cand(int index) {
    return index >= 0 && size_t(index) < s.s_cand.size() ? &s.s_cand[size_t(index)] : nullptr;
}
OverlayLoadCounters& overlay_load_counters() { return s.n; }

// p must be a physical address, as register_candidate stores it. A free slot ends the probe, which
// holds only because single entries are never removed from the table.
int32_t overlay_exact_head(uint32_t p) {
    if (s.s_idx.empty() || p == 0) return -1;
    uint32_t slot = idx_home(p);
    for (int probe = 0; probe < kIdxSlots; probe++, slot = (slot + 1) & 0xFFFFu) {
        if (s.s_idx[slot].entry == p) return s.s_idx[slot].first;
        if (s.s_idx[slot].entry == 0) return -1;
    }
    return -1;
}

// False means that the index overflowed and nothing was visited, so the caller must find
// candidates another way. True with no visit means that the page has none. A visited candidate
// touches the page but need not cover a given address in it.
bool overlay_range_page_each(uint32_t page, void (*visit)(int32_t, void*), void* ctx) {
    if (s.s_range_index_overflow) return false;
    if (page >= uint32_t(kPages) || s.s_range_page_head.empty()) return true;
    for (int32_t l = s.s_range_page_head[page]; l >= 0; l = s.s_range_links[size_t(l)].next)
        visit(s.s_range_links[size_t(l)].cand, ctx);
    return true;
}

// Unreadable ranges add nothing. The sum may wrap and is meant only for testing equality with an
// earlier one.
uint32_t overlay_ranges_pagegen_sum(const uint32_t* st, const uint32_t* ln, int n) {
    uint32_t sum = 0;
    for (int i = 0; i < n; i++)
        if (range_readable(st[i], ln[i]))
            sum += overlay_watch_pagegen_sum(phys(st[i]) & g_psx_ram_mask, ln[i]);
    return sum;
}

// One CRC runs through the ranges as if they were joined, so their order matters. *crc is written
// only on success, and callers must look at the result first.
bool overlay_ranges_crc(const uint32_t* st, const uint32_t* ln, int n, uint32_t* crc) {
    uint32_t reg = 0xFFFFFFFFu;
    for (int i = 0; i < n; i++) {
        if (!range_readable(st[i], ln[i])) return false;
        reg = crc32_update(reg, memory_get_ram_ptr() + (phys(st[i]) & g_psx_ram_mask), ln[i]);
    }
    *crc = ~reg;
    return true;
}

// Checks that the instruction after each branch is covered by the hashed ranges. MIPS executes
// that delay slot together with the branch, so a change there would otherwise escape the CRC. Each
// word of the ranges is decoded, and forms not handled here make the whole set fail.
int ranges_delay_slots_hashed(const uint32_t* st, const uint32_t* ln, int n) {
    if (n < 1 || n > 16 || memory_get_ram_ptr() == nullptr) return 0;
    // All ranges are checked before any word is read, because a delay slot may lie in a later
    // range.
    for (int i = 0; i < n; i++)
        if (ln[i] < 4 || (st[i] & 3u) || (ln[i] & 3u) || !range_readable(st[i], ln[i])) return 0;
    for (int i = 0; i < n; i++) {
        const uint32_t start = phys(st[i]);
        for (uint32_t p = start; p < start + ln[i]; p += 4) {
            const uint32_t w = ram_word(p), op = w >> 26, rt = (w >> 16) & 31;
            bool branch = is_special_jump(w) || (op >= 2 && op <= 7);
            if (op == 1) {
                // These rt values are BLTZ, BGEZ, BLTZAL and BGEZAL; another value under opcode 1
                // fails the set.
                if (rt == 0 || rt == 1 || rt == 16 || rt == 17)
                    branch = true;
                else
                    return 0;
            }
            if (is_cop_branch(w) || (op >= 20 && op <= 23)) return 0;
            if (!branch) continue;
            const uint32_t slot = p + 4;
            if (slot > 0x7FFFFCu) return 0;
            int in = -1;
            // The slot may lie in any of the ranges. For a range at 0x10000 of 0x10 bytes with a
            // jump at 0x1000C, the slot is 0x10010 and 0x10 + 4 exceeds 0x10, so another range has
            // to cover it.
            for (int k = 0; k < n && in < 0; k++)
                if (slot >= phys(st[k]) && slot - phys(st[k]) + 4 <= ln[k]) in = k;
            if (in < 0) return 0;
            const uint32_t d = ram_word(slot), dop = d >> 26;
            // A branch in the delay slot of another branch is refused.
            if (is_special_jump(d) || (dop >= 1 && dop <= 7) || is_cop_branch(d) ||
                (dop >= 20 && dop <= 23))
                return 0;
        }
    }
    return 1;
}

// Says whether the candidate may run now, and moves it between state 0 (matches) and state 1 (does
// not). An unchanged page sum repeats the last verdict, good or bad; otherwise the ranges are
// hashed again. The exact flag affects only the revalidation counter.
bool overlay_cand_validate(OverlayCandidate& c, bool exact) {
    const uint32_t sum = overlay_ranges_pagegen_sum(c.range_start, c.range_len, c.range_count);
    if (c.state == 0 && sum == c.val_gen) {
        s.n.s_gen_fastpath++;
        return true;
    }
    if (c.state == 1 && sum == c.val_gen) return false;
    s.n.s_rehashes++;
    uint32_t crc = 0;
    const bool ok = overlay_ranges_crc(c.range_start, c.range_len, c.range_count, &crc);
    s.n.s_last_crc = ok ? crc : 0;
    // Stored on a miss too, so that a stale candidate is refused cheaply until its pages change
    // again.
    c.val_gen = sum;
    if (ok && crc == c.expected_crc &&
        ranges_delay_slots_hashed(c.range_start, c.range_len, c.range_count)) {
        if (c.state != 0) {
            c.state = 0;
            s.n.s_valid_count++;
            if (exact) s.n.s_revalidations++;
        }
        return true;
    }
    s.n.s_rehash_miss++;
    if (c.state == 0) {
        s.n.s_invalidations++;
        // s_valid_count follows the candidates in state 0, so it moves only when the state does.
        if (s.n.s_valid_count) s.n.s_valid_count--;
    }
    c.state = 1;
    s.n.s_stale_blocked++;
    return false;
}

int overlay_checked_count() { return int(s.s_checked.size()); }
uint32_t overlay_checked_base(int index) {
    return index >= 0 && size_t(index) < s.s_checked.size() ? s.s_checked[size_t(index)] : 0;
}
void overlay_checked_clear() { s.s_checked.clear(); }
// Becomes 1 once try_load_region picks a library with functions, even if loading it then fails,
// and stays so until a reset.
int overlay_last_file_found() { return s.s_last_file_found; }
bool overlay_path_loaded(const char* path) { return path_loaded(path); }
int overlay_range_link_count() { return int(s.s_range_links.size()); }
// Empties only the page index. Candidates remain in the table and in the exact index, but only
// those registered afterwards get page links.
void overlay_range_index_clear() {
    ensure_tables();
    std::fill(s.s_range_page_head.begin(), s.s_range_page_head.end(), -1);
    std::fill(s.s_range_page_tail.begin(), s.s_range_page_tail.end(), -1);
    s.s_range_links.clear();
    s.s_range_index_overflow = 0;
}
int overlay_range_index_overflow() { return s.s_range_index_overflow; }

// Candidate indices and pointers obtained earlier are void after this. The tables are rebuilt at
// once, with the generation back at 1.
void overlay_candidates_reset() {
    s = CandidateState{};
    ensure_tables();
}

extern "C" {

// Returns 1 when the library must not be loaded for want of candidate slots, and 0 when there is
// room or nothing to judge. With 10 slots left and 12 needed, the entry is suppressed whole and
// eligible passes over it from then on.
int cache_entry_suppress_for_shortfall(int i, int needed) {
    OverlayCacheEntry* c = overlay_cache_entry_mut(i);
    if (c == nullptr || needed <= 0) return 0;
    if (c->suppressed) return 1;
    const int free_slots = CAND_CAP - int(s.s_cand.size());
    if (free_slots >= needed) return 0;
    // Once the table is full, the warm images are all dropped, one time; while slots remain, only
    // this entry's image is released.
    if (free_slots <= 0 && !overlay_image_warm_dropped())
        overlay_image_warm_drop_all();
    else
        overlay_image_warm_release(i);
    s.n.s_cand_overflow += uint64_t(needed);
    c->suppressed = 1;
    overlay_loader_log(
        "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots "
        "remain); native coverage is falling back to the interpreter",
        CAND_CAP, c->path, needed, free_slots);
    return 1;
}

// Returns the number of candidates registered, 0 when nothing was loaded, or -1 when the content
// duplicates a library already loaded. A module handle passed in is closed on each path. The
// manifest and the room in the table are checked before the library is opened.
int load_one_dll(const char* path, void* module) {
    ensure_tables();
    const int ci = cache_index_of(path);
    int tier = path_tier(path);
    if (ci >= 0) tier = overlay_cache_entry(ci)->tier;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string ranges = manifest_path(path);
    OverlayManifest m;
    auto release = [&]() {
        if (module) psx_library_close(module);
        return 0;
    };
    if (!parse_manifest(ranges.c_str(), m) || m.entries.empty()) {
        overlay_loader_log("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter",
                           ranges.c_str());
        return release();
    }
    // A path outside the index has no folder segment to compare with, so the manifest's own is
    // used and the test passes.
    const uint32_t folder_segment = ci >= 0 ? overlay_cache_entry(ci)->segment : m.segment;
    if (m.segment != folder_segment) {
        overlay_loader_log(
            "manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to "
            "interpreter",
            ranges.c_str(), m.segment, folder_segment);
        return release();
    }
    const bool pair_known = m.has_pair && m.provenance != kProvenanceUnknown;
    // A known duplicate adds no candidates, so it is not held to the free slots.
    if (!(pair_known && loaded_pair_find(tier, m)) && ci >= 0) {
        int needed = int(m.entries.size());
        const OverlayCacheEntry* c = overlay_cache_entry(ci);
        if (s.s_cand.size() >= size_t(CAND_CAP)) {
            if (c->suppressed) return release();
            // The table is already full, so this number no longer decides anything; it feeds the
            // overflow counter and the message.
            needed = c->indexed_count > 0 ? c->indexed_count
                                          : (c->function_count != 0 ? c->function_count : 1);
        }
        if (cache_entry_suppress_for_shortfall(ci, needed)) return release();
    }
    OverlayLibrary lib;
    const bool opened = overlay_library_open(path, overlay_cache_root(), m, lib);
    if (module) psx_library_close(module);  // the open above holds its own reference
    int result = 0;
    int registered = 0;
    if (opened) {
        const uint32_t owner = s.n.s_ndlls;
        if (pair_known && loaded_pair_find(tier, m)) {
            s.n.s_pair_aliases++;
            overlay_loader_log(
                "validated duplicate overlay pair in %s -- reusing canonical candidate bundle",
                path);
            overlay_library_close(lib);
            // Not 0, so the path is noted as loaded below and not picked again, yet no owner
            // number is used up.
            result = -1;
        } else if (owner >= OVERLAY_DLL_SLOTS) {
            overlay_loader_log("overlay DLL owner table full for %s", path);
            overlay_library_close(lib);
        } else if (CAND_CAP - s.s_cand.size() < m.entries.size()) {
            // Paths outside the index come here, as the earlier shortfall test covers only indexed
            // ones. Either the whole manifest fits or none of it is registered.
            s.n.s_cand_overflow += m.entries.size();
            overlay_loader_log(
                "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest "
                "candidates); native coverage is falling back to the interpreter",
                CAND_CAP, path, int(m.entries.size()));
            overlay_library_close(lib);
        } else {
            // The library is initialised under its owner number before any of its functions
            // becomes a candidate.
            overlay_library_init(lib, owner);
            ExportWalk w{&m, &lib, int32_t(owner), uint8_t(tier), 0, 0};
            if (psx_library_exports(path, "func_", visit_export, &w) < 0) {
                overlay_loader_log("no export dir in %s", path);
            }
            registered = w.registered;
            // Only a complete library is remembered. A partly registered one would otherwise make
            // a later full copy count as a duplicate.
            if (pair_known && registered == int(m.entries.size()) &&
                s.s_loaded_pairs.size() < size_t(kPairCap) && !loaded_pair_find(tier, m))
                s.s_loaded_pairs.push_back({m.pair_id, m.entries, tier, m.provenance});
            if (w.dropped == 0)
                overlay_loader_log("loaded %s -> %d candidates (%u no-manifest)", path, registered,
                                   s.n.s_no_manifest);
            else
                overlay_loader_log(
                    "*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; "
                    "native coverage is falling back to the interpreter. Raise CAND_CAP.",
                    CAND_CAP, path, registered, (unsigned long long)w.dropped);
            // With no candidate pointing into it, the library can be closed. Its owner number is
            // free for the next load because s_ndlls has not moved.
            if (registered == 0) {
                overlay_dll_flush_set(owner, nullptr);
                overlay_library_close(lib);
            }
            result = registered;
        }
    }
    const uint64_t us = uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count());
    s.n.s_load_last_us = us;
    if (us > s.n.s_load_max_us) s.n.s_load_max_us = us;
    s.n.s_load_total_us += us;
    // A duplicate also counts as a change here: the lazy generation advances and its path joins
    // the loaded list, which outdates the snapshots kept by eligible.
    if (result != 0) {
        overlay_loader_lazy_gen_advance();
        if (s.s_loaded_paths.size() < size_t(MAX_LOADED_DLLS)) s.s_loaded_paths.push_back(path);
        s.n.s_nloaded_paths = uint32_t(s.s_loaded_paths.size());
        if (result > 0) s.n.s_ndlls++;
    }
    return result;
}

// Loads the best library for a physical pc and returns 1 as soon as one registers candidates. That
// does not yet prove that one of them covers pc; the caller still has to look it up.
int try_load_region(uint32_t segment, uint32_t pc) {
    ensure_tables();
    const uint32_t base = region_base(pc);
    // Each failed attempt marks its pick as tried, so the next round chooses another. One round
    // more than there are entries is therefore enough to run out of picks.
    for (int attempt = 0; attempt <= overlay_cache_count(); attempt++) {
        int region_pick = -1, bundle_pick = -1;
        for (int32_t g = overlay_lazy_hash_head(pc); g >= 0;) {
            const OverlayLazyManifest* l = overlay_lazy_entry(g);
            // The hash chain can also hold other addresses, hence the comparison.
            if (phys(l->entry.entry) == pc) consider(g, base, segment, region_pick, bundle_pick);
            g = l->next_hash;
        }
        // When no library of this region starts a function at pc, pc may lie inside one. This pass
        // takes the region's entries whose ranges cover it.
        if (region_pick < 0 && pc < kPhysWindow) {
            int32_t guest = -1;
            for (int32_t link = overlay_lazy_page_head(pc >> 12); link >= 0;) {
                link = overlay_lazy_page_link(link, &guest);
                const OverlayLazyManifest* l = overlay_lazy_entry(guest);
                if (l == nullptr || phys(l->entry.entry) == pc) continue;
                if (overlay_cache_entry(l->cache_index)->region != base) continue;
                bool inside = false;
                for (int r = 0; r < l->entry.range_count; r++)
                    inside = inside || (pc >= phys(l->entry.range_start[r]) &&
                                        pc - phys(l->entry.range_start[r]) < l->entry.range_len[r]);
                if (inside) consider(guest, base, segment, region_pick, bundle_pick);
            }
        }
        // The bundle is preferred, being matched in full. The region's pick replaces it only with
        // a higher tier: tier 2 beats a bundle of tier 1, while equal tiers leave the bundle.
        int pick = bundle_pick;
        if (pick < 0 || (region_pick >= 0 &&
                         overlay_cache_entry(region_pick)->tier > overlay_cache_entry(pick)->tier))
            pick = region_pick;
        if (pick < 0) return 0;
        OverlayCacheEntry* c = overlay_cache_entry_mut(pick);
        if (c->function_count > 0) {
            overlay_image_warm_cancel(pick);
            s.s_last_file_found = 1;
            if (s.s_loaded_paths.size() >= size_t(MAX_LOADED_DLLS))
                overlay_loader_log(
                    "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays "
                    "interpreted. Raise MAX_LOADED_DLLS.",
                    MAX_LOADED_DLLS, c->path);
            else if (load_one_dll(c->path, nullptr) > 0) {
                overlay_image_warm_release(pick);
                return 1;
            }
        }
        // Reached for a library without functions, a full path table, a failed load and a
        // duplicate alike.
        c->tried = 1;
        overlay_image_warm_release(pick);
    }
    return 0;
}

// A matching region and CRC are not enough: the library must be completely indexed and all its
// functions must match RAM at this moment.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t crc) {
    for (int i = 0; i < overlay_cache_count(); i++) {
        const OverlayCacheEntry* c = overlay_cache_entry(i);
        if (c->region == region && c->crc == crc && c->function_count > 0 &&
            c->function_count == c->indexed_count && lazy_bundle_matches(i))
            return 1;
    }
    return 0;
}

// Loads the resident libraries without first comparing them with RAM. Candidates that do not match
// yet are registered as state 1 and wait for validation. Paths already loaded are skipped, so a
// repeated call does not register them twice.
void load_bios_resident_shards(void) {
    int libs = 0, cands = 0;
    for (int i = 0; i < overlay_cache_count(); i++) {
        const OverlayCacheEntry* c = overlay_cache_entry(i);
        if (!c->bios_resident || c->function_count <= 0 || c->function_count != c->indexed_count ||
            c->suppressed || path_loaded(c->path))
            continue;
        if (s.s_loaded_paths.size() >= size_t(MAX_LOADED_DLLS)) {
            overlay_loader_log(
                "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. "
                "Raise MAX_LOADED_DLLS.",
                MAX_LOADED_DLLS, c->path);
            continue;
        }
        const int n = load_one_dll(c->path, nullptr);
        // A duplicate returns -1 and must not lower the total.
        if (n > 0) libs++, cands += n;
    }
    if (libs > 0)
        overlay_loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", libs,
                           cands);
}
}
