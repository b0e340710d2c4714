/*
 * Turns 16-bit samples into SPU-ADPCM by trial: each block is encoded with every filter and shift,
 * and the pair with the least squared error is kept. Encoder and decoder share one sample formula,
 * so the history carried into the next block is the one adpcm_decode will hold there. Both public
 * encoders pad to whole blocks, encode, and only then deal with the loop flags.
 */
#include "tools/assetgen/adpcm_encode.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace assetgen {
namespace {

// Weights in 1/64 for the previous sample; kK1 weights the one before it.
constexpr int kK0[5] = {0, 60, 115, 98, 122};
constexpr int kK1[5] = {0, 0, -52, -55, -60};

int clamp16(int v) { return std::clamp(v, -32768, 32767); }

// Moving n to the top of 16 bits makes a signed -1 and a raw 15 the same -4096, so encoder and
// decoder can each pass their own form.
int decode_sample(int n, int shift, int filter, int old, int older) {
    int s = int16_t(uint16_t(n << 12)) >> shift;
    s += (old * kK0[filter]) >> 6;
    s += (older * kK1[filter]) >> 6;
    return clamp16(s);
}

struct Trial {
    uint8_t nibbles[28];
    int old, older;
    double error;
};

// Predicts from decoded samples, not from the source, so rounding errors cannot build up
// unnoticed.
Trial try_block(const int16_t* x, int shift, int filter, int old, int older) {
    Trial t{};
    const int step = 1 << (12 - shift);
    for (int j = 0; j < 28; ++j) {
        int predicted = ((old * kK0[filter]) >> 6) + ((older * kK1[filter]) >> 6);
        int residual = x[j] - predicted;
        // Rounds to nearest on both sides of zero. With step 256 a residual of 3000 gives 12,
        // which the clamp cuts to 7.
        int n = residual >= 0 ? (residual + step / 2) / step : -((-residual + step / 2) / step);
        n = std::clamp(n, -8, 7);
        int s = decode_sample(n, shift, filter, old, older);
        t.error += double(s - x[j]) * (s - x[j]);
        t.nibbles[j] = uint8_t(n & 15);
        older = old;
        old = s;
    }
    t.old = old;
    t.older = older;
    return t;
}

// Blocks of x (a whole number of 28 samples), each with the filter and
// shift that keep its error smallest; flags left clear.
std::vector<uint8_t> encode_blocks(const std::vector<int16_t>& x) {
    std::vector<uint8_t> out;
    int old = 0, older = 0;
    for (size_t b = 0; b < x.size(); b += 28) {
        Trial best{};
        best.error = std::numeric_limits<double>::infinity();
        int best_shift = 0, best_filter = 0;
        for (int filter = 0; filter < 5; ++filter)
            for (int shift = 0; shift <= 12; ++shift) {
                Trial t = try_block(&x[b], shift, filter, old, older);
                // On a tie the earlier trial stays, so silence gets filter 0 and shift 0.
                if (t.error < best.error) best = t, best_shift = shift, best_filter = filter;
            }
        uint8_t block[16] = {uint8_t(best_filter << 4 | best_shift), 0};
        // Even samples take the low nibble; the OR relies on the block starting at zero.
        for (int j = 0; j < 28; ++j) block[2 + j / 2] |= uint8_t(best.nibbles[j] << (4 * (j & 1)));
        out.insert(out.end(), block, block + 16);
        old = best.old;
        older = best.older;
    }
    return out;
}

}  // namespace

std::vector<uint8_t> adpcm_encode_one_shot(const std::vector<int16_t>& pcm) {
    std::vector<int16_t> x(pcm);
    // Rounds up: 30 samples become 56, while 28 stay 28.
    x.resize((x.size() + 27) / 28 * 28, 0);
    std::vector<uint8_t> out = encode_blocks(x);
    uint8_t silent[16] = {0, kAdpcmLoopStart | kAdpcmLoopEnd | kAdpcmLoopRepeat};
    out.insert(out.end(), silent, silent + 16);
    return out;
}

std::vector<uint8_t> adpcm_encode_loop(const std::vector<int16_t>& pcm) {
    std::vector<int16_t> x(pcm);
    x.resize((x.size() + 27) / 28 * 28, 0);
    std::vector<uint8_t> out = encode_blocks(x);
    // Without a block there is no flag byte to write.
    if (out.empty()) return out;
    out[1] |= kAdpcmLoopStart;
    // Flag byte of the last block: with 32 bytes, index 17. A single block carries all three
    // flags.
    out[out.size() - 15] |= kAdpcmLoopEnd | kAdpcmLoopRepeat;
    return out;
}

std::vector<int16_t> adpcm_decode(const uint8_t* blocks, size_t bytes) {
    std::vector<int16_t> out;
    int old = 0, older = 0;
    for (size_t at = 0; at + 16 <= bytes; at += 16) {
        const uint8_t* b = blocks + at;
        int shift = b[0] & 15, filter = (b[0] >> 4) & 7;
        // Shifts 13 to 15 act as 9, and the filter is capped to stay inside the weight tables.
        if (shift > 12) shift = 9;
        if (filter > 4) filter = 4;
        for (int j = 0; j < 28; ++j) {
            int n = (b[2 + j / 2] >> (4 * (j & 1))) & 15;
            int s = decode_sample(n, shift, filter, old, older);
            out.push_back(int16_t(s));
            older = old;
            old = s;
        }
        if (b[1] & kAdpcmLoopEnd) break;
    }
    return out;
}

}  // namespace assetgen
