/* The loader's outward face: publication of a freshly compiled library
 * (prepared on the publish thread, committed on the main thread), the
 * rescan, the canonical cache root and the compile backend choice.
 * Paths compare exactly: bytes after realpath, "/" the only separator. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_PUBLISH_H
#define BRANTOVEX_OVERLAYS_OVERLAY_PUBLISH_H

#include <stdint.h>

#define OVERLAY_BACKEND_AUTO 0
#define OVERLAY_BACKEND_GCC 1
#define OVERLAY_BACKEND_TCC 3
#define OVERLAY_BACKEND_AUTO_NO_GCC 4

#ifdef __cplusplus
extern "C" {
#endif

/* A library mapped by the publish thread and not yet registered. */
typedef struct OverlayPreparedPublication {
    void* module;
    char path[768];
} OverlayPreparedPublication;

OverlayPreparedPublication* overlay_loader_prepare_published(const char* path);
/* Registers the library: the candidate count, or 0. Always consumes the
 * record and its library. */
int overlay_loader_commit_published(OverlayPreparedPublication* record);
void overlay_loader_discard_prepared(OverlayPreparedPublication* record);

void overlay_loader_rescan(void);

/* 1 when the canonical form of an existing file or folder fits into out. */
int overlay_path_canonicalize(const char* path, char* out, int size);
/* The same for an open file descriptor (the handle form). */
int overlay_path_canonicalize_handle(int fd, char* out, int size);
/* 1 when path lies strictly below the canonical cache root. */
int cache_path_has_root(const char* path);
/* Forgets the canonical root (the loader was started again). */
void overlay_publish_forget_root(void);

int overlay_backend_resolve(const char* requested, int gcc_toolchain);
const char* overlay_backend_name(int code);
int overlay_backend_active(void);
const char* overlay_backend_last_msg(void);

#ifdef __cplusplus
}
#endif

#endif
