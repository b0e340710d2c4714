// CRC-32 (zlib / IEEE 802.3): reflected polynomial 0xEDB88320.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Register update without inversion on entry or exit. Start with 0xFFFFFFFF,
// chain the calls over consecutive pieces and invert the final register.
uint32_t crc32_update(uint32_t reg, const void* data, uint64_t size);

// The standard CRC-32 of one buffer.
uint32_t crc32_compute(const void* data, uint64_t size);

#ifdef __cplusplus
}
#endif
