// Small helpers shared by the MDEC tests.
#ifndef BRANTOVEX_TESTS_DEVICES_MDEC_TEST_SUPPORT_H
#define BRANTOVEX_TESTS_DEVICES_MDEC_TEST_SUPPORT_H

#include <cstdint>
#include <vector>

#include "runtime/devices/mdec/mdec.h"

extern "C" uint64_t psx_cycle_count;

namespace mdec_test {

constexpr uint32_t kData = 0x1F801820;
constexpr uint32_t kControl = 0x1F801824;

// Command words: decode (depth 2 = 24-bit, 3 = 15-bit, 1 = 8-bit).
inline uint32_t decode_command(uint32_t depth, uint32_t words, bool is_signed = false,
                               bool bit15 = false) {
    return 0x20000000u | depth << 27 | uint32_t(is_signed) << 26 | uint32_t(bit15) << 25 |
           (words & 0xFFFF);
}

// Half-words packed two to a word, low half first; an odd count is padded
// with an end-of-block marker.
inline std::vector<uint32_t> pack(std::vector<uint16_t> h) {
    if (h.size() & 1) h.push_back(0xFE00);
    std::vector<uint32_t> w(h.size() / 2);
    for (size_t i = 0; i < w.size(); ++i) w[i] = h[2 * i] | uint32_t(h[2 * i + 1]) << 16;
    return w;
}

inline void send(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) mdec_write(kData, w);
}

inline std::vector<uint8_t> read_all_output() {
    std::vector<uint8_t> out;
    while (mdec_dma_read_ready()) {
        uint32_t w = mdec_read(kData);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    }
    return out;
}

inline std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    mdec_snapshot_write(s.data());
    return s;
}

inline uint32_t le32(const std::vector<uint8_t>& s, size_t off) {
    return s[off] | s[off + 1] << 8 | s[off + 2] << 16 | uint32_t(s[off + 3]) << 24;
}

inline void put_le32(std::vector<uint8_t>& s, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[off + i] = uint8_t(v >> (8 * i));
}

// A macroblock of six blocks whose coefficients are all zero.
inline std::vector<uint16_t> zero_macroblock() {
    std::vector<uint16_t> h;
    for (int b = 0; b < 6; ++b) {
        h.push_back(0x0000);
        h.push_back(0xFE00);
    }
    return h;
}

}  // namespace mdec_test

#endif
