// PNG writer for frame captures and render-pass dumps. No compression: the
// raw rows go into stored deflate blocks, so writing is a few copies.
#include "platform/png_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Filled by crc_table on the first png_crc32 call.
uint32_t s_png_crc_tbl[256];
bool s_png_crc_init;

void crc_table() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        // Eight shifts, lowest bit first, give the remainder for one byte value, so png_crc32 can
        // take a byte per step.
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_png_crc_tbl[n] = c;
    }
    s_png_crc_init = true;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool put(FILE* f, const void* p, size_t n) { return std::fwrite(p, 1, n, f) == n; }

// Length, type, data and the CRC of type and data.
bool write_chunk(FILE* f, const char type[4], const uint8_t* data, uint32_t n) {
    uint8_t head[8];
    put_be32(head, n);
    std::memcpy(head + 4, type, 4);
    // The CRC covers type and data but not the length, so it starts at head + 4 and is carried on
    // over the data.
    uint32_t crc = png_crc32(0, head + 4, 4);
    crc = png_crc32(crc, data, n);
    uint8_t tail[4];
    put_be32(tail, crc);
    return put(f, head, 8) && (n == 0 || put(f, data, n)) && put(f, tail, 4);
}

uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n > 0) {
        // 5552 bytes is the longest run for which b cannot overflow 32 bits before the modulo.
        const size_t run = n < 5552 ? n : 5552;
        for (size_t i = 0; i < run; i++) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += run;
        n -= run;
    }
    return b << 16 | a;
}

}  // namespace

extern "C" {

uint32_t png_crc32(uint32_t crc, const uint8_t* data, size_t n) {
    if (!s_png_crc_init) crc_table();
    // Undoes the final inversion of an earlier call, so passing its result back in continues the
    // same CRC; 0 starts a new one.
    crc = ~crc;
    for (size_t i = 0; i < n; i++) crc = s_png_crc_tbl[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

int png_write_rgb(FILE* f, const uint8_t* rgb, unsigned width, unsigned height) {
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // filter method
    ihdr[12] = 0;  // no interlace
    if (!put(f, sig, 8) || !write_chunk(f, "IHDR", ihdr, 13)) return 0;

    // Each row is preceded by one filter byte.
    const uint64_t row = uint64_t(width) * 3 + 1;
    const uint64_t raw_n = row * height;
    const uint64_t blocks = raw_n == 0 ? 1 : (raw_n + 65534) / 65535;
    // Each stored block costs 5 bytes, the zlib header 2 and the Adler-32 4. For 640x480, raw_n is
    // 1921 * 480 = 922080, which needs 15 blocks, so z_n is 922161.
    const uint64_t z_n = raw_n + 5 * blocks + 6;
    if (z_n > 0xFFFFFFFFull - 12) return 0;  // one chunk holds less than 4 GiB
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(size_t(raw_n)));
    if (!raw) return 0;
    for (unsigned y = 0; y < height; y++) {
        uint8_t* r = raw + y * row;
        // Filter type 0: the row is stored unfiltered.
        r[0] = 0;
        std::memcpy(r + 1, rgb + size_t(y) * width * 3, size_t(width) * 3);
    }
    uint8_t* z = static_cast<uint8_t*>(std::malloc(size_t(z_n)));
    if (!z) {
        std::free(raw);
        return 0;
    }
    uint8_t* o = z;
    *o++ = 0x78;
    *o++ = 0x01;
    uint64_t left = raw_n;
    const uint8_t* src = raw;
    do {
        const uint32_t len = left < 65535 ? uint32_t(left) : 65535u;
        // Lowered before the block's first byte is written, as that byte marks the last block.
        left -= len;
        *o++ = left == 0 ? 1 : 0;
        // Length in little-endian order, then its complement: 5 is written as 05 00 FA FF.
        o[0] = uint8_t(len);
        o[1] = uint8_t(len >> 8);
        o[2] = uint8_t(~len);
        o[3] = uint8_t(~len >> 8);
        o += 4;
        std::memcpy(o, src, len);
        o += len;
        src += len;
    } while (left > 0);
    // The checksum is of the raw rows, not the blocks, so raw is freed only afterwards.
    put_be32(o, adler32(raw, size_t(raw_n)));
    std::free(raw);
    // IEND has no data; z is passed but not read. The flush brings out write errors that buffering
    // would hide.
    const bool ok = write_chunk(f, "IDAT", z, uint32_t(z_n)) && write_chunk(f, "IEND", z, 0) &&
                    std::fflush(f) == 0 && !std::ferror(f);
    std::free(z);
    return ok ? 1 : 0;
}

}  // extern "C"
