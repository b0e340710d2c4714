// The compressed hunk map: a Huffman-coded run of hunk types followed by the
// per-hunk lengths, CRCs and references, read as a big-endian bit stream.
#include <array>

#include "runtime/disc/chd/chd_internal.h"

namespace chd_detail {

namespace {

// Table k gives the CRC contribution of a byte followed by k zero bytes, so
// eight bytes fold into the register at once.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16_tables() {
    // Each table is 256 partial results of crc16's eight-byte step, computed at compile time.
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte enters at the top of the 16-bit register; what is shifted above bit 15 is
        // dropped by the cast below.
        unsigned c = i << 8;
        for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        t[0][i] = static_cast<uint16_t>(c);
    }
    // Appending a zero byte is one ordinary table step, so each table follows from the one before
    // it. Table 0 has to be complete first, as it supplies every step.
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}
constexpr auto kCrc16Tables = make_crc16_tables();
constexpr const std::array<uint16_t, 256>& kCrc16 = kCrc16Tables[0];

// Most significant bit first; reading past the end yields zeros and marks the
// stream as overrun, which the caller turns into an error.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t bytes) : data_(data), bits_(uint64_t(bytes) * 8) {}

    // Looks ahead without moving, so a decoder may peek 8 bits near the end of the stream and use
    // only the first few. `count` must not exceed 32, the width of the result.
    uint32_t peek(int count) const {
        uint64_t v = 0;
        for (int i = 0; i < count; ++i) {
            const uint64_t p = pos_ + uint64_t(i);
            // Bit p is counted from the top of byte p >> 3: p = 10 is bit 5 of byte 1.
            const unsigned bit = p < bits_ ? (data_[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
            v = (v << 1) | bit;
        }
        return static_cast<uint32_t>(v);
    }
    void skip(int count) { pos_ += uint64_t(count); }
    uint32_t read(int count) {
        const uint32_t v = peek(count);
        skip(count);
        return v;
    }
    // Counts the bits consumed, not those peeked at; a stream used up to its very last bit is not
    // overrun.
    bool overrun() const { return pos_ > bits_; }

private:
    const uint8_t* data_;
    uint64_t bits_;
    uint64_t pos_ = 0;
};

// Canonical Huffman code over 16 symbols of at most 8 bits, in the
// container's own convention: longer codes take the numerically smaller values.
class TypeHuffman {
public:
    static constexpr int kSymbols = 16;
    static constexpr int kMaxBits = 8;

    // Reads the 16 code lengths as 4-bit values in which 1 is an escape: 1, 1 stands for a single
    // length 1, while 1, v, n repeats v for n + 3 symbols. The values 1, 0, 2 thus leave five
    // symbols without a code.
    bool import_tree(BitReader& br) {
        std::array<uint8_t, kSymbols> len{};
        for (int i = 0; i < kSymbols;) {
            uint32_t v = br.read(4);
            if (v != 1) {
                len[i++] = static_cast<uint8_t>(v);
                continue;
            }
            v = br.read(4);
            if (v == 1) {
                len[i++] = 1;
                continue;
            }
            const uint32_t repeat = br.read(4) + 3;
            for (uint32_t r = 0; r < repeat; ++r) {
                if (i >= kSymbols) return false;
                len[i++] = static_cast<uint8_t>(v);
            }
        }
        return !br.overrun() && build(len);
    }

    // Returns the next symbol, or -1 for a bit pattern no code matches.
    int decode(BitReader& br) const {
        // The next 8 bits serve as index whatever the code's length, because build() stores the
        // same entry under every index that begins with that code.
        const Entry e = lookup_[br.peek(kMaxBits)];
        if (e.length == 0) return -1;
        br.skip(e.length);
        return e.symbol;
    }

private:
    struct Entry {
        uint8_t symbol = 0;
        uint8_t length = 0;  // 0: no code
    };

    // Hands out codes from the longest length down. The codes of one length must pair up into
    // whole prefixes one bit shorter, so an odd total is refused. Lengths 1, 2, 2 give start[2] =
    // 0 and start[1] = 1, hence the codes 1, 00 and 01.
    bool build(const std::array<uint8_t, kSymbols>& len) {
        std::array<uint32_t, kMaxBits + 1> count{};
        for (uint8_t l : len) {
            if (l > kMaxBits) return false;
            if (l) ++count[l];
        }
        std::array<uint32_t, kMaxBits + 1> start{};
        uint32_t cur = 0;
        for (int l = kMaxBits; l > 0; --l) {
            const uint32_t next = (cur + count[l]) >> 1;
            // Length 1 is exempt, so a tree with one single-bit code passes; the patterns it
            // leaves open decode to -1.
            if (l != 1 && next * 2 != cur + count[l]) return false;
            start[l] = cur;
            cur = next;
        }
        lookup_.fill(Entry{});
        for (int s = 0; s < kSymbols; ++s) {
            const int l = len[s];
            if (!l) continue;
            const uint32_t code = start[l]++;
            const int shift = kMaxBits - l;
            // Refuses more codes than 8 bits can tell apart: with three codes of length 1 the
            // third would end at 3 << 7 = 384, past the 256 entries.
            if (((code + 1) << shift) > lookup_.size()) return false;
            for (uint32_t j = code << shift; j < ((code + 1) << shift); ++j)
                lookup_[j] = Entry{static_cast<uint8_t>(s), static_cast<uint8_t>(l)};
        }
        return true;
    }

    std::array<Entry, 1u << kMaxBits> lookup_{};
};

// Symbols that never reach the finished map: 7 and 8 start runs, 9 to 13 are short forms that the
// second pass rewrites to kHunkSelf or kHunkParent.
constexpr int kRleSmall = 7;
constexpr int kRleLarge = 8;
constexpr int kSelf0 = 9;
constexpr int kSelf1 = 10;
constexpr int kParentSelf = 11;
constexpr int kParent0 = 12;
constexpr int kParent1 = 13;

uint64_t be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

uint16_t crc16(const uint8_t* data, size_t length) {
    const auto& t = kCrc16Tables;
    uint16_t crc = 0xFFFF;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint8_t* p = data + i;
        // The 16-bit register overlaps only the first two bytes. p[0] has seven bytes after it and
        // so goes through table 7, p[7] through table 0.
        crc =
            static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^
                                  t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

// 274 is the marker's own hunk plus the largest repeat, 2 + 16 + (15 << 4) + 15 = 273. The + 1
// covers the bits left over by the division.
uint64_t max_hunks_for_map_bytes(uint64_t bit_bytes) { return (bit_bytes * 8 / 3 + 1) * 274; }

// Makes two passes with one reader, as the stream holds all types first and then all fields, both
// in hunk order. An error after the map is sized leaves it partly filled, so its entries count
// only on CHDERR_NONE.
chd_error decode_compressed_map(const uint8_t* header, const uint8_t* bits, size_t bit_bytes,
                                uint32_t hunkcount, uint32_t hunkbytes, uint32_t unitbytes,
                                std::vector<MapEntry>& map) {
    const uint64_t datastart = be(header + 4, 6);
    const uint16_t map_crc = static_cast<uint16_t>(be(header + 10, 2));
    const int lengthbits = header[12];
    const int selfbits = header[13];
    const int parentbits = header[14];
    if (lengthbits > 32 || selfbits > 32 || parentbits > 32) return CHDERR_INVALID_MAP;
    if (hunkcount > max_hunks_for_map_bytes(bit_bytes)) return CHDERR_INVALID_MAP;

    BitReader br(bits, bit_bytes);
    TypeHuffman huff;
    if (!huff.import_tree(br)) return CHDERR_INVALID_MAP;

    map.assign(hunkcount, MapEntry{});
    // Hunk types, with runs.
    uint8_t last = 0;
    // Hunks still to be given type `last`. A run longer than the hunks that remain ends with the
    // map, and a marker before any type repeats type 0.
    uint32_t repeat = 0;
    for (uint32_t h = 0; h < hunkcount; ++h) {
        if (repeat > 0) {
            map[h].type = last;
            --repeat;
            continue;
        }
        const int v = huff.decode(br);
        if (v < 0 || br.overrun()) return CHDERR_INVALID_MAP;
        if (v == kRleSmall) {
            const int n = huff.decode(br);
            if (n < 0) return CHDERR_INVALID_MAP;
            map[h].type = last;
            // The marker's own hunk is already set, so n = 0 covers three hunks in all.
            repeat = 2 + uint32_t(n);
        } else if (v == kRleLarge) {
            const int hi = huff.decode(br);
            const int lo = hi < 0 ? -1 : huff.decode(br);
            if (lo < 0) return CHDERR_INVALID_MAP;
            map[h].type = last;
            repeat = 2 + 16 + (uint32_t(hi) << 4) + uint32_t(lo);
        } else {
            // Symbols 14 and 15 get through here and are refused by the second pass.
            map[h].type = last = static_cast<uint8_t>(v);
        }
        if (br.overrun()) return CHDERR_INVALID_MAP;
    }

    // Per-hunk fields; the expanded entries feed the map's CRC as they come.
    uint64_t cur = datastart;
    uint64_t last_self = 0, last_parent = 0;
    const uint64_t units_per_hunk = unitbytes ? hunkbytes / unitbytes : 0;
    uint16_t crc = 0xFFFF;
    for (uint32_t h = 0; h < hunkcount; ++h) {
        MapEntry& e = map[h];
        // Stored hunks lie back to back: with datastart 1000 and lengths 300 and 200, the offsets
        // are 1000 and 1300. References replace the offset and leave `cur` alone, since they
        // occupy no space of their own.
        e.offset = cur;
        switch (e.type) {
            case 0:
            case 1:
            case 2:
            case 3:
                e.length = br.read(lengthbits);
                cur += e.length;
                e.crc = static_cast<uint16_t>(br.read(16));
                break;
            case kHunkUncompressed:
                e.length = hunkbytes;
                cur += e.length;
                e.crc = static_cast<uint16_t>(br.read(16));
                break;
            case kHunkSelf:
                e.offset = last_self = br.read(selfbits);
                break;
            case kHunkParent:
                e.offset = last_parent = br.read(parentbits);
                break;
            case kSelf1:
                ++last_self;
                [[fallthrough]];
            case kSelf0:
                e.type = kHunkSelf;
                e.offset = last_self;
                break;
            case kParentSelf:
                e.type = kHunkParent;
                // The same position in the parent: with 8 units per hunk, hunk 3 refers to unit
                // 24. It also becomes the base for later kParent0 and kParent1 entries.
                e.offset = last_parent = uint64_t(h) * units_per_hunk;
                break;
            case kParent1:
                last_parent += units_per_hunk;
                [[fallthrough]];
            case kParent0:
                e.type = kHunkParent;
                e.offset = last_parent;
                break;
            default:  // run markers never stand for a hunk of their own
                return CHDERR_INVALID_MAP;
        }
        if (br.overrun()) return CHDERR_INVALID_MAP;
        // The CRC covers each entry in this big-endian form: type, 24-bit length, 48-bit offset,
        // CRC-16. It takes the rewritten type and offset, so it has to follow the switch.
        const uint8_t raw[12] = {
            e.type,
            uint8_t(e.length >> 16),
            uint8_t(e.length >> 8),
            uint8_t(e.length),
            uint8_t(e.offset >> 40),
            uint8_t(e.offset >> 32),
            uint8_t(e.offset >> 24),
            uint8_t(e.offset >> 16),
            uint8_t(e.offset >> 8),
            uint8_t(e.offset),
            uint8_t(e.crc >> 8),
            uint8_t(e.crc),
        };
        for (uint8_t b : raw)
            crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ b) & 0xFF]);
    }
    if (crc != map_crc) return CHDERR_MAP_CRC_MISMATCH;
    return CHDERR_NONE;
}

}  // namespace chd_detail
