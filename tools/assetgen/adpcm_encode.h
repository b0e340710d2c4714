// Encoder of SPU-ADPCM: 16-byte blocks of 28 four-bit samples, each block
// with the filter and shift that keep its error smallest.
#ifndef BRANTOVEX_TOOLS_ASSETGEN_ADPCM_ENCODE_H
#define BRANTOVEX_TOOLS_ASSETGEN_ADPCM_ENCODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace assetgen {

// Block flag bits (second byte).
constexpr uint8_t kAdpcmLoopEnd = 1, kAdpcmLoopRepeat = 2, kAdpcmLoopStart = 4;

// A one-shot sound: the samples padded to whole blocks, then one silent
// block that loops on itself so the voice stays quiet after the sound.
std::vector<uint8_t> adpcm_encode_one_shot(const std::vector<int16_t>& pcm);

// A sound that repeats for ever (a whole number of 28-sample blocks): the
// first block starts the loop, the last one jumps back to it.
std::vector<uint8_t> adpcm_encode_loop(const std::vector<int16_t>& pcm);

// Decodes blocks the way a voice does, old/older carried across blocks,
// until the block with the loop-end flag (included).
std::vector<int16_t> adpcm_decode(const uint8_t* blocks, size_t bytes);

}  // namespace assetgen

#endif
