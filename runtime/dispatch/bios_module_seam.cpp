// Seam of user-BIOS modules, which are not in this tree yet: no tool chain
// beside the program, so no module is supported, known, cached or built.
// Its own object, so tests can put recording stand-ins in its place.
// Delete this file when the modules arrive.
#include "runtime/dispatch/bios_module.h"

#include <cstring>

namespace {
PsxBiosModuleProgress s_progress;
void* s_progress_user;
}  // namespace

extern "C" {
int psx_bios_module_supported(const char*) { return 0; }
const char* psx_bios_module_known_id(uint32_t, uint32_t) { return nullptr; }
int psx_bios_module_is_cached(const char*, const char*) { return 0; }
const PsxBiosBackend* psx_bios_module_acquire(const char*, const char*, int, char* reason,
                                              int reason_size) {
    if (reason && reason_size > 0) {
        std::strncpy(reason, "not built yet", size_t(reason_size) - 1);
        reason[reason_size - 1] = 0;
    }
    return nullptr;
}
void psx_bios_module_set_progress(PsxBiosModuleProgress fn, void* user) {
    s_progress = fn;
    s_progress_user = fn ? user : nullptr;
}
}
