/* A minimal PNG writer for frame captures and render-pass dumps: 8-bit RGB,
 * the zlib stream in stored (uncompressed) deflate blocks, one IDAT chunk. */
#ifndef BRANTOVEX_PLATFORM_PNG_WRITER_H
#define BRANTOVEX_PLATFORM_PNG_WRITER_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes tightly packed top-down RGB rows (width x 3 bytes each) as a PNG;
 * width and height at least 1. 1 when every byte reached the stream and it
 * flushed; 0 when a buffer cannot be allocated or a write fails. */
int png_write_rgb(FILE* file, const uint8_t* rgb, unsigned width, unsigned height);

/* CRC-32 as PNG and zlib use it (reflected 0xEDB88320). */
uint32_t png_crc32(uint32_t crc, const uint8_t* data, size_t n);

#ifdef __cplusplus
}
#endif

#endif
