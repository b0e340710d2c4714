/* PNG pictures of the launcher window: an RGB encoder with a filter chosen
 * per row and zlib deflate, and the capture of the current OpenGL frame. */
#ifndef BRANTOVEX_LAUNCHER_PLATFORM_LAUNCHER_CAPTURE_H
#define BRANTOVEX_LAUNCHER_PLATFORM_LAUNCHER_CAPTURE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <vector>

/* Top-down, tightly packed RGB rows as a PNG file image; empty when memory
 * runs out or the size is not positive. */
std::vector<uint8_t> launcher_png_encode_rgb(const uint8_t* rgb, int width, int height);

extern "C" {
#endif

/* Reads the frame buffer (after rendering, before the swap) and writes it as
 * a PNG: 1 on success, 0 for a non-positive size or a failure. */
int launcher_capture_png(const char* path, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
