/*
 * Turns a raw DEFLATE stream into a buffer whose size is fixed in advance. deflate_inflate runs a
 * one-shot Inflater, whose run() reads each block header and picks stored(), fixed() or dynamic();
 * the last two build their Huffman tables and finish in codes(). The input position bits_ and the
 * output position at_ carry over from block to block, so a back-reference may reach into earlier
 * blocks. decode_symbol buffers bytes ahead of need, which is why stored() must empty the buffer
 * before it copies from the cursor.
 */
#include "mods/deflate_decode.h"

#include <algorithm>

namespace BrantovexV4 {

namespace {

// Indexed by symbol - 257. Symbol 266 is index 9: base 13 plus one extra bit gives a length of 13
// or 14.
constexpr uint16_t length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself: symbol 10 has base 33 and four extra bits, so it covers
// 33 to 48.
constexpr uint16_t distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code-length code's lengths.
constexpr uint8_t length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// n fixed-width bits (n at most 16), first bit in bit 0.
bool read_bits(DeflateBits& b, uint32_t n, uint32_t& value) {
    // For n = 0 nothing is fetched and value becomes 0, which symbols without extra bits rely on.
    // When input runs out, value is unchanged but the bytes fetched so far stay buffered.
    while (b.bit_count < n) {
        if (b.cursor == b.end) return false;
        b.bit_buffer |= uint64_t(*b.cursor++) << b.bit_count;
        b.bit_count += 8;
    }
    value = uint32_t(b.bit_buffer & ((uint64_t(1) << n) - 1));
    b.bit_buffer >>= n;
    b.bit_count -= n;
    return true;
}

class Inflater {
public:
    Inflater(const uint8_t* in, size_t size, size_t declared, std::vector<uint8_t>& out)
        : declared_(declared), out_(out) {
        bits_.cursor = in;
        bits_.end = in + size;
        // The whole size is allocated before any input is read. After a failure out still has
        // declared bytes, zero from at_ onwards.
        out_.assign(declared, 0);
    }

    bool run() {
        uint32_t final_block = 0, type = 0;
        do {
            if (!read_bits(bits_, 1, final_block) || !read_bits(bits_, 2, type)) return false;
            bool ok = false;
            if (type == 0)
                ok = stored();
            else if (type == 1)
                ok = fixed();
            else if (type == 2)
                ok = dynamic();
            // Block type 3 matches no branch above and fails here.
            if (!ok) return false;
        } while (final_block == 0);
        // Excess output is refused where it would be written; this catches a stream that ends
        // short.
        return at_ == declared_;
    }

private:
    DeflateBits bits_;
    size_t declared_;
    // Never above declared_, so declared_ - at_ cannot wrap and is the room left.
    size_t at_ = 0;
    std::vector<uint8_t>& out_;
    DeflateHuffman literal_, distance_, code_lengths_;
    std::vector<uint8_t> lengths_;

    bool stored() {
        // The partial byte is dropped; whole bytes still buffered are data.
        bits_.bit_buffer >>= bits_.bit_count % 8;
        // The shift comes first because it needs the old count: of 13 buffered bits, 5 are dropped
        // and 8 stay.
        bits_.bit_count -= bits_.bit_count % 8;
        uint32_t len = 0, nlen = 0;
        if (!read_bits(bits_, 16, len) || !read_bits(bits_, 16, nlen)) return false;
        if ((len ^ 0xFFFFu) != nlen || declared_ - at_ < len) return false;
        uint32_t byte = 0;
        // Bytes that decode_symbol buffered during an earlier block come before the cursor. The
        // bit count is a multiple of 8 here, so read_bits cannot fail.
        while (len != 0 && bits_.bit_count != 0) {
            read_bits(bits_, 8, byte);
            out_[at_++] = uint8_t(byte);
            len--;
        }
        if (size_t(bits_.end - bits_.cursor) < len) return false;
        std::copy(bits_.cursor, bits_.cursor + len, out_.begin() + std::ptrdiff_t(at_));
        bits_.cursor += len;
        at_ += len;
        return true;
    }

    bool fixed() {
        // These lengths fill the code space exactly, so symbols 286 and 287 get codes too; codes()
        // rejects them, as it does distance symbols 30 and 31.
        lengths_.assign(288, 8);
        for (size_t s = 144; s < 256; s++) lengths_[s] = 9;
        for (size_t s = 256; s < 280; s++) lengths_[s] = 7;
        if (!build_huffman(lengths_, literal_)) return false;
        lengths_.assign(32, 5);
        return build_huffman(lengths_, distance_) && codes();
    }

    bool dynamic() {
        uint32_t hlit = 0, hdist = 0, hclen = 0;
        if (!read_bits(bits_, 5, hlit) || !read_bits(bits_, 5, hdist) ||
            !read_bits(bits_, 4, hclen))
            return false;
        hlit += 257;
        hdist += 1;
        hclen += 4;
        // Lengths the block does not send stay 0, so those symbols have no code.
        lengths_.assign(19, 0);
        for (uint32_t i = 0; i < hclen; i++) {
            uint32_t v = 0;
            if (!read_bits(bits_, 3, v)) return false;
            lengths_[length_order[i]] = uint8_t(v);
        }
        if (!build_huffman(lengths_, code_lengths_)) return false;

        // Literal/length and distance lengths form one sequence; a repeat
        // may run from the one into the other.
        const uint32_t total = hlit + hdist;
        lengths_.assign(total, 0);
        uint32_t n = 0;
        while (n < total) {
            uint16_t sym = 0;
            if (!decode_symbol(bits_, code_lengths_, sym)) return false;
            if (sym < 16) {
                lengths_[n++] = uint8_t(sym);
                continue;
            }
            uint32_t repeat = 0, value = 0;
            if (sym == 16) {
                if (n == 0 || !read_bits(bits_, 2, repeat)) return false;
                value = lengths_[n - 1];
                repeat += 3;
            } else if (sym == 17) {
                if (!read_bits(bits_, 3, repeat)) return false;
                repeat += 3;
            } else if (sym == 18) {
                if (!read_bits(bits_, 7, repeat)) return false;
                repeat += 11;
            } else {
                return false;
            }
            // n is below total, so the subtraction cannot wrap. With 5 entries left, even symbol
            // 18's shortest run of 11 fails.
            if (total - n < repeat) return false;
            while (repeat-- != 0) lengths_[n++] = uint8_t(value);
        }
        // Copied out before the resize below cuts this tail off.
        std::vector<uint8_t> dist(lengths_.begin() + hlit, lengths_.end());
        lengths_.resize(hlit);
        return build_huffman(lengths_, literal_) && build_huffman(dist, distance_) && codes();
    }

    // Literals, lengths and distances up to the end-of-block symbol.
    bool codes() {
        uint8_t* out = out_.data();
        for (;;) {
            uint16_t sym = 0;
            if (!decode_symbol(bits_, literal_, sym)) return false;
            if (sym < 256) {
                if (at_ == declared_) return false;
                out[at_++] = uint8_t(sym);
                continue;
            }
            if (sym == 256) return true;
            if (sym > 285) return false;
            uint32_t extra = 0;
            if (!read_bits(bits_, length_extra[sym - 257], extra)) return false;
            const size_t length = length_base[sym - 257] + extra;
            uint16_t dsym = 0;
            if (!decode_symbol(bits_, distance_, dsym) || dsym > 29) return false;
            if (!read_bits(bits_, distance_extra[dsym], extra)) return false;
            const size_t distance = distance_base[dsym] + extra;
            if (distance > at_ || declared_ - at_ < length) return false;
            // Byte by byte: an overlapping copy repeats what it has just written.
            const uint8_t* from = out + (at_ - distance);
            // With distance 1 after an 'a', length 4 writes "aaaa", since each step reads the byte
            // the step before wrote.
            uint8_t* to = out + at_;
            for (size_t i = 0; i < length; i++) to[i] = from[i];
            at_ += length;
        }
    }
};

}  // namespace

// A counting sort by length. Lengths {2, 1, 3, 3} give symbols {1, 0, 2, 3}, with the codes 0, 10,
// 110 and 111 in that order.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table) {
    for (uint16_t& c : table.counts) c = 0;
    table.symbols.clear();
    for (uint8_t len : lengths) {
        if (len > 15) return false;
        table.counts[len]++;
    }
    if (table.counts[0] == lengths.size()) return false;
    // left is the number of n-bit codes still free, doubling with each added bit. {2, 1, 3, 3}
    // leaves 1, 1, 0; {1, 1, 1} gives 2 - 3 = -1 and fails.
    int32_t left = 1;
    for (int n = 1; n <= 15; n++) {
        left = left * 2 - table.counts[n];
        if (left < 0) return false;
    }
    uint32_t slot[16] = {};
    // slot[n] is where the n-bit symbols start; filling in ascending s keeps equal lengths ordered
    // by value.
    for (int n = 1; n < 15; n++) slot[n + 1] = slot[n] + table.counts[n];
    table.symbols.resize(lengths.size() - table.counts[0]);
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s] != 0) table.symbols[slot[lengths[s]]++] = uint16_t(s);
    return true;
}

bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol) {
    // Whole bytes are fetched ahead while they fit; the code is still taken
    // one bit and one length at a time, and no bit past the code is used.
    while (bits.bit_count <= 56 && bits.cursor != bits.end) {
        bits.bit_buffer |= uint64_t(*bits.cursor++) << bits.bit_count;
        bits.bit_count += 8;
    }
    uint64_t buffer = bits.bit_buffer;
    uint32_t left = bits.bit_count;
    // first is the lowest n-bit code and index its place in symbols. With lengths {2, 1, 3, 3} and
    // bits 1, 1, 0, code is 1, 3, 6 against first 0, 2, 6; at three bits 6 < 6 + 2 matches at
    // index 2, symbol 2.
    uint32_t code = 0, first = 0, index = 0;
    for (int n = 1; n <= 15; n++) {
        if (left == 0) return false;
        code |= uint32_t(buffer & 1u);
        buffer >>= 1;
        left--;
        const uint32_t count = table.counts[n];
        if (code < first + count) {
            const size_t at = index + (code - first);
            // A table whose build failed can have counts but no symbols.
            if (at >= table.symbols.size()) return false;
            symbol = table.symbols[at];
            // Only a match commits the consumed bits; until then they are taken from local copies.
            bits.bit_buffer = buffer;
            bits.bit_count = left;
            return true;
        }
        index += count;
        first = (first + count) * 2;
        code *= 2;
    }
    return false;
}

bool deflate_inflate(const uint8_t* in, size_t size, size_t declared, std::vector<uint8_t>& out) {
    return Inflater(in, size, declared, out).run();
}

}  // namespace BrantovexV4
