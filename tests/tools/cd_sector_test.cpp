/*
 * Checks the sector encoders against known bytes and checksums. One test encodes all-zero user
 * data at LBA 0 in three formats, reusing one buffer, and compares headers, EDC, parity and, for
 * two formats, a CRC-32 of the whole sector. The other encodes non-zero data at a later LBA to
 * check the time header, the subheader and both ends of the user area.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "runtime/disc/crc32.h"
#include "tools/discwriter/cd_sector.h"

using namespace Brantovex::Tools;

namespace {

// Non-zero bytes of 0x81C-0x92F in the published check sectors: LBA 0, all
// data bytes zero.
const std::map<int, uint8_t> kForm1Parity = {
    {0x822, 0xFB}, {0x826, 0xFB}, {0x86E, 0x1D}, {0x86F, 0x85}, {0x870, 0x9E}, {0x871, 0xA1},
    {0x878, 0xF3}, {0x87C, 0xF3}, {0x8C4, 0x16}, {0x8C5, 0x0D}, {0x8C6, 0x1F}, {0x8C7, 0x35},
    {0x8D6, 0x9E}, {0x8D7, 0xA1}, {0x8D8, 0x8E}, {0x8D9, 0x61}, {0x8DA, 0x72}, {0x8DB, 0xE3},
    {0x8DC, 0x62}, {0x8DD, 0x23}, {0x8EE, 0xB9}, {0x8F0, 0xD2}, {0x8F2, 0xA5}, {0x8F4, 0x67},
    {0x8F6, 0xA9}, {0x90A, 0x1F}, {0x90B, 0x35}, {0x90C, 0x1B}, {0x90D, 0x48}, {0x90E, 0x70},
    {0x90F, 0x53}, {0x910, 0x74}, {0x911, 0x2E}, {0x922, 0x42}, {0x924, 0x21}, {0x926, 0x56},
    {0x928, 0x94}, {0x92A, 0xA1}};
const std::map<int, uint8_t> kMode1Parity = {
    {0x81D, 0xF7}, {0x81F, 0xF5}, {0x866, 0x52}, {0x867, 0x35}, {0x868, 0xB8}, {0x869, 0x7D},
    {0x873, 0xF5}, {0x875, 0xF4}, {0x8BC, 0x97}, {0x8BD, 0x26}, {0x8BE, 0xD0}, {0x8BF, 0x56},
    {0x8C9, 0x41}, {0x8DE, 0x2D}, {0x8DF, 0x17}, {0x8E0, 0x2E}, {0x8E1, 0x1B}, {0x8E2, 0xB1},
    {0x8E3, 0x48}, {0x8E4, 0xB2}, {0x8E5, 0x44}, {0x8F7, 0x65}, {0x8F9, 0xC2}, {0x8FB, 0xE6},
    {0x8FD, 0x43}, {0x912, 0x45}, {0x913, 0x3C}, {0x914, 0x53}, {0x915, 0x75}, {0x916, 0x33},
    {0x917, 0x2B}, {0x918, 0x25}, {0x919, 0x62}, {0x92B, 0x90}, {0x92D, 0xC1}, {0x92F, 0x12}};

void expect_parity(const std::vector<uint8_t>& s, const std::map<int, uint8_t>& nonzero,
                   const char* what) {
    // Walks the addresses of the parity area, not the map entries, so a stray non-zero byte that
    // the map does not list fails too: 0x81C is in neither map and must be 0.
    for (int at = 0x81C; at < 0x930; at++) {
        auto it = nonzero.find(at);
        EXPECT_EQ(s[size_t(at)], it == nonzero.end() ? 0 : it->second)
            << what << " at " << std::hex << at;
    }
}

uint32_t le32(const std::vector<uint8_t>& s, size_t at) {
    // The casts come before the shifts, because a byte promoted to int and shifted by 24 could
    // reach the sign bit.
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 |
           uint32_t(s[at + 3]) << 24;
}

TEST(CdSector, MatchesPublishedCheckSectors) {
    EXPECT_EQ(cd_edc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x6EC2EDC4u);
    // With the 0xCC fill, a byte the encoder forgets to write shows up; in a zeroed buffer it
    // could pass for correct output.
    std::vector<uint8_t> zero(kForm2DataSize, 0), s(kRawSectorSize, 0xCC);
    const uint8_t data_sub[4] = {0, 0, 8, 0};

    cd_encode_mode2_form1(s.data(), 0, data_sub, zero.data());
    EXPECT_EQ((std::vector<uint8_t>(s.begin(), s.begin() + 16)),
              (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0, 0, 2, 0, 2}));
    EXPECT_EQ(le32(s, 0x818), 0x9481880Bu);
    expect_parity(s, kForm1Parity, "Mode 2 Form 1");
    EXPECT_EQ(crc32_compute(s.data(), s.size()), 0x836FD3F4u);

    std::fill(s.begin(), s.end(), 0xCC);
    cd_encode_mode1(s.data(), 0, zero.data());
    EXPECT_EQ(s[15], 1);
    EXPECT_EQ(le32(s, 0x810), 0x2B6813C5u);
    expect_parity(s, kMode1Parity, "Mode 1");
    EXPECT_EQ(crc32_compute(s.data(), s.size()), 0xD12AD343u);

    std::fill(s.begin(), s.end(), 0xCC);
    // The submode passed in is 8, without the form bit, so the encoder has to add it: 8 | 0x20 =
    // 0x28.
    cd_encode_mode2_form2(s.data(), 0, data_sub, zero.data());
    EXPECT_EQ(s[0x12], 0x28);  // the form bit is set on both subheader copies
    EXPECT_EQ(s[0x16], 0x28);
    const uint8_t form2_sub[4] = {0, 0, 0x20, 0};
    cd_encode_mode2_form2(s.data(), 0, form2_sub, zero.data());
    EXPECT_EQ(le32(s, 0x92C), 0xBEB0133Fu);
}

TEST(CdSector, HeaderCarriesTheAbsoluteTime) {
    std::vector<uint8_t> user(kForm1DataSize, 0x5A), s(kRawSectorSize);
    const uint8_t sub[4] = {1, 2, 0x28, 4};  // form bit cleared for Form 1
    // The LBA of 10:59:74 at 75 sectors a second, less the 150 sectors by which absolute time runs
    // ahead: 45000 + 4425 + 74 - 150 = 49349. The header holds BCD, so 59 seconds reads as 0x59,
    // not 0x3B.
    cd_encode_mode2_form1(s.data(), 4500 * 10 + 75 * 59 + 74 - 150, sub, user.data());
    EXPECT_EQ(s[12], 0x10);
    EXPECT_EQ(s[13], 0x59);
    EXPECT_EQ(s[14], 0x74);
    EXPECT_EQ(s[0x12], 0x08);
    EXPECT_EQ(s[0x14], 1);
    // The 2048 user bytes run from 0x18 to 0x817, right up to the EDC at 0x818.
    EXPECT_EQ(s[0x18], 0x5A);
    EXPECT_EQ(s[0x817], 0x5A);
}

}  // namespace
