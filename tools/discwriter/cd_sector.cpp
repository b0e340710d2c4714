#include "tools/discwriter/cd_sector.h"

#include <cstring>

namespace Brantovex::Tools {

namespace {

struct Tables {
    uint32_t edc[256];
    uint8_t exp[512];
    uint8_t log[256];
    Tables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t x = i;
            for (int k = 0; k < 8; k++) x = (x & 1) ? (x >> 1) ^ 0xD8018001u : x >> 1;
            edc[i] = x;
        }
        uint32_t v = 1;
        for (int i = 0; i < 255; i++) {
            exp[i] = exp[i + 255] = uint8_t(v);
            log[v] = uint8_t(i);
            v <<= 1;
            if (v & 0x100) v ^= 0x11D;
        }
        exp[510] = exp[511] = exp[0];
        log[0] = 0;
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

uint8_t mul_alpha(uint8_t v) { return uint8_t((v << 1) ^ ((v & 0x80) ? 0x11D : 0)); }

uint8_t div3(uint8_t v) {
    if (!v) return 0;
    const Tables& t = tables();
    return t.exp[(t.log[v] + 255 - t.log[3]) % 255];
}

// Two parity bytes over `count` symbols picked by `at`, stored at p0 and p1.
template <typename At>
void parity(uint8_t* s, int count, At at, uint8_t* p0, uint8_t* p1) {
    uint8_t a = 0, s0 = 0;
    for (int k = 0; k < count; k++) {
        uint8_t m = s[0x0C + at(k)];
        s0 ^= m;
        a = mul_alpha(uint8_t(a ^ m));
    }
    uint8_t s1 = mul_alpha(a);
    *p0 = div3(uint8_t(s0 ^ s1));
    *p1 = uint8_t(s0 ^ *p0);
}

void ecc(uint8_t* s) {
    for (int i = 0; i < 86; i++)
        parity(s, 24, [i](int r) { return i + 86 * r; }, &s[0x81C + i], &s[0x81C + 86 + i]);
    for (int i = 0; i < 52; i++) {
        int d = i / 2, b = i % 2;
        parity(s, 43, [d, b](int k) { return 2 * ((43 * d + 44 * k) % 1118) + b; }, &s[0x8C8 + i],
               &s[0x8C8 + 52 + i]);
    }
}

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

void sync_and_header(uint8_t* s, uint32_t lba, uint8_t mode) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(s, sync, 12);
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
    put_le32(s + 0x810, cd_edc(s, 0x810));
    std::memset(s + 0x814, 0, 8);
    ecc(s);
}

void cd_encode_mode2_form1(uint8_t* s, uint32_t lba, const uint8_t subheader[4], const uint8_t* user) {
    sync_and_header(s, lba, 2);
    std::memcpy(s + 0x10, subheader, 4);
    s[0x12] &= uint8_t(~0x20);
    std::memcpy(s + 0x14, s + 0x10, 4);
    std::memcpy(s + 0x18, user, kForm1DataSize);
    put_le32(s + 0x818, cd_edc(s + 0x10, 0x808));
    // Mode 2 parity reads the header as zero.
    uint8_t header[4];
    std::memcpy(header, s + 12, 4);
    std::memset(s + 12, 0, 4);
    ecc(s);
    std::memcpy(s + 12, header, 4);
}

void cd_encode_mode2_form2(uint8_t* s, uint32_t lba, const uint8_t subheader[4], const uint8_t* user) {
    sync_and_header(s, lba, 2);
    std::memcpy(s + 0x10, subheader, 4);
    s[0x12] |= 0x20;
    std::memcpy(s + 0x14, s + 0x10, 4);
    std::memcpy(s + 0x18, user, kForm2DataSize);
    put_le32(s + 0x92C, cd_edc(s + 0x10, 0x91C));
}

}  // namespace Brantovex::Tools
