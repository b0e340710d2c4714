/*
 * Replaces both deletion calls process-wide and goes straight to the kernel, since calling
 * unlinkat here would recurse.
 */
#include "fakes/remove_fake.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

bool g_fail_remove = false;

extern "C" int unlinkat(int dir, const char* path, int flags) noexcept {
    if (g_fail_remove) {
        errno = EACCES;
        return -1;
    }
    return static_cast<int>(syscall(SYS_unlinkat, dir, path, flags));
}

extern "C" int remove(const char* path) noexcept {
    if (g_fail_remove) {
        errno = EACCES;
        return -1;
    }
    if (syscall(SYS_unlinkat, AT_FDCWD, path, 0) == 0) return 0;
    // A folder gives EISDIR and is retried as a directory; any other error stands.
    if (errno != EISDIR) return -1;
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR));
}
