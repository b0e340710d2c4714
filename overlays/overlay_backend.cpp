// The compile backend choice: a request ("gcc", "tcc", "auto-no-gcc", else
// auto), overridden by a known PSX_OVERLAY_BACKEND, resolved to gcc or tcc.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlays/overlay_publish.h"

namespace {
// Turns a requested name and an optional environment override into one of two compilers.
// overlay_backend_resolve does the work and leaves its choice and a readable message in this
// shared state, which the two getters return. Until it has run, they give 0 and an empty string.
struct BackendState {
    int s_active;
    char s_last_msg[256];
};
BackendState s;

// Unknown names and null fall back to auto; the comparison is case-sensitive.
int request_code(const char* name) {
    if (name == nullptr) return OVERLAY_BACKEND_AUTO;
    if (std::strcmp(name, "gcc") == 0) return OVERLAY_BACKEND_GCC;
    if (std::strcmp(name, "tcc") == 0) return OVERLAY_BACKEND_TCC;
    if (std::strcmp(name, "auto-no-gcc") == 0) return OVERLAY_BACKEND_AUTO_NO_GCC;
    return OVERLAY_BACKEND_AUTO;
}
}  // namespace

extern "C" {

int overlay_backend_resolve(const char* requested, int gcc_toolchain) {
    int want = request_code(requested);
    const char* env = std::getenv("PSX_OVERLAY_BACKEND");
    // Checked against the known names first, because request_code would turn a typo into auto:
    // with "gcc" requested and "clang" in the environment, gcc stands.
    if (env != nullptr && env[0] != 0 &&
        (std::strcmp(env, "gcc") == 0 || std::strcmp(env, "tcc") == 0 ||
         std::strcmp(env, "auto-no-gcc") == 0 || std::strcmp(env, "auto") == 0))
        want = request_code(env);
    int effective = OVERLAY_BACKEND_TCC;
    // An explicit gcc is taken even without a toolchain; auto needs one, and auto-no-gcc ends at
    // tcc.
    if (want == OVERLAY_BACKEND_GCC || (want == OVERLAY_BACKEND_AUTO && gcc_toolchain != 0))
        effective = OVERLAY_BACKEND_GCC;
    s.s_active = effective;
    std::snprintf(s.s_last_msg, sizeof s.s_last_msg,
                  "backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
                  overlay_backend_name(want), overlay_backend_name(effective), gcc_toolchain);
    return effective;
}

const char* overlay_backend_name(int code) {
    if (code == OVERLAY_BACKEND_TCC) return "tcc";
    if (code == OVERLAY_BACKEND_AUTO_NO_GCC) return "auto-no-gcc";
    if (code == OVERLAY_BACKEND_GCC) return "gcc";
    return "auto";
}

int overlay_backend_active(void) { return s.s_active; }
const char* overlay_backend_last_msg(void) { return s.s_last_msg; }
}
