// SHA-256 (FIPS 180-4) with a caller-owned context, fed in pieces.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct psx_sha256_ctx {
    uint32_t h[8];
    uint64_t total;  // bytes fed so far
    uint8_t block[64];
    uint64_t held;  // bytes waiting in `block` (0-63)
} psx_sha256_ctx;

void psx_sha256_init(psx_sha256_ctx* ctx);
void psx_sha256_update(psx_sha256_ctx* ctx, const void* data, uint64_t len);
void psx_sha256_final(psx_sha256_ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, uint64_t len, uint8_t out[32]);

#ifdef __cplusplus
}
#endif
