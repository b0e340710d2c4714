/*
 * Runs lists of per-player BIOS reports through the settling call and compares the verdict it
 * returns: a status, a checksum and two player indices. A verdict names players only by their
 * place in the list, so the refusal writer needs the same reports passed again beside it, and the
 * second test covers what it says when they do not fit. The last test covers the checksum texts,
 * both read and printed, and the short BIOS tokens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/dispatch/bios_module.h"
#include "netplay/netplay_bios_settle.h"

namespace {

// Taken from the known-image table so that the label lookups below find them. Entry 0 has to be
// the one labelled SCPH-1001, because a refusal sentence spells that out, and entry 2 has to be a
// different dump.
const uint32_t k1001 = psx_known_bios_images[0].crc32;
const uint32_t k5501 = psx_known_bios_images[2].crc32;
// Must stay absent from the known-image table: the describing call then falls back to "BIOS " and
// eight hex digits.
const uint32_t kOther = 0x0badcafe;

// reported, has_openbios, has_retail, wants_openbios, retail_crc, wants_retail
NetplayBiosReport player(uint32_t crc, bool openbios, bool wants_open = false,
                         bool wants_retail = false) {
    // A zero checksum also clears has_retail, so player(0, false) is a player who reported but
    // holds neither BIOS.
    return {1,   openbios ? 1u : 0u,    crc ? 1u : 0u, wants_open ? 1u : 0u,
            crc, wants_retail ? 1u : 0u};
}
const NetplayBiosReport kSilent = {0, 1, 1, 0, k1001, 0};  // not reported: the rest is ignored

// Status 0 settles on the open BIOS, 1 on the retail dump in crc, and 2 refuses. On a refusal, two
// indices name players with different dumps; one index with -1 names a player without a usable
// dump. Unused indices are -1.
TEST(NetplayBiosSettle, Settlements) {
    struct Case {
        const char* what;
        std::vector<NetplayBiosReport> reports;
        NetplayBiosVerdict expect;
    } cases[] = {
        {"no reports", {}, {0, 0, -1, -1}},
        {"same dump, one without the open BIOS",
         {player(k1001, true, true), player(k1001, false)},
         {1, k1001, -1, -1}},
        {"same dump, both have the open BIOS, one wants it",
         {player(k1001, true, true), player(k1001, true)},
         {0, 0, -1, -1}},
        {"... and the other insists on the retail BIOS",
         {player(k1001, true, true), player(k1001, true, false, true)},
         {1, k1001, -1, -1}},
        {"same dump, nobody wants the open BIOS",
         {player(k1001, true), player(k1001, true)},
         {1, k1001, -1, -1}},
        {"different dumps, both have the open BIOS",
         {player(k1001, true), player(kOther, true)},
         {0, 0, -1, -1}},
        {"different dumps, one without the open BIOS",
         {player(k1001, false), player(kOther, true)},
         {2, 0, 0, 1}},
        {"the second has not reported, the first lacks the open BIOS",
         {player(k1001, false), kSilent},
         {2, 0, 1, -1}},
        {"the first anomaly wins",
         {player(k1001, false), player(0, false), player(kOther, false)},
         {2, 0, 1, -1}},
        {"the reference is the first dump, not the first seat",
         {player(k1001, false), player(k1001, false), player(k5501, false)},
         {2, 0, 0, 2}},
        {"one unreported player alone", {kSilent}, {0, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        // An empty vector may return a non-null data(), so null is passed by hand to cover the
        // null list with count 0.
        const NetplayBiosVerdict v = netplay_bios_settle(
            c.reports.empty() ? nullptr : c.reports.data(), int(c.reports.size()));
        EXPECT_EQ(v.status, c.expect.status) << c.what;
        EXPECT_EQ(v.crc, c.expect.crc) << c.what;
        EXPECT_EQ(v.first, c.expect.first) << c.what;
        EXPECT_EQ(v.second, c.expect.second) << c.what;
    }
    // With a valid report behind the pointer, a count of zero or below must still give status 0.
    const NetplayBiosReport one = player(k1001, false);
    EXPECT_EQ(netplay_bios_settle(&one, 0).status, 0);
    EXPECT_EQ(netplay_bios_settle(&one, -1).status, 0);
}

TEST(NetplayBiosSettle, RefusalSentences) {
    const NetplayBiosReport two[] = {player(k1001, false), player(kOther, true)};
    // Gives status 2 with first 0 and second 1. It is reused below with a shorter list and with no
    // list, where those indices no longer fit.
    const NetplayBiosVerdict v = netplay_bios_settle(two, 2);
    char out[256];
    netplay_bios_describe_refusal(&v, two, 2, out, sizeof out);
    EXPECT_STREQ(out,
                 "Players use different BIOS images (SCPH-1001 and BIOS 0badcafe), and not "
                 "everyone has OpenBIOS. Use the same BIOS dump.");
    // Shared by the cases where no pair of dumps can be named.
    const char* const no_dump =
        "A player has no usable BIOS dump for this game (or an older build), and not everyone "
        "has OpenBIOS.";
    const NetplayBiosReport missing[] = {player(k1001, false), kSilent};
    // Here second is -1, since player 1 did not report, so there is only one player to blame.
    const NetplayBiosVerdict m = netplay_bios_settle(missing, 2);
    netplay_bios_describe_refusal(&m, missing, 2, out, sizeof out);
    EXPECT_STREQ(out, no_dump);
    // Indices outside the list, or no list, give the general sentence.
    netplay_bios_describe_refusal(&v, two, 1, out, sizeof out);
    EXPECT_STREQ(out, no_dump);
    netplay_bios_describe_refusal(&v, nullptr, 2, out, sizeof out);
    EXPECT_STREQ(out, no_dump);
    // Status 1 is no refusal, so the previous sentence in out has to be wiped.
    const NetplayBiosVerdict ok = {1, k1001, -1, -1};
    netplay_bios_describe_refusal(&ok, two, 2, out, sizeof out);
    EXPECT_STREQ(out, "");
    netplay_bios_describe_refusal(&v, two, 2, out, 10);
    // Ten bytes hold nine characters and the terminator.
    EXPECT_STREQ(out, "Players u");
}

// A checksum text is exactly eight hex digits, with blanks or tabs before and a line ending after;
// anything else gives 0. "0x123456" has eight characters, but x is no hex digit.
TEST(NetplayBiosSettle, ChecksumTexts) {
    struct Parse {
        const char* text;
        uint32_t expect;
    } parses[] = {
        {" 37157331\r\n", 0x37157331},
        {"\tDeadBEEF", 0xDEADBEEF},
        {"1234567", 0},
        {"123456789", 0},
        {"12345678x", 0},
        {"12345678 x", 0},
        {"0x123456", 0},
        {"", 0},
        {"\n12345678", 0},  // only blanks and tabs lead
    };
    for (const Parse& p : parses) EXPECT_EQ(netplay_bios_parse_crc(p.text), p.expect) << p.text;
    EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);

    // Seeded so that the zero checksum is seen to clear the buffer.
    char out[32] = "x";
    netplay_bios_format_crc(0, out, sizeof out);
    EXPECT_STREQ(out, "");
    // Padding to eight digits matters: the parser would refuse the bare six.
    netplay_bios_format_crc(0xABCDEF, out, sizeof out);
    EXPECT_STREQ(out, "00abcdef");
    EXPECT_EQ(netplay_bios_parse_crc(out), 0xABCDEFu);

    // The 32-byte buffer has to hold the longest label in the table, or the comparison fails on a
    // cut text.
    for (const PsxKnownBiosImage& k : psx_known_bios_images) {
        netplay_bios_describe_crc(k.crc32, out, sizeof out);
        EXPECT_STREQ(out, k.label);
    }
    netplay_bios_describe_crc(kOther, out, sizeof out);
    EXPECT_STREQ(out, "BIOS 0badcafe");

    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    // Numbers outside 0 and 1 give an empty text, not null.
    EXPECT_STREQ(netplay_bios_token(2), "");
    EXPECT_STREQ(netplay_bios_token(-1), "");
}

}  // namespace
