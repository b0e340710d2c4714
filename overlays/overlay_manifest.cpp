// The ".ranges" parser: line rules first (length, bytes), then record
// rules, then checks over the whole record list. Any failure means there is
// no manifest at all; there is no partial result.
#include "overlays/overlay_manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Turns the text of a manifest into a list of function records, each with an entry address, a
// checksum and the RAM ranges it covers. parse_manifest reads the file and passes the text to
// parse_manifest_text, which feeds it line by line to Parser. The parser's state spans lines: an F
// line opens a record and the R lines after it add ranges to that record. When the text ends,
// records_hold checks the list, and only then does the result reach the caller.
constexpr size_t kMaxLine = 159;
constexpr size_t kMaxBeforeCr = 128;
constexpr uint32_t kPhysWindow = 0x800000u;
const char kProvenance[] = "# brantovex overlay provenance ";  // 31 bytes

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Drops the three segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and can be
// compared as the same RAM.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// Reads the numbers of one record line after its letter.
class Fields {
public:
    Fields(const char* p, const char* end) : p_(p), end_(end) {}
    // Leading zeros count towards max_digits, so nine digits fail a limit of eight whatever their
    // value. The number must end at a space or the line's end: "12G" is refused, not read as 0x12.
    bool number(unsigned max_digits, uint64_t& out) {
        while (p_ < end_ && is_space(*p_)) p_++;
        unsigned digits = 0;
        out = 0;
        while (p_ < end_ && hex_value(*p_) >= 0) {
            if (++digits > max_digits) return false;
            out = out << 4 | uint64_t(hex_value(*p_++));
        }
        return digits != 0 && (p_ == end_ || is_space(*p_));
    }
    bool only_space_left() {
        while (p_ < end_ && is_space(*p_)) p_++;
        return p_ == end_;
    }

private:
    const char* p_;
    const char* end_;
};

struct Parser {
    OverlayManifest& m;
    bool seen_s = false, seen_f = false;
    int headers = 0;

    bool line(const char* p, size_t n) {
        if (n > kMaxLine) return false;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', n));
        // Without a carriage return the whole line counts, so it may have at most 128 bytes. The
        // larger limit of 159 only matters when more text follows a carriage return.
        if (size_t(cr ? cr - p : ptrdiff_t(n)) > kMaxBeforeCr) return false;
        for (size_t i = 0; i < n; i++)
            if (p[i] == 0 || static_cast<unsigned char>(p[i]) >= 128) return false;
        // Has to run before the filter below, which would pass over the header as an ordinary line
        // because it starts with "#".
        provenance(p, n);
        const char* end = p + n;
        const char* q = p;
        while (q < end && is_space(*q)) q++;
        if (q == end) return true;
        const char kind = *q;
        // The letter must stand alone: "F 8001F000 1234" is a record, while "Foo" is ignored.
        if ((kind != 'F' && kind != 'P' && kind != 'R' && kind != 'S') ||
            (q + 1 < end && !is_space(q[1])))
            return true;  // an ordinary ignored line
        Fields f(q + 1, end);
        uint64_t a = 0, b = 0;
        switch (kind) {
            case 'S':
                // At most one S line, and it must precede the first F line, because each F line is
                // checked against the segment as it is read.
                if (!f.number(8, a) || !f.only_space_left() || seen_s || seen_f) return false;
                if (a != kSegKuseg && a != kSegKseg0 && a != kSegKseg1) return false;
                seen_s = true;
                m.segment = uint32_t(a);
                return true;
            case 'P':
                if (!f.number(16, a) || !f.only_space_left() || m.has_pair) return false;
                m.has_pair = true;
                m.pair_id = a;
                return true;
            case 'F': {
                if (!f.number(8, a) || !f.number(8, b) || !f.only_space_left()) return false;
                if ((uint32_t(a) & 0xE0000000u) != m.segment) return false;
                seen_f = true;
                OverlayManifestEntry e{};
                e.entry = uint32_t(a);
                e.crc = uint32_t(b);
                e.valid = 1;
                m.entries.push_back(e);
                return true;
            }
            default: {  // R
                if (!f.number(8, a) || !f.number(8, b) || !f.only_space_left()) return false;
                // A range before the first record is still checked for syntax, then dropped.
                if (m.entries.empty()) return true;
                OverlayManifestEntry& e = m.entries.back();
                // Tested before the zero-length case, so even an empty range fails once the record
                // is full.
                if (e.range_count >= OVERLAY_MAX_RANGES) return false;
                if (b == 0) return true;
                e.range_start[e.range_count] = uint32_t(a);
                e.range_len[e.range_count] = uint32_t(b);
                e.range_count++;
                return true;
            }
        }
    }

    void provenance(const char* p, size_t n) {
        if (n > 0 && p[n - 1] == '\r') n--;
        // The length test guarantees the 31 bytes that memcmp reads.
        if (n <= 30 || std::memcmp(p, kProvenance, 31) != 0) return;
        // A second header makes the provenance unknown for good, even if both say the same.
        if (++headers > 1) {
            m.provenance = kProvenanceUnknown;
            return;
        }
        m.provenance = kProvenanceUnknown;
        if (n == 40 && std::memcmp(p + 31, "hosted-v1", 9) == 0) m.provenance = kProvenanceHosted;
        if (n == 40 && std::memcmp(p + 31, "orphan-v1", 9) == 0) m.provenance = kProvenanceOrphan;
    }
};

// Needs at least one record, since it ends with entries.back(); the caller tests for an empty list
// first.
bool records_hold(const OverlayManifest& m) {
    for (size_t i = 0; i < m.entries.size(); i++) {
        const OverlayManifestEntry& e = m.entries[i];
        if (e.range_count < 1) return false;
        bool covered = false;
        for (int r = 0; r < e.range_count; r++) {
            const uint64_t start = phys(e.range_start[r]);
            // The sum is formed in 64 bits so that a huge length cannot wrap round to a small end.
            // Start 0x7FFFFC with length 4 ends exactly at the limit and passes; length 8 does
            // not.
            if (start >= kPhysWindow || start + e.range_len[r] > kPhysWindow) return false;
            if (phys(e.entry) >= start && phys(e.entry) < start + e.range_len[r]) covered = true;
        }
        if (!covered) return false;
    }
    // No two records start at the same physical word.
    std::vector<uint32_t> entries;
    entries.reserve(m.entries.size());
    for (const OverlayManifestEntry& e : m.entries) entries.push_back(phys(e.entry));
    // Sorting puts equal addresses side by side. It works on a copy because the record order must
    // survive: overlay_library_open matches functions to records by position.
    std::sort(entries.begin(), entries.end());
    if (std::adjacent_find(entries.begin(), entries.end()) != entries.end()) return false;
    return man_structurally_valid(&m.entries.back()) != 0;
}

}  // namespace

extern "C" int man_structurally_valid(const OverlayManifestEntry* e) {
    if (e == nullptr || !e->valid || e->range_count < 1 || e->range_count > OVERLAY_MAX_RANGES)
        return 0;
    const uint32_t seg = e->entry & 0xE0000000u;
    if ((e->entry & 3u) != 0 || phys(e->entry) >= kPhysWindow ||
        (seg != kSegKuseg && seg != kSegKseg0 && seg != kSegKseg1))
        return 0;
    bool covered = false;
    for (int i = 0; i < e->range_count; i++) {
        const uint32_t s = e->range_start[i], n = e->range_len[i];
        // Ranges must be given as 0x80000000 addresses in whole words, although the entry may lie
        // in any of the three segments; hence the coverage test below compares physical addresses.
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3u) != 0 || (n & 3u) != 0 || n < 4 ||
            uint64_t(phys(s)) + n > kPhysWindow)
            return 0;
        for (int j = 0; j < i; j++) {
            const uint64_t t = e->range_start[j];
            // The ends are exclusive: 0x80010000 with length 0x10 and a range starting at
            // 0x80010010 touch but do not overlap.
            if (uint64_t(s) < t + e->range_len[j] && t < uint64_t(s) + n) return 0;
        }
        // The entry's whole four-byte instruction must lie inside one range, not just its first
        // byte.
        if (phys(e->entry) >= phys(s) && uint64_t(phys(e->entry)) + 4 <= uint64_t(phys(s)) + n)
            covered = true;
    }
    return covered ? 1 : 0;
}

bool parse_manifest_text(const char* text, size_t size, OverlayManifest& out) {
    out = OverlayManifest{};
    OverlayManifest m;
    m.entries.reserve(1024);
    Parser p{m};
    size_t at = 0;
    while (at < size) {
        const char* lf = static_cast<const char*>(std::memchr(text + at, '\n', size - at));
        const size_t n = lf ? size_t(lf - (text + at)) : size - at;
        if (!p.line(text + at, n)) return false;
        // Steps over the line feed too. A last line without one puts the position one past size,
        // which also ends the loop.
        at += n + 1;
    }
    if (m.entries.empty() || !records_hold(m)) return false;
    out = std::move(m);
    return true;
}

bool parse_manifest(const char* path, OverlayManifest& out) {
    out = OverlayManifest{};
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) return false;
    // Running out of memory on the text or the records means no manifest.
    std::string text;
    bool whole = false;
    try {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        // fread returns 0 at the end of the file and on a read error alike; only the former sets
        // feof, so a partly read file is refused. Running out of memory leaves this false, and the
        // file is still closed below.
        whole = std::feof(f) != 0;
    } catch (const std::bad_alloc&) {
    }
    std::fclose(f);
    try {
        return whole && parse_manifest_text(text.data(), text.size(), out);
    } catch (const std::bad_alloc&) {
        out = OverlayManifest{};
        return false;
    }
}
