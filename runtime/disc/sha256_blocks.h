// The SHA-256 compression over whole 64-byte blocks, in two forms with the
// same results: a portable one, and one on the processor's SHA instructions
// where they exist. The digest functions pick the fast one once.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace bx_sha256 {

using BlocksFn = void (*)(uint32_t h[8], const uint8_t* p, size_t blocks);

void blocks_portable(uint32_t h[8], const uint8_t* p, size_t blocks);

// The instruction form, or null when this processor lacks it.
BlocksFn blocks_accelerated();

// What the digest functions use: the instruction form when present.
BlocksFn blocks_best();

}  // namespace bx_sha256
