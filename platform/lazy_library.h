// A shared library opened at the first call of one of its functions rather
// than at the program's start: a library that pulls in many others, and that
// some runs never use, costs a start nothing until it is needed. The
// functions are defined under their own names (PSX_LAZY_CALL passes each
// call on), so callers include the library's header and call it as usual.
#pragma once

#include <atomic>
#include <mutex>

// Defined constinit at namespace scope, so it is ready before any call.
struct PsxLazyLibrary {
    constexpr PsxLazyLibrary(const char* soname, const char* needed_for)
        : soname(soname), needed_for(needed_for) {}

    const char* const soname;      // e.g. "libSDL2-2.0.so.0"
    const char* const needed_for;  // what calls it, for the message when it is missing
    std::once_flag opened;
    std::atomic<void*> handle{nullptr};
};

// The library's function `name`, the library opened on the first call. When
// the library or the function is missing the program ends with a message
// naming both: nothing that calls it can go on without it.
void* psx_lazy_function(PsxLazyLibrary& library, const char* name);

// True once the library is open.
bool psx_lazy_loaded(const PsxLazyLibrary& library);

// The body of a function defined in place of the library's own: each looks
// its entry up once. `library` names a PsxLazyLibrary of static storage.
#define PSX_LAZY_CALL(library, name, ...)                             \
    ([] {                                                             \
        static void* const entry = psx_lazy_function(library, #name); \
        return reinterpret_cast<decltype(&::name)>(entry);            \
    }())(__VA_ARGS__)
