// CRC-32 and SHA-256 are the disc layer's (one table, one compression step);
// SHA-1 lives here, its only user being the launcher.
#include "launcher/launcher_checksums.h"

#include "runtime/disc/crc32.h"
#include "runtime/disc/psx_sha256.h"

namespace {

// Provides the launcher's checksums through C functions, with the digests written to buffers the
// caller owns. Two of them pass the data on and only settle the empty input themselves. SHA-1
// feeds whole 64-byte blocks straight from the input to sha1_block, then one or two padded blocks,
// all updating the same five state words. The rotation is valid for counts 1 to 31, as a shift by
// 32 would be undefined.
uint32_t rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void sha1_block(uint32_t h[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // The sums rely on unsigned 32-bit wrap-around.
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

extern "C" {

uint32_t tarvoui_crc32_compute(const void* data, size_t size) {
    // Empty input gives 0 without touching data, so the pointer may then be null.
    return size ? crc32_compute(data, size) : 0;
}

void tarvoui_sha256_compute(const void* data, size_t size, uint8_t out[32]) {
    // An empty string stands in for data of size 0, so a null pointer is not passed on.
    psx_sha256_compute(size ? data : "", size, out);
}

void tarvoui_sha1_compute(const void* data, size_t size, uint8_t out[20]) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    for (; left >= 64; left -= 64, p += 64) sha1_block(h, p);
    // The tail, the 0x80 marker and the bit length fill one or two blocks.
    uint8_t tail[128] = {};
    for (size_t i = 0; i < left; ++i) tail[i] = p[i];
    tail[left] = 0x80;
    // The marker and the 8-byte length need 9 bytes: 55 left over still fit in 64, while 56 need a
    // second block.
    const size_t blocks = left < 56 ? 1 : 2;
    const uint64_t bits = uint64_t(size) * 8;
    // The length is stored big-endian at the end of the last block: 3 input bytes give 24 bits, so
    // tail[63] is 24.
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) sha1_block(h, tail + 64 * b);
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = uint8_t(h[i] >> 24);
        out[4 * i + 1] = uint8_t(h[i] >> 16);
        out[4 * i + 2] = uint8_t(h[i] >> 8);
        out[4 * i + 3] = uint8_t(h[i]);
    }
}

void tarvoui_sha1_hex(const uint8_t digest[20], char text[41]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        // The high half comes first: 0xA9 becomes "a9". The text needs 41 bytes with its
        // terminator.
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    text[40] = 0;
}
}
