/*
 * Checks the sector parity generator and the checksum routines against fixed values. The parity
 * test turns a fixture sector into one with known contents, recomputes its EDC, spoils the parity
 * area and compares the regenerated bytes with a sparse table. The second test ties the reader's
 * CRC to the bitwise helper that the CHD fixtures rely on.
 */
#include <gtest/gtest.h>

#include <map>

#include "chd_fixtures.h"
#include "runtime/disc/chd/chd_internal.h"

namespace {

using namespace chd_test;

// Known sectors at LBA 0 with 2,048 zero data bytes: every byte of the parity
// area not listed is zero.
struct ParityCase {
    const char* name;
    Kind kind;
    uint32_t edc;
    // Keyed by offset from the start of the raw sector, not from the start of the parity area.
    std::map<int, uint8_t> parity;
};

TEST(CdEcc, ParityOfKnownSectors) {
    const ParityCase cases[] = {
        {"mode 2 form 1",
         Kind::Mode2Form1,
         0x9481880B,
         {{0x822, 0xFB}, {0x826, 0xFB}, {0x86E, 0x1D}, {0x86F, 0x85}, {0x870, 0x9E}, {0x871, 0xA1},
          {0x878, 0xF3}, {0x87C, 0xF3}, {0x8C4, 0x16}, {0x8C5, 0x0D}, {0x8C6, 0x1F}, {0x8C7, 0x35},
          {0x8D6, 0x9E}, {0x8D7, 0xA1}, {0x8D8, 0x8E}, {0x8D9, 0x61}, {0x8DA, 0x72}, {0x8DB, 0xE3},
          {0x8DC, 0x62}, {0x8DD, 0x23}, {0x8EE, 0xB9}, {0x8F0, 0xD2}, {0x8F2, 0xA5}, {0x8F4, 0x67},
          {0x8F6, 0xA9}, {0x90A, 0x1F}, {0x90B, 0x35}, {0x90C, 0x1B}, {0x90D, 0x48}, {0x90E, 0x70},
          {0x90F, 0x53}, {0x910, 0x74}, {0x911, 0x2E}, {0x922, 0x42}, {0x924, 0x21}, {0x926, 0x56},
          {0x928, 0x94}, {0x92A, 0xA1}}},
        {"mode 1",
         Kind::Mode1,
         0x2B6813C5,
         {{0x81D, 0xF7}, {0x81F, 0xF5}, {0x866, 0x52}, {0x867, 0x35}, {0x868, 0xB8},
          {0x869, 0x7D}, {0x873, 0xF5}, {0x875, 0xF4}, {0x8BC, 0x97}, {0x8BD, 0x26},
          {0x8BE, 0xD0}, {0x8BF, 0x56}, {0x8C9, 0x41}, {0x8DE, 0x2D}, {0x8DF, 0x17},
          {0x8E0, 0x2E}, {0x8E1, 0x1B}, {0x8E2, 0xB1}, {0x8E3, 0x48}, {0x8E4, 0xB2},
          {0x8E5, 0x44}, {0x8F7, 0x65}, {0x8F9, 0xC2}, {0x8FB, 0xE6}, {0x8FD, 0x43},
          {0x912, 0x45}, {0x913, 0x3C}, {0x914, 0x53}, {0x915, 0x75}, {0x916, 0x33},
          {0x917, 0x2B}, {0x918, 0x25}, {0x919, 0x62}, {0x92B, 0x90}, {0x92D, 0xC1},
          {0x92F, 0x12}}},
    };
    for (const ParityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes s = make_sector(c.kind, 0, 0);
        // Same header and subheader, zero data.
        const int data = c.kind == Kind::Mode1 ? 0x10 : 0x18;
        // The fixture writes 1 in the first subheader byte, but the table was made for 0. Both
        // copies of the subheader are replaced, as the EDC and parity cover them.
        if (c.kind == Kind::Mode2Form1) {
            const uint8_t sub[4] = {0, 0, 0x08, 0};
            std::memcpy(&s[16], sub, 4);
            std::memcpy(&s[20], sub, 4);
        }
        std::memset(&s[data], 0, 2048);
        const int edc_at = c.kind == Kind::Mode1 ? 0x810 : 0x818;
        const int edc_from = c.kind == Kind::Mode1 ? 0 : 0x10;
        // Must follow the zeroing and precede the parity, which covers the EDC too. Mode 1 sums
        // from the sync at byte 0 up to 0x810; mode 2 form 1 starts after the header and sums
        // 0x808 bytes, 8 of subheader and 2,048 of data.
        put_le32(&s[edc_at], edc(&s[edc_from], size_t(edc_at - edc_from)));
        std::memset(&s[0x81C], 0xEE, 0x114);  // stale parity must be overwritten
        chd_cd_ecc_generate(s.data());
        EXPECT_EQ(
            s[edc_at] | s[edc_at + 1] << 8 | s[edc_at + 2] << 16 | uint32_t(s[edc_at + 3]) << 24,
            c.edc);
        EXPECT_EQ(s[12], 0x00);
        EXPECT_EQ(s[15], c.kind == Kind::Mode1 ? 1 : 2);  // the header is left as it was
        // 0x81C plus 0x114 is 0x930, or 2,352, so the loop runs to the last byte of the sector.
        for (int at = 0x81C; at < 0x930; ++at) {
            auto it = c.parity.find(at);
            ASSERT_EQ(s[at], it == c.parity.end() ? 0 : it->second) << "offset " << std::hex << at;
        }
    }
}

// The reader's hunk CRC (eight bytes at a time, then a tail) and the test
// helpers against the published check values.
TEST(CdEcc, CheckValues) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(chd_detail::crc16(digits, 9), 0x29B1);
    EXPECT_EQ(edc(digits, 9), 0x6EC2EDC4u);
    EXPECT_EQ(crc16(digits, 9), 0x29B1);
    Bytes long_input(1000);
    for (size_t i = 0; i < long_input.size(); ++i) long_input[i] = uint8_t(i * 31 + 7);
    // Lengths around the eight-byte step: 0 does nothing, 7 is all tail, 8 has no tail, 9 leaves
    // one byte, and 999 is 124 steps with the longest tail of 7.
    for (size_t n : {0, 7, 8, 9, 999, 1000})
        EXPECT_EQ(chd_detail::crc16(long_input.data(), n), crc16(long_input.data(), n)) << n;
}

}  // namespace
