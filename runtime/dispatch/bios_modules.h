/* User-BIOS modules: a BIOS image the player owns, translated by the tool
 * chain beside the program and loaded as a backend. Not built yet;
 * runtime/dispatch/dispatch_seam.cpp answers "not supported". */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULES_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULES_H

#include <stdint.h>

#include "runtime/dispatch/bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_bios_module_supported(const char* exe_folder);
/* The known name of an image by its CRC and size, or null. */
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_folder);
/* The backend of the image, built first when asked and missing; null with a
 * reason otherwise. */
const struct PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_folder,
                                                     int build_when_missing, char* reason,
                                                     int reason_size);

#ifdef __cplusplus
}
#endif

#endif
