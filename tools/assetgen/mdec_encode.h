// Encoder of MDEC input: colour space conversion, forward DCT, quantisation
// and run-length coding, the way movie data for the decoder is made.
#ifndef BRANTOVEX_TOOLS_ASSETGEN_MDEC_ENCODE_H
#define BRANTOVEX_TOOLS_ASSETGEN_MDEC_ENCODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace assetgen {

// Quantiser scale written into every DC word; keeps table x scale a
// multiple of 8.
constexpr int kMdecQuantScale = 8;

// An 8-bit picture, `channels` bytes a pixel, rows top to bottom.
struct Picture {
    int w = 0, h = 0, channels = 3;
    std::vector<uint8_t> px;
    uint8_t& at(int x, int y, int c) { return px[(size_t(y) * w + x) * channels + c]; }
    uint8_t at(int x, int y, int c) const { return px[(size_t(y) * w + x) * channels + c]; }
};

// The decoder's scale matrix (row-major, frequency by position, 1.0 = 65536).
std::vector<uint16_t> mdec_scale_matrix();
// A table coarser for higher frequencies, in scan order; entry 0 is 2.
std::vector<uint8_t> mdec_quant_table(int base);
// Scan position k -> 8 x column + row of the coefficient it carries.
const uint8_t* mdec_zigzag_to_linear();

// One 8x8 block of signed samples s[8y + x] into half-words ending with the
// end-of-block marker. The decoder's block comes out as 1/16 of the
// orthonormal inverse of its coefficients: DC C = 16 v Q0, AC C = 2 v m.
void mdec_encode_block(const double* s, const std::vector<uint8_t>& table,
                       std::vector<uint16_t>& out);

// A colour picture (w, h multiples of 16) into macroblocks Cr, Cb, Y1..Y4,
// column by column as movie frames are laid out. Returns the half-words.
std::vector<uint16_t> mdec_encode_colour(const Picture& im, const std::vector<uint8_t>& luma,
                                         const std::vector<uint8_t>& chroma);

// Half-words two to a word, low half first; an odd count is padded with an
// end-of-block marker.
std::vector<uint32_t> mdec_pack(std::vector<uint16_t> h);

}  // namespace assetgen

#endif
