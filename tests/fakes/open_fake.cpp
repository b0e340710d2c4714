/*
 * Replaces the C library's open, refusing one chosen path. Other calls go to openat, because
 * calling open here would recurse.
 */
#include "fakes/open_fake.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

std::string g_fail_open_path;
int g_fail_open_errno = EIO;

extern "C" int open(const char* path, int flags, ...) {
    // Paths compare as text, so another spelling of the same file still opens.
    if (!g_fail_open_path.empty() && path && g_fail_open_path == path) {
        errno = g_fail_open_errno;
        return -1;
    }
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    return openat(AT_FDCWD, path, flags, mode);
}
