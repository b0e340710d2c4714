// Seam of the code-generation jobs (generate, rebuild, optimisation, tool-chain
// repair and installation), which are not in this tree yet: the jobs fail with
// the host's own sentence, the ready answer is the readiness test without any
// repair, and there is no update and no repair note. Delete this file when
// the jobs arrive.
#include <cstdio>

#include "overlays/codegen_host_internal.h"
#include "overlays/codegen_jobs.h"

namespace {

int jobs_not_available(char* error, size_t error_capacity) {
    if (error != nullptr && error_capacity > 0)
        std::snprintf(error, error_capacity, "Local codegen tools are not available.");
    return 0;
}

}  // namespace

extern "C" {

int host_prepare_generate(const char*, char*, size_t, char* error, size_t error_capacity,
                          TarvoLauncherCProgressFn, void*) {
    return jobs_not_available(error, error_capacity);
}

int host_rebuild_game(const char*, char*, size_t, char* error, size_t error_capacity,
                      TarvoLauncherCProgressFn, void*) {
    return jobs_not_available(error, error_capacity);
}

int host_pgo_optimize(const char*, char*, size_t, char* error, size_t error_capacity,
                      TarvoLauncherCProgressFn, void*) {
    return jobs_not_available(error, error_capacity);
}

int host_toolchain_is_ready(void) {
    if (BrantovexV4::codegen_host_state().g_project_root[0] == 0) return 0;
    BrantovexV4::codegen_resolve_and_activate_toolchain();
    return BrantovexV4::host_portable_cmake_ready();
}

int host_ensure_toolchain_with_progress(int, const char*, char* error, size_t error_capacity,
                                        TarvoLauncherCProgressFn, void*) {
    return jobs_not_available(error, error_capacity);
}

int host_toolchain_update_available(char*, size_t, char*, size_t) { return 0; }

const char* host_toolchain_repair_note(void) { return nullptr; }
}
