// CD sector parity: two Reed-Solomon codes over GF(2^8) (generator 0x11D)
// laid across the sector. P codewords run down 43 columns of 24 words, Q
// codewords along 26 diagonals of 43 words; each byte plane is coded apart.
#include "runtime/disc/chd/cd_ecc.h"

#include <array>
#include <cstring>

namespace {

constexpr int kHeader = 0x00C;
constexpr int kPOffset = 0x81C;
constexpr int kQOffset = 0x8C8;

struct Tables {
    std::array<uint8_t, 256> mul_alpha{};
    std::array<uint8_t, 256> div3{};
    std::array<uint16_t, 86 * 24> p_index{};  // sector offsets of each P codeword
    std::array<uint16_t, 52 * 43> q_index{};
};

constexpr Tables make_tables() {
    Tables t;
    std::array<uint8_t, 256> exp{};
    std::array<uint8_t, 256> log{};
    unsigned v = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = static_cast<uint8_t>(v);
        log[v] = static_cast<uint8_t>(i);
        v <<= 1;
        if (v & 0x100) v ^= 0x11D;
    }
    for (int i = 0; i < 256; ++i) {
        unsigned y = static_cast<unsigned>(i) << 1;
        if (y & 0x100) y ^= 0x11D;
        t.mul_alpha[i] = static_cast<uint8_t>(y);
        // a / (alpha + 1): alpha + 1 = 3, whose logarithm is 25.
        t.div3[i] = i == 0 ? 0 : exp[(log[i] + 255 - 25) % 255];
    }
    for (int i = 0; i < 86; ++i)
        for (int r = 0; r < 24; ++r)
            t.p_index[i * 24 + r] = static_cast<uint16_t>(kHeader + i + 86 * r);
    for (int i = 0; i < 52; ++i) {
        const int d = i / 2, b = i % 2;
        for (int k = 0; k < 43; ++k) {
            const int wq = (43 * d + 44 * k) % 1118;
            t.q_index[i * 43 + k] = static_cast<uint16_t>(kHeader + 2 * wq + b);
        }
    }
    return t;
}

constexpr Tables kTables = make_tables();

template <int N>
void parity(uint8_t* sector, const uint16_t* index, int codewords, int parity_offset) {
    for (int i = 0; i < codewords; ++i) {
        const uint16_t* idx = index + i * N;
        uint8_t a = 0, s0 = 0;
        for (int k = 0; k < N; ++k) {
            const uint8_t m = sector[idx[k]];
            s0 ^= m;
            a = kTables.mul_alpha[a ^ m];
        }
        const uint8_t s1 = kTables.mul_alpha[a];
        const uint8_t p0 = kTables.div3[s0 ^ s1];
        sector[parity_offset + i] = p0;
        sector[parity_offset + codewords + i] = static_cast<uint8_t>(s0 ^ p0);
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
    parity<24>(sector, kTables.p_index.data(), 86, kPOffset);
    parity<43>(sector, kTables.q_index.data(), 52, kQOffset);
    if (mode2) std::memcpy(sector + kHeader, header, 4);
}
