/*
 * Replaces opendir, refusing one chosen path and otherwise building the stream from a descriptor,
 * which the stream then owns.
 */
#include "fakes/opendir_fake.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::string g_fail_opendir_path;
int g_fail_opendir_errno = EIO;

extern "C" DIR* opendir(const char* path) {
    if (!g_fail_opendir_path.empty() && path && g_fail_opendir_path == path) {
        errno = g_fail_opendir_errno;
        return nullptr;
    }
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* d = fdopendir(fd);
    if (!d) {
        // close may change errno, so the reason fdopendir failed is kept across it.
        const int e = errno;
        close(fd);
        errno = e;
    }
    return d;
}
