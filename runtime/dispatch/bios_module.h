/* User-BIOS modules: a player's retail BIOS image, known by its CRC-32,
 * translated once by the tool chain beside the program into a cached shared
 * library, loaded, handed the runtime's tables and registered as a backend. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULE_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/bios_image.h"
#include "runtime/dispatch/bios_module_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PsxBiosBackend;

/* 1 when a bundled backend exists, root is non-empty and the tool chain
 * under root is usable. */
int psx_bios_module_supported(const char* root);
/* The known image's label for this CRC-32 and size, or null. */
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
/* Fills buf with the module's cache path; 0 for a null argument, a zero size
 * or a path that does not fit. */
int psx_bios_module_cache_path(const char* root, const char* stem, uint32_t crc, char* buf,
                               size_t size);
/* Whether the module of the image at bios_path lies in the cache. */
int psx_bios_module_is_cached(const char* bios_path, const char* root);
/* Loads and registers a module; null with the reason in err otherwise. */
const struct PsxBiosBackend* psx_bios_module_load(const char* path, char* err, int err_size);
/* The backend of the image at bios_path: registered already, cached, or built
 * now when build is non-zero; null with the reason in err otherwise. */
const struct PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* root,
                                                     uint32_t build, char* err, int err_size);
void psx_bios_module_fill_callbacks(BiosModuleCallbacks* table);
/* The overlay library's callback table a module's init is handed: the
 * overlay loader attaches the function that fills it wherever the loader is
 * linked; without one a module is handed null. */
typedef const struct OverlayRuntimeCallbacks* (*PsxBiosModuleOverlayTable)(void);
void psx_bios_module_attach_overlay_table(PsxBiosModuleOverlayTable fn);
/* Progress of a build: fraction 0..1, or -1 for a line without a stage.
 * Process-wide, set for one preparation at a time; null clears it. */
typedef void (*PsxBiosModuleProgress)(void* user, float fraction, const char* text);
void psx_bios_module_set_progress(PsxBiosModuleProgress fn, void* user);
/* The last note. */
const char* psx_bios_module_last_message(void);

#ifdef __cplusplus
}

#endif

#endif
