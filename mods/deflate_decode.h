// Our raw DEFLATE decoder for archive members: canonical Huffman tables
// built from code lengths, symbols read bit by bit, and the block decoder
// with its back-reference window, into exactly the size the archive
// declares. Every length, count and distance comes from outside and is
// checked before it is used.
#ifndef BRANTOVEX_MODS_DEFLATE_DECODE_H
#define BRANTOVEX_MODS_DEFLATE_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace BrantovexV4 {

// One canonical code: counts[n] symbols have a code of n bits (counts[0]
// those without a code); symbols lists the used ones in the order of their
// codes, by length and then by value.
struct DeflateHuffman {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

// Least-significant-bit-first reader over one compressed byte range. The
// bits above bit_count in bit_buffer are always zero.
struct DeflateBits {
    const uint8_t* cursor = nullptr;
    const uint8_t* end = nullptr;
    uint64_t bit_buffer = 0;
    uint32_t bit_count = 0;
};

// Entry s of lengths is the code length of symbol s, 0 for none. Fails on a
// length above 15, on no used symbol and on an over-subscribed code; an
// incomplete code is accepted.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table);

// One symbol, most significant code bit first. Fails when the input runs
// out or no code of up to 15 bits matches; symbol is then left alone.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol);

// Inflates the raw stream in[0, size) into out, which ends up holding
// exactly declared bytes. Fails on any malformed block and when the stream
// gives more or fewer bytes than declared. Input after the final block is
// ignored.
bool deflate_inflate(const uint8_t* in, size_t size, size_t declared, std::vector<uint8_t>& out);

}  // namespace BrantovexV4

#endif
