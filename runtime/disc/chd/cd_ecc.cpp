// CD sector parity: two Reed-Solomon codes over GF(2^8) (generator 0x11D)
// laid across the sector. P codewords run down 43 columns of 24 words, Q
// codewords along 26 diagonals of 43 words; each byte plane is coded apart.
//
// Codewords are independent, so eight of them advance together in one 64-bit
// word, one byte lane each: no long chain of dependent table look-ups.
#include "runtime/disc/chd/cd_ecc.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "byte lanes assume a little-endian host");

constexpr int kHeader = 0x00C;
constexpr int kPOffset = 0x81C;
constexpr int kQOffset = 0x8C8;
constexpr int kPCodewords = 86, kPSymbols = 24;
constexpr int kQCodewords = 52, kQSymbols = 43, kQDiagonals = 26;
constexpr int kWords = 1118;  // 16-bit words from the header to the end of P

// a / (alpha + 1): alpha + 1 = 3, whose logarithm is 25.
constexpr std::array<uint8_t, 256> make_div3() {
    std::array<uint8_t, 256> exp{}, log{}, div3{};
    unsigned v = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = static_cast<uint8_t>(v);
        log[v] = static_cast<uint8_t>(i);
        v <<= 1;
        if (v & 0x100) v ^= 0x11D;
    }
    for (int i = 1; i < 256; ++i) div3[i] = exp[(log[i] + 255 - 25) % 255];
    return div3;
}
constexpr std::array<uint8_t, 256> kDiv3 = make_div3();

// Multiplies each byte lane by alpha.
inline uint64_t mul_alpha(uint64_t x) {
    return ((x & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (((x >> 7) & 0x0101010101010101ull) * 0x1D);
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint8_t lane(uint64_t v, int i) { return static_cast<uint8_t>(v >> (8 * i)); }

// Parity bytes of one codeword from its running sums.
inline void store_parity(uint8_t* sector, int at, int stride, uint8_t s0, uint8_t a) {
    const uint8_t s1 = lane(mul_alpha(a), 0);
    const uint8_t p0 = kDiv3[s0 ^ s1];
    sector[at] = p0;
    sector[at + stride] = static_cast<uint8_t>(s0 ^ p0);
}

void p_parity(uint8_t* sector) {
    // Symbol r of codeword i is byte i of row r (86 bytes a row); the last
    // group of lanes reads two bytes past a row, which are discarded.
    constexpr int kGroups = (kPCodewords + 7) / 8;
    uint64_t a[kGroups] = {}, s0[kGroups] = {};
    for (int r = 0; r < kPSymbols; ++r) {
        const uint8_t* row = sector + kHeader + kPCodewords * r;
        for (int g = 0; g < kGroups; ++g) {
            const uint64_t m = load64(row + 8 * g);
            s0[g] ^= m;
            a[g] = mul_alpha(a[g] ^ m);
        }
    }
    for (int i = 0; i < kPCodewords; ++i)
        store_parity(sector, kPOffset + i, kPCodewords, lane(s0[i / 8], i % 8),
                     lane(a[i / 8], i % 8));
}

void q_parity(uint8_t* sector) {
    // Symbol k of diagonal d is word (43d + 44k) mod 1118, both byte planes;
    // four diagonals share a 64-bit word.
    constexpr int kGroups = (kQDiagonals + 3) / 4;
    uint64_t a[kGroups] = {}, s0[kGroups] = {};
    const uint8_t* words = sector + kHeader;
    for (int k = 0; k < kQSymbols; ++k) {
        for (int g = 0; g < kGroups; ++g) {
            uint64_t m = 0;
            for (int j = 0; j < 4; ++j) {
                const int d = 4 * g + j;
                if (d >= kQDiagonals) break;
                const int w = (43 * d + 44 * k) % kWords;
                uint16_t pair;
                std::memcpy(&pair, words + 2 * w, 2);
                m |= uint64_t(pair) << (16 * j);
            }
            s0[g] ^= m;
            a[g] = mul_alpha(a[g] ^ m);
        }
    }
    for (int i = 0; i < kQCodewords; ++i) {
        const int d = i / 2, b = i % 2;
        const int l = 2 * (d % 4) + b;
        store_parity(sector, kQOffset + i, kQCodewords, lane(s0[d / 4], l), lane(a[d / 4], l));
    }
}

}  // namespace

extern "C" void chd_cd_ecc_generate(uint8_t* sector) {
    // Mode 2 parity treats the header as zero; it is put back afterwards.
    uint8_t header[4] = {};
    const bool mode2 = sector[0x00F] == 2;
    if (mode2) {
        std::memcpy(header, sector + kHeader, 4);
        std::memset(sector + kHeader, 0, 4);
    }
    p_parity(sector);
    q_parity(sector);
    if (mode2) std::memcpy(sector + kHeader, header, 4);
}
