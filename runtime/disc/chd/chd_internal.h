// Pieces of the CHD reader shared between its source files.
#pragma once

#include <stdint.h>

#include <cstddef>
#include <vector>

#include "runtime/disc/chd/chd.h"

namespace chd_detail {

// Hunk types of the expanded map. 0-6 are the file's own; the last two are
// what an uncompressed map's entries become.
enum HunkType : uint8_t {
    kHunkCodec0 = 0,  // 0..3: compressed with compression[type]
    kHunkCodec3 = 3,
    kHunkUncompressed = 4,
    kHunkSelf = 5,
    kHunkParent = 6,
    kHunkRawNoCrc = 14,  // uncompressed map: stored as is, no CRC kept
    kHunkZero = 15,      // uncompressed map entry 0 without a parent: all zeros
};

struct MapEntry {
    uint64_t offset;  // file offset, or target hunk (self), or parent unit
    uint32_t length;  // bytes stored in the file
    uint16_t crc;     // CRC-16 of the decompressed hunk
    uint8_t type;
};

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF), used for hunks and
// the expanded map.
uint16_t crc16(const uint8_t* data, size_t length);

// Decodes the compressed map whose 16-byte header is `header` and whose bit
// stream is `bits` (`bit_bytes` long) into `hunkcount` entries, checking the
// CRC of the expanded map.
chd_error decode_compressed_map(const uint8_t* header, const uint8_t* bits, size_t bit_bytes,
                                uint32_t hunkcount, uint32_t hunkbytes, uint32_t unitbytes,
                                std::vector<MapEntry>& map);

// Largest hunk count a compressed map stream of `bit_bytes` bytes can
// describe: the longest run covers 274 hunks with three codes of at least one
// bit each, so a larger count is damage and is refused before allocating.
uint64_t max_hunks_for_map_bytes(uint64_t bit_bytes);

// Decoders for the CD codecs of one open image; their state and scratch
// planes are allocated once, so decoding a hunk allocates nothing.
class CdCodecs {
public:
    CdCodecs();
    ~CdCodecs();
    CdCodecs(const CdCodecs&) = delete;
    CdCodecs& operator=(const CdCodecs&) = delete;

    // Prepares the decoders for hunks of `hunkbytes` bytes.
    chd_error init(uint32_t hunkbytes);

    // True for the codec tags this reader decodes.
    static bool supported(uint32_t codec);

    // Decodes one hunk compressed with `codec` into `dst` (hunkbytes bytes).
    chd_error decode(uint32_t codec, const uint8_t* src, uint32_t src_length, uint8_t* dst);

private:
    struct State;
    State* s_;
};

}  // namespace chd_detail
