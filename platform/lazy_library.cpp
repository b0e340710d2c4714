/*
 * Opens a library on first use and looks up its functions, ending the program with a message if
 * either step fails.
 */
#include "platform/lazy_library.h"

#include <cstdio>
#include <cstdlib>

#include "platform/shared_library.h"

namespace {

[[noreturn]] void missing(const PsxLazyLibrary& library, const char* what) {
    std::fprintf(stderr, "brantovex: %s needs %s, but %s\n", library.needed_for, library.soname,
                 what);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

void* handle(PsxLazyLibrary& library) {
    // Concurrent first callers wait here until one has opened the library. A failed open exits the
    // process inside the callback, so later code can count on a stored handle.
    std::call_once(library.opened, [&library] {
        char err[512] = "";
        void* h = psx_library_open(library.soname, err, sizeof err);
        if (h == nullptr) {
            char text[560];
            std::snprintf(text, sizeof text, "it could not be loaded (%s)", err);
            missing(library, text);
        }
        library.handle.store(h, std::memory_order_release);
    });
    return library.handle.load(std::memory_order_acquire);
}

}  // namespace

void* psx_lazy_function(PsxLazyLibrary& library, const char* name) {
    void* f = psx_library_symbol(handle(library), name);
    if (f == nullptr) {
        char text[256];
        std::snprintf(text, sizeof text, "it has no %s", name);
        missing(library, text);
    }
    return f;
}

bool psx_lazy_loaded(const PsxLazyLibrary& library) {
    // This reads the handle without going through call_once, so the acquire load pairs with the
    // release store made after opening.
    return library.handle.load(std::memory_order_acquire) != nullptr;
}
