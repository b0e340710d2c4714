/* What the debug commands that write files share: the request's path under
 * the server's path rule, and PNG files from RGB or 0x00RRGGBB pictures. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_FILES_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_FILES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a request path of at most 511 characters. */
#define DEBUG_PATH_BYTES 512

/* The "path" key cut to 511 characters: 1, or 0 when absent. */
int debug_request_path(const char* req, char* out, size_t cap);
/* 1 when the path may be written; else answers the refusal and returns 0. */
int debug_path_allowed(int id, const char* path);
/* The path escaped for a JSON string. */
void debug_path_echo(char* out, size_t cap, const char* path);

/* Writes tightly packed RGB rows as PNG: null, or "cannot open file" /
 * "png encode failed". */
const char* debug_write_rgb_png(const char* path, const uint8_t* rgb, unsigned w, unsigned h);
/* The same from 0x00RRGGBB words; "alloc failed" when no buffer. */
const char* debug_write_argb_png(const char* path, const uint32_t* argb, unsigned w, unsigned h);

#ifdef __cplusplus
}
#endif

#endif
