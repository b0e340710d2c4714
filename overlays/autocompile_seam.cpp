// Seam of background compilation and the backend choice, which are not in
// this tree yet: nothing is compiled, the provider refuses every request.
// Delete this file when they arrive.
#include <cstring>

#include "overlays/autocompile.h"
#include "overlays/overlay_publish.h"

namespace {
int provider_no(void) { return 0; }
void provider_poll(void) {}
const CodeProvider s_gcc = {"gcc", provider_no, provider_no, provider_no, provider_poll};
}  // namespace

extern "C" {
void autocompile_set_cache_paths(const char*, const char*) {}
void autocompile_configure(const char*, const char*) {}
int autocompile_toolchain_available(void) { return 0; }
void code_provider_init(const char* backend_name, int gcc_toolchain) {
    overlay_backend_resolve(backend_name, gcc_toolchain);
}
const CodeProvider* code_provider_active(void) { return &s_gcc; }

int overlay_backend_resolve(const char* requested, int gcc_toolchain) {
    const char* r = requested ? requested : "";
    if (std::strcmp(r, "gcc") == 0) return OVERLAY_BACKEND_GCC;
    if (std::strcmp(r, "tcc") == 0 || std::strcmp(r, "auto-no-gcc") == 0)
        return OVERLAY_BACKEND_TCC;
    return gcc_toolchain ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
}

const char* overlay_backend_name(int code) {
    switch (code) {
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    case OVERLAY_BACKEND_GCC: return "gcc";
    default: return "auto";
    }
}
}

void autocompile_configure_argv(const std::vector<std::string>&, const char*) {}
