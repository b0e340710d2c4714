// The decode command: run-length decoding of the parameter half-words into
// coefficient blocks, the inverse DCT, and conversion into the output
// buffer as monochrome samples (8 or 4 bits) or 24-bit / 15-bit colour
// macroblocks.
#include <cstring>

#include "runtime/core/cycles.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace mdec_detail {

namespace {

constexpr uint16_t kEndOfBlock = 0xFE00;

inline int sign10(uint32_t h) { return int32_t(h << 22) >> 22; }

inline int16_t clamp_coef(int32_t x) {
    return int16_t(x < -16384 ? -16384 : x > 16383 ? 16383 : x);
}

// Reserve `bytes` at the end of the output; null when it cannot grow.
uint8_t* output_reserve(uint32_t bytes) {
    uint32_t needed = mdec.output_size + bytes;
    if (needed < mdec.output_size) return nullptr;
    if (needed > mdec.output_capacity && !grow_output(needed)) return nullptr;
    uint8_t* p = mdec.output_buffer + mdec.output_size;
    mdec.output_size = needed;
    return p;
}

// A sample rounded to four bits as the console does: add half a step, keep
// the top four bits, and saturate at the top (a sample of 120 or more would
// otherwise wrap to the bottom).
inline uint8_t nibble_of(int8_t s) {
    const int n = (int(s) + 8) >> 4;
    return uint8_t((n > 7 ? 7 : n) & 0x0F);
}

// Depth 1: one byte a sample. Depth 0: four bits a sample, rounded, two
// samples a byte, the first in the low nibble (32 bytes a block).
void emit_mono(const int8_t* s) {
    if (mdec.output_depth == 0) {
        uint8_t* out = output_reserve(32);
        if (!out) return;
        const uint8_t flip = mdec.output_signed ? 0x00 : 0x88;
        for (int i = 0; i < 32; ++i)
            out[i] = uint8_t((nibble_of(s[2 * i]) | nibble_of(s[2 * i + 1]) << 4) ^ flip);
        return;
    }
    uint8_t* out = output_reserve(64);
    if (!out) return;
    const uint8_t flip = mdec.output_signed ? 0x00 : 0x80;
    for (int i = 0; i < 64; ++i) out[i] = uint8_t(s[i]) ^ flip;
}

void emit_colour(const int8_t (*blk)[64]) {
    const ColourFormat f{uint8_t(mdec.output_depth == 2), mdec.output_signed, mdec.output_bit15};
    uint8_t* out = output_reserve(f.depth24 ? 768 : 512);
    if (out) colour_macroblock_fast(blk, f, out);
}

}  // namespace

void decode_rle_block(const uint16_t* in, uint32_t* pos, uint32_t end, const uint8_t* table,
                      int16_t* coef) {
    std::memset(coef, 0, 64 * sizeof(int16_t));
    uint32_t p = *pos;
    mdec.decode_blocks++;
    while (p + 1 < end && in[p] == kEndOfBlock) ++p;
    if (p >= end) {
        *pos = p;
        return;
    }
    uint32_t h = in[p++];
    uint32_t q = h >> 10;
    int v = sign10(h);
    int32_t x;
    if (table[0] != 0) {
        x = v * table[0] * 16;
        x += v > 0 ? -8 : v < 0 ? 8 : 0;
    } else {
        x = v * 32;
    }
    coef[0] = clamp_coef(x);
    uint32_t k = 0;
    while (p < end && k != 63) {
        h = in[p++];
        if (h == kEndOfBlock) break;
        k += (h >> 10) + 1;
        if (k > 63) break;
        v = sign10(h);
        int32_t m = int32_t(table[k]) * int32_t(q);
        if (m != 0) {
            x = ((v * m) >> 3) * 16;
            x += v > 0 ? -8 : v < 0 ? 8 : 0;
        } else {
            x = v * 32;
        }
        coef[zigzag_to_linear[k]] = clamp_coef(x);
    }
    *pos = p;
}

void execute_decode(void) {
    g_mdec_decode_count++;
    mdec.decode_macroblocks = 0;
    mdec.decode_blocks = 0;
    mdec.decode_stop_reason = 0;
    mdec.decode_input_pos = 0;
    mdec.dma_out_words = 0;
    mdec.dma_read_underflows = 0;
    mdec.decode_input_end = mdec.input_count;
    mdec.output_size = 0;
    mdec.output_pos = 0;

    const uint16_t* in = mdec.input_buffer;
    const uint32_t end = in ? mdec.input_count : 0;
    uint32_t pos = 0;
    alignas(16) int16_t coef[64];

    if (mdec.output_depth < 2) {
        alignas(16) int8_t samples[64];
        while (pos < end) {
            decode_rle_block(in, &pos, end, mdec.luma_quant, coef);
            idct_fast(coef, mdec.scale_table, samples);
            emit_mono(samples);
            mdec.decode_macroblocks++;
        }
    } else {
        alignas(16) int8_t blk[6][64];
        while (pos < end) {
            bool whole = true;
            for (uint32_t b = 0; b < 6; ++b) {
                if (b > 0 && pos >= end) {
                    mdec.decode_stop_reason = 2 + b;
                    whole = false;
                    break;
                }
                decode_rle_block(in, &pos, end, b < 2 ? mdec.chroma_quant : mdec.luma_quant, coef);
                idct_fast(coef, mdec.scale_table, blk[b]);
            }
            if (!whole) break;
            emit_colour(blk);
            mdec.decode_macroblocks++;
        }
        mdec_last_color_decode_cycle = int64_t(psx_cycle_count);
    }
    if (mdec.decode_stop_reason == 0) mdec.decode_stop_reason = 1;
    mdec.decode_input_pos = pos;
    note_output();
}

}  // namespace mdec_detail
