/* JSON views of the overlay loader for the debug server. Each writes into
 * the caller's buffer with snprintf semantics (always terminated, cut at
 * its size) and answers the length written. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_DUMPS_H
#define BRANTOVEX_OVERLAYS_OVERLAY_DUMPS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int overlay_loader_dump_native_ring(char* buffer, size_t size);
int overlay_loader_dump_candidates(char* buffer, size_t size);
int overlay_loader_dump_candidates_at(uint32_t address, char* buffer, size_t size);
int overlay_loader_dump_lazy_at(uint32_t address, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
