/* Frame capture: a requester stages a file path; the next present takes it,
 * reads the finished frame back and writes it as PNG; a sequence counter
 * reports each finished attempt. Requests may come from any thread. */
#ifndef BRANTOVEX_HOST_PRESENT_SHOT_H
#define BRANTOVEX_HOST_PRESENT_SHOT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Renderer;

/* 1 when staged (replacing a pending request); 0 for a null or empty path,
 * a path longer than 511 characters, or a headless run. */
int present_shot_request(const char* path);
/* For a presenter: 1 and the pending path (cut to size - 1), clearing it. */
int present_shot_take(char* buf, int size);
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_ok(void);

/* Writes top-down RGB rows to path as PNG: 1 on success; on any failure 0,
 * and a regular file it created is removed. */
int present_shot_write_png(const char* path, const uint8_t* rgb, unsigned w, unsigned h);
/* The software presenter's capture: takes a pending request, reads the
 * renderer's whole target back, writes it and reports. */
void present_shot_capture_sdl(struct SDL_Renderer* renderer);

#ifdef __cplusplus
}
#endif

#endif
