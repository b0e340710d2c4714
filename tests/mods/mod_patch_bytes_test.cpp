/*
 * Exercises the helpers that patches rely on: converting between text and bytes, matching names,
 * deciding whether an option's values fit an encoding, recognizing a MIPS instruction pair and
 * comparing ranges. The tests work on literals and share no state, so they can run in any order.
 */
#include "mods/mod_patch_bytes.h"

#include <gtest/gtest.h>

#include <limits>

namespace BrantovexV4 {
namespace {

TEST(PatchBytes, ParsesHexText) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    };
    // Blanks, tabs, newlines and underscores are skipped, and text made only of them is a valid
    // empty result. Digits may be of either case, but a 0x prefix is refused.
    const Case cases[] = {
        {"", true, {}},
        {" _\t\n_ ", true, {}},
        {"3c 04 80_01", true, {0x3C, 0x04, 0x80, 0x01}},
        {"DEADbeef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"abc", false, {}},
        {"0x10", false, {}},
        {"ab-cde", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(parse_hex_bytes(c.text, out), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(out, c.bytes) << c.text;
    }
    std::vector<uint8_t> untouched = {7};
    EXPECT_FALSE(parse_hex_bytes("abc", untouched));
    EXPECT_EQ(untouched, std::vector<uint8_t>{7});  // an odd count leaves the output alone
}

TEST(PatchBytes, NamesAreExact) {
    ModValueEncoding e = ModValueEncoding::u8;
    EXPECT_TRUE(parse_value_encoding("mips_lui_ori_u32", e));
    EXPECT_EQ(e, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_TRUE(parse_value_encoding("u16le", e));
    EXPECT_EQ(e, ModValueEncoding::u16le);
    // Matching is case-sensitive and needs the whole name: "u16" is not taken as short for
    // "u16le".
    EXPECT_FALSE(parse_value_encoding("U8", e));
    EXPECT_FALSE(parse_value_encoding("u16", e));
    // Starts at a value that differs from the first expected one, so the check proves that the
    // parser wrote it.
    ModIntegerPredicateOp op = ModIntegerPredicateOp::eq;
    EXPECT_TRUE(parse_integer_predicate_op("ge", op));
    EXPECT_EQ(op, ModIntegerPredicateOp::ge);
    EXPECT_TRUE(parse_integer_predicate_op("ne", op));
    EXPECT_EQ(op, ModIntegerPredicateOp::ne);
    EXPECT_FALSE(parse_integer_predicate_op("EQ", op));
}

TEST(PatchBytes, OptionRangeFitsEncoding) {
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t min, max;
        ModValueEncoding encoding;
        int64_t addend;
        bool fits;
    };
    // An option fits when min + addend is not negative and max + addend is within the encoding's
    // maximum. For example, -1..254 with addend 1 becomes 0..255 and just fits u8, while 1..65537
    // with addend -1 becomes 0..65536, one too many for u16le.
    const Case cases[] = {
        {0, 255, ModValueEncoding::u8, 0, true},
        {0, 255, ModValueEncoding::u8, 1, false},
        {0, 10, ModValueEncoding::u8, -1, false},
        {-1, 254, ModValueEncoding::u8, 1, true},
        {1, 65536, ModValueEncoding::u16le, -1, true},
        {1, 65537, ModValueEncoding::u16le, -1, false},
        {0, 4294967295, ModValueEncoding::u32le, 0, true},
        {0, 4294967295, ModValueEncoding::mips_lui_ori_u32, 0, true},
        {0, 4294967296, ModValueEncoding::mips_lui_ori_u32, 0, false},
        {0, 5, ModValueEncoding::u32le, lo, false},   // no overflow, but negative
        {0, hi, ModValueEncoding::u32le, 1, false},   // overflow
        {lo, 0, ModValueEncoding::u32le, -1, false},  // overflow downwards
    };
    for (const Case& c : cases) {
        ModOption option;
        option.kind = ModOptionKind::integer;
        option.min = c.min;
        option.max = c.max;
        // hi + 1 and lo - 1 don't fit in int64_t, and signed overflow is undefined in C++, so the
        // helper has to detect them before it adds.
        EXPECT_EQ(option_range_fits_encoding(option, c.encoding, c.addend), c.fits)
            << c.min << ".." << c.max << " encoding " << static_cast<int>(c.encoding) << " addend "
            << c.addend;
    }
}

// Words assembled by mipsel-linux-gnu-as, stored little-endian.
TEST(PatchBytes, LinkedLuiOriPair) {
    // Read as little-endian words these are 0x3C048001 and 0x34841234: lui puts 0x8001 in the
    // upper half of a0 and ori fills in 0x1234, giving 0x80011234.
    const uint8_t linked[8] = {0x01, 0x80, 0x04, 0x3C,
                               0x34, 0x12, 0x84, 0x34};                         // lui a0; ori a0,a0
    // Writes to the zero register are discarded, so the upper half would be lost.
    const uint8_t zero[8] = {0x01, 0x80, 0x00, 0x3C, 0x34, 0x12, 0x84, 0x34};   // lui zero
    // Here ori reads a1, so the value lui left in a0 is not used.
    const uint8_t other[8] = {0x01, 0x80, 0x04, 0x3C, 0x34, 0x12, 0xA4, 0x34};  // ori a0,a1
    // addiu sign-extends its immediate, so a low half of 0x8000 or more would change the upper
    // half; a pair ending in it can't be patched like lui/ori.
    const uint8_t addiu[8] = {0x01, 0x80, 0x04, 0x3C, 0x34, 0x12, 0x84, 0x24};  // addiu a0,a0
    EXPECT_TRUE(is_linked_lui_ori_pair(linked));
    EXPECT_FALSE(is_linked_lui_ori_pair(zero));
    EXPECT_FALSE(is_linked_lui_ori_pair(other));
    EXPECT_FALSE(is_linked_lui_ori_pair(addiu));
}

TEST(PatchBytes, DigestAndHexTexts) {
    EXPECT_EQ(hex_bytes({0x00, 0x0A, 0xFF}), "000aff");
    EXPECT_EQ(hex_bytes({}), "");
    // As sha256sum prints them.
    EXPECT_EQ(fingerprint_text(nullptr, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string text = "payload";
    EXPECT_EQ(fingerprint_text(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              "239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5");
    // 64 digits are the 32 bytes of a SHA-256. Only lowercase passes, the same form that
    // fingerprint_text produces, so digests can be compared as plain text.
    EXPECT_TRUE(lowercase_sha256(std::string(64, 'a')));
    EXPECT_FALSE(lowercase_sha256(std::string(64, 'A')));
    EXPECT_FALSE(lowercase_sha256(std::string(63, 'a')));
    EXPECT_FALSE(lowercase_sha256(std::string(65, 'a')));
}

TEST(PatchBytes, RangesOverlap) {
    // A range is a start and a length, with the end excluded: {0, 2} covers 0 and 1 and merely
    // touches {2, 2}. Touching ranges don't overlap, in either argument order.
    EXPECT_TRUE(ranges_overlap({3, 1}, {3, 1}));
    EXPECT_FALSE(ranges_overlap({0, 2}, {2, 2}));
    EXPECT_FALSE(ranges_overlap({4, 2}, {2, 2}));
    EXPECT_TRUE(ranges_overlap({0, 4}, {2, 1}));
}

}  // namespace
}  // namespace BrantovexV4
