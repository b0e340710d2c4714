/* One-shot digests of the launcher: cartridge identification, patch checks
 * and patched-file names. UI thread. */
#ifndef BRANTOVEX_LAUNCHER_LAUNCHER_CHECKSUMS_H
#define BRANTOVEX_LAUNCHER_LAUNCHER_CHECKSUMS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CRC-32 as ZIP and PNG use it; 0 for an empty buffer. */
uint32_t tarvoui_crc32_compute(const void* data, size_t size);
void tarvoui_sha256_compute(const void* data, size_t size, uint8_t out[32]);
void tarvoui_sha1_compute(const void* data, size_t size, uint8_t out[20]);
/* 40 lower-case hex digits and a terminating zero. */
void tarvoui_sha1_hex(const uint8_t digest[20], char text[41]);

#ifdef __cplusplus
}
#endif

#endif
