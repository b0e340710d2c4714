/*
 * Replaces rename and forwards to renameat, a separate function, so it does not recurse.
 */
#include "fakes/rename_fake.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

bool g_fail_rename = false;

extern "C" int rename(const char* from, const char* to) noexcept {
    if (g_fail_rename) {
        errno = ENOSPC;
        return -1;
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
