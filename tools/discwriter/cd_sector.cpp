/*
 * Builds raw sectors in the buffer the caller passes: sync and header first, then user data, then
 * the EDC, then for Mode 1 and Form 1 the ECC. The order is binding, since the checksum covers
 * bytes already placed and the parity covers the checksum too. The CRC table is built on first use
 * and shared.
 */
#include "tools/discwriter/cd_sector.h"

#include <cstring>

#include "runtime/disc/chd/cd_ecc.h"

namespace Brantovex::Tools {

namespace {

// The EDC's CRC table (polynomial 0xD8018001, reflected).
struct Tables {
    uint32_t edc[256];
    Tables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t x = i;
            for (int k = 0; k < 8; k++) x = (x & 1) ? (x >> 1) ^ 0xD8018001u : x >> 1;
            edc[i] = x;
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

void sync_and_header(uint8_t* s, uint32_t lba, uint8_t mode) {
    static const uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(s, sync, 12);
    // Positions start two seconds in: lba 0 becomes 150, stored as 00:02:00. BCD keeps the decimal
    // digits readable in hex, 59 as 0x59.
    uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = mode;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

uint32_t cd_edc(const uint8_t* data, size_t size) {
    const Tables& t = tables();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; i++) crc = t.edc[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void cd_encode_mode1(uint8_t* s, uint32_t lba, const uint8_t* user) {
    sync_and_header(s, lba, 1);
    std::memcpy(s + 0x10, user, kForm1DataSize);
    // The Mode 1 checksum includes sync and header, unlike Mode 2, where it starts at the
    // subheader.
    put_le32(s + 0x810, cd_edc(s, 0x810));
    std::memset(s + 0x814, 0, 8);
    chd_cd_ecc_generate(s);
}

void cd_encode_mode2_form1(uint8_t* s, uint32_t lba, const uint8_t subheader[4],
                           const uint8_t* user) {
    sync_and_header(s, lba, 2);
    std::memcpy(s + 0x10, subheader, 4);
    s[0x12] &= uint8_t(~0x20);
    std::memcpy(s + 0x14, s + 0x10, 4);
    std::memcpy(s + 0x18, user, kForm1DataSize);
    put_le32(s + 0x818, cd_edc(s + 0x10, 0x808));
    chd_cd_ecc_generate(s);  // reads the Mode 2 header as zero itself
}

void cd_encode_mode2_form2(uint8_t* s, uint32_t lba, const uint8_t subheader[4],
                           const uint8_t* user) {
    sync_and_header(s, lba, 2);
    std::memcpy(s + 0x10, subheader, 4);
    s[0x12] |= 0x20;
    std::memcpy(s + 0x14, s + 0x10, 4);
    std::memcpy(s + 0x18, user, kForm2DataSize);
    // 0x91C is the 8 subheader bytes plus 2,324 of data; Form 2 has no ECC.
    put_le32(s + 0x92C, cd_edc(s + 0x10, 0x91C));
}

}  // namespace Brantovex::Tools
