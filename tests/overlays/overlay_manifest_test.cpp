// The ".ranges" manifest: line rules, record rules, the checks over the
// records, provenance, and the structural check of one record.
#include <gtest/gtest.h>

#include <string>

#include "overlays/overlay_manifest.h"

namespace {

// The result is parsed into a fresh object and copied to the caller's whether or not parsing
// succeeded, so a reused `out` keeps nothing from an earlier text.
bool parses(const std::string& text, OverlayManifest* out = nullptr) {
    OverlayManifest m;
    const bool ok = parse_manifest_text(text.data(), text.size(), m);
    if (out) *out = m;
    return ok;
}

// The smallest text that parses: one function with one range of 0x40 bytes that covers its entry,
// and no S line. It ends in a line feed so that cases can put lines before or after it.
const std::string kRecord = "F 80100000 12345678\nR 80100000 00000040\n";

TEST(OverlayManifest, LineAndRecordRules) {
    // The names count the "#": 1 + 127 is 128 bytes, 1 + 128 is 129. The cases with spaces after
    // the CR probe a second limit on the whole line: 1 + 127 + 1 + 30 is 159 and passes, one more
    // space makes 160 and fails.
    const std::string long128(127, 'x'), long129(128, 'x');  // after the "#"
    const struct {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"one record", kRecord, true},
        {"comments and blank lines", "# built here\n\n" + kRecord + "   \n", true},
        {"no final line feed", "F 80100000 1\nR 80100000 40", true},
        {"either case, tabs and CR", "f x\nF\t80100000\tabCD\r\nR 80100000 40\r\n", true},
        {"F without R", "F 80100000 1\n", false},
        {"no F at all", "R 80100000 40\n", false},
        {"R before any F is ignored", "R 80200000 40\n" + kRecord, true},
        {"S 80000000 after F", kRecord + "S 80000000\n", false},
        {"S 1F000000", "S 1F000000\n" + kRecord, false},
        {"S twice", "S 80000000\nS 80000000\n" + kRecord, false},
        {"P twice", "P 1\nP 1\n" + kRecord, false},
        {"P after F", kRecord + "P FFFFFFFFFFFFFFFF\n", true},
        {"P of 17 digits", "P 10000000000000000\n" + kRecord, false},
        {"F entry in another segment", "S A0000000\n" + kRecord, false},
        {"F number of 9 digits", "F 080100000 1\nR 80100000 40\n", false},
        {"F missing its CRC", "F 80100000\nR 80100000 40\n", false},
        {"junk after the numbers", "F 80100000 1 x\nR 80100000 40\n", false},
        {"junk glued to a number", "F 80100000 1x\nR 80100000 40\n", false},
        {"line of 128 before CR", "#" + long128 + "\r\n" + kRecord, true},
        {"line of 129 before CR", "#" + long129 + "\r\n" + kRecord, false},
        {"line of 159 bytes", "#" + long128 + "\r" + std::string(30, ' ') + "\n" + kRecord, true},
        {"line of 160 bytes", "#" + long128 + "\r" + std::string(31, ' ') + "\n" + kRecord, false},
        {"byte of 128", std::string("# \x80\n") + kRecord, false},
        {"NUL byte", std::string("# \0\n", 4) + kRecord, false},
        {"two F at one entry", kRecord + kRecord, false},
        {"same physical entry, other segment",
         "S 80000000\n" + kRecord + "F 80100000 2\nR 80100000 8\n", false},
        {"entry outside its ranges", "F 80100000 1\nR 80100100 40\n", false},
        {"range beyond 8 MiB", "F 80100000 1\nR 80100000 40\nR 807FFFF0 20\n", false},
        {"R of length 0 is ignored", "F 80100000 1\nR 80100000 0\nR 80100000 40\n", true},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; `what` names
    // the row.
    for (const auto& c : cases) EXPECT_EQ(parses(c.text), c.ok) << c.what;
}

TEST(OverlayManifest, SixteenRangesAndNoMore) {
    std::string text = "F 80100000 1\n";
    // The sum is decimal, but its digits are read back as hexadecimal: i = 1 gives "80100100", i =
    // 10 gives "80101000". The starts are therefore at least 0x100 apart, and ranges of 0x10 bytes
    // cannot overlap. The first one covers the entry.
    for (int i = 0; i < 16; i++) text += "R " + std::to_string(80100000 + i * 100) + " 10\n";
    OverlayManifest m;
    ASSERT_TRUE(parses(text, &m));
    EXPECT_EQ(m.entries[0].range_count, 16);
    // A seventeenth range fails the whole manifest instead of being dropped, which would leave a
    // record describing only part of its code.
    EXPECT_FALSE(parses(text + "R 80200000 10\n"));
    EXPECT_FALSE(parses(text + "R 80200000 0\n"));  // even a length 0 is one too many
}

TEST(OverlayManifest, RecordsKeepTheirFields) {
    OverlayManifest m;
    ASSERT_TRUE(
        parses("S 00000000\nP 00000000DEADBEEF\nF 00100000 CAFE\nR 80100000 8\n"
               "R 80100010 4\n",
               &m));
    // The S line fixes the segment of the F addresses only: the entry is kept as 0x00100000 while
    // its ranges stay at 0x8010xxxx.
    EXPECT_EQ(m.segment, kSegKuseg);
    EXPECT_TRUE(m.has_pair);
    EXPECT_EQ(m.pair_id, 0xDEADBEEFull);
    ASSERT_EQ(m.entries.size(), 1u);
    const OverlayManifestEntry& e = m.entries[0];
    EXPECT_EQ(e.entry, 0x00100000u);
    EXPECT_EQ(e.crc, 0xCAFEu);
    EXPECT_EQ(e.valid, 1);
    EXPECT_EQ(e.range_count, 2);
    EXPECT_EQ(e.range_start[1], 0x80100010u);
    EXPECT_EQ(e.range_len[1], 4u);
    // Parsing a text without S and P lines shows the defaults: KSEG0 and no pair.
    ASSERT_TRUE(parses(kRecord, &m));
    EXPECT_EQ(m.segment, kSegKseg0);  // no S line
    EXPECT_FALSE(m.has_pair);
}

TEST(OverlayManifest, RangesAreWrittenAsKseg0Addresses) {
    // In a KUSEG manifest a KUSEG range address fails the structural check:
    // as the last record it rejects the manifest; before it, it only leaves
    // that function unregistered.
    const std::string kuseg = "F 00100000 1\nR 00100000 40\n";
    // This bad record is the only one, hence also the last, so the manifest fails.
    EXPECT_FALSE(parses("S 00000000\n" + kuseg));
    OverlayManifest m;
    // The same bad record now has a good one after it. Both stay in `entries`, so a caller has to
    // run the structural check on each record even after a successful parse.
    ASSERT_TRUE(parses("S 00000000\n" + kuseg + "F 00100100 1\nR 80100100 40\n", &m));
    EXPECT_EQ(man_structurally_valid(&m.entries[0]), 0);
    EXPECT_EQ(man_structurally_valid(&m.entries[1]), 1);
    // KSEG1 follows the same rule: the entry carries the manifest's segment, the range must be
    // written through KSEG0.
    EXPECT_FALSE(parses("S A0000000\nF A0100000 1\nR A0100000 40\n"));
    EXPECT_TRUE(parses("S A0000000\nF A0100000 1\nR 80100000 40\n"));
}

TEST(OverlayManifest, Provenance) {
    // The trailing space belongs to the prefix, which makes it 31 bytes long.
    const std::string header = "# brantovex overlay provenance ";
    const struct {
        std::string lines;
        int provenance;
    } cases[] = {
        {"", kProvenanceNone},
        {header + "hosted-v1\n", kProvenanceHosted},
        {header + "hosted-v1\r\n", kProvenanceHosted},
        {header + "orphan-v1\n", kProvenanceOrphan},
        {header + "hosted-v1 \n", kProvenanceUnknown},
        {header + "later-v9\n", kProvenanceUnknown},
        {header + "hosted-v1\n" + header + "hosted-v1\n", kProvenanceUnknown},
        {"# brantovex overlay provenance\n", kProvenanceNone},  // 30 bytes: no header
    };
    // Every row must parse, since an unrecognised, padded or repeated header changes only the
    // provenance and never rejects the records. Repeating even an identical valid header gives
    // unknown.
    for (const auto& c : cases) {
        OverlayManifest m;
        ASSERT_TRUE(parses(c.lines + kRecord, &m)) << c.lines;
        EXPECT_EQ(m.provenance, c.provenance) << c.lines;
    }
}

TEST(OverlayManifest, StructuralCheck) {
    // Builds a record directly, without the parser, so the check can be given shapes that a
    // manifest would not deliver. Zero initialisation matters because range_count doubles as the
    // index of the next free range.
    auto record = [](uint32_t entry, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
        OverlayManifestEntry e{};
        e.entry = entry;
        e.valid = 1;
        for (auto [start, length] : ranges) {
            e.range_start[e.range_count] = start;
            e.range_len[e.range_count] = length;
            e.range_count++;
        }
        return e;
    };
    // Each failing row is the plain record with a small change. Entry and ranges are compared by
    // physical address, so 0xA0100000 lies in a range at 0x80100000. Range ends are exclusive:
    // 0x80100000 + 0x3C ends at 0x8010003C, just before the entry word there, and 0x7FFFF0 + 0x20
    // reaches 0x800010, past the 0x800000 bytes of 8 MiB.
    const struct {
        const char* what;
        OverlayManifestEntry e;
        int ok;
    } cases[] = {
        {"plain", record(0x80100000u, {{0x80100000u, 0x40}}), 1},
        {"KSEG1 entry", record(0xA0100000u, {{0x80100000u, 0x40}}), 1},
        {"no ranges", record(0x80100000u, {}), 0},
        {"misaligned entry", record(0x80100002u, {{0x80100000u, 0x40}}), 0},
        {"entry beyond 8 MiB", record(0x80800000u, {{0x807FFF00u, 0x100}}), 0},
        {"KSEG2 entry", record(0xC0100000u, {{0x80100000u, 0x40}}), 0},
        {"KUSEG range", record(0x80100000u, {{0x00100000u, 0x40}}), 0},
        {"odd length", record(0x80100000u, {{0x80100000u, 0x42}}), 0},
        {"range past 8 MiB", record(0x807FFFF0u, {{0x807FFFF0u, 0x20}}), 0},
        {"overlapping ranges", record(0x80100000u, {{0x80100000u, 0x40}, {0x80100020u, 8}}), 0},
        {"entry word not covered", record(0x8010003Cu, {{0x80100000u, 0x3C}}), 0},
        {"entry in the second range", record(0x80100100u, {{0x80100000u, 8}, {0x80100100u, 4}}), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(man_structurally_valid(&c.e), c.ok) << c.what;
    // Identical to the plain row that passes, so clearing `valid` is the sole cause of the
    // failure.
    OverlayManifestEntry invalid = record(0x80100000u, {{0x80100000u, 0x40}});
    invalid.valid = 0;
    EXPECT_EQ(man_structurally_valid(&invalid), 0);
    EXPECT_EQ(man_structurally_valid(nullptr), 0);
}

TEST(OverlayManifest, MissingFileIsNoManifest) {
    OverlayManifest m;
    // A file that cannot be opened and a null path both give a plain false, so callers need no
    // separate test for either.
    EXPECT_FALSE(parse_manifest("/nonexistent/00100000_00000000.ranges", m));
    EXPECT_FALSE(parse_manifest(nullptr, m));
}

}  // namespace
