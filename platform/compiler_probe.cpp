// The compiler probe: a walk over PATH for gcc, cc or clang, kept once made.
#include "platform/compiler_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// -1 means not probed yet, 0 none found, 1 found.
int s_probe = -1;

}  // namespace

extern "C" {

int host_compiler_on_path(void) {
    if (s_probe >= 0) return s_probe;
    // Stored before the walk, so an unset PATH is remembered as 0 too.
    s_probe = 0;
    const char* path = std::getenv("PATH");
    for (const char* p = path; p != nullptr && s_probe == 0;) {
        const char* colon = std::strchr(p, ':');
        const size_t n = colon ? size_t(colon - p) : std::strlen(p);
        // Keeps the path within file: 479 characters, the slash, "clang" and the closing zero make
        // 486 of 512. Empty entries are skipped.
        if (n >= 1 && n <= 479) {
            for (const char* compiler : {"gcc", "cc", "clang"}) {
                char file[512];
                std::snprintf(file, sizeof file, "%.*s/%s", int(n), p, compiler);
                if (std::FILE* f = std::fopen(file, "rb")) {
                    std::fclose(f);
                    s_probe = 1;
                    break;
                }
            }
        }
        p = colon ? colon + 1 : nullptr;
    }
    return s_probe;
}

// Makes the next call walk PATH again, which is needed for a changed PATH or a newly installed
// compiler to be noticed.
void host_compiler_probe_reset(void) { s_probe = -1; }

}  // extern "C"
