// The SHA-256 compression over whole 64-byte blocks, in two forms with the
// same results: a portable one, and one on the processor's SHA instructions
// where they exist. The digest functions pick the fastest once.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace bx_sha256 {

using BlocksFn = void (*)(uint32_t h[8], const uint8_t* p, size_t blocks);

void blocks_portable(uint32_t h[8], const uint8_t* p, size_t blocks);

// The instruction form, or null when this processor lacks it.
BlocksFn blocks_accelerated();

// The portable rounds, compiled for the processor's bit-manipulation
// instructions when it has them.
BlocksFn blocks_portable_best();

// What the digest functions use: the instruction form when present.
BlocksFn blocks_best();

}  // namespace bx_sha256
