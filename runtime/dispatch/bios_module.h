/* User-BIOS modules: a player's retail BIOS image translated once into a
 * cached shared library beside the program, loaded and registered as a
 * backend. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULE_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PsxBiosBackend;

int psx_bios_module_supported(const char* exe_folder);
/* The known image's id for this CRC-32 and size, or null. */
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_folder);
/* Loads (building first when asked) and registers the module's backend;
 * null with a reason when it cannot. */
const struct PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_folder,
                                                     int build_when_missing, char* reason,
                                                     int reason_size);
/* Progress of a module build (fraction 0..1, or -1 for a line without a
 * stage); process-wide, set for one preparation at a time. Null clears it. */
typedef void (*PsxBiosModuleProgress)(void* user, float fraction, const char* text);
void psx_bios_module_set_progress(PsxBiosModuleProgress fn, void* user);

#ifdef __cplusplus
}
#endif

#endif
