/*
 * Writes a whole file to a sibling temporary and renames it over the target, so whoever opens the
 * path finds either the old content or the new. The temporary lies in the target's folder because
 * a rename cannot cross file systems. Writer and clean-up share the infix and suffix length below,
 * so a change to either must suit both. Failures of the writer are reported through errno, which
 * is saved before later calls can change it.
 */
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// write may accept fewer bytes than asked, so the loop moves on by what was taken. Size 0 succeeds
// without a call.
bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

constexpr const char* kTempInfix = ".tmp-";
constexpr size_t kTempSuffixChars = 6;  // mkostemp's XXXXXX

// "save.bin" gives ".", "/save.bin" gives "/" and "a/save.bin" gives "a".
std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// For base "a.sav" the name "a.sav.tmp-Ab12Cd" matches, but "a.sav.tmp-old" fails on length.
bool is_own_temp_name(const std::string& name, const std::string& base) {
    const std::string prefix = base + kTempInfix;
    if (name.size() != prefix.size() + kTempSuffixChars ||
        name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); i++)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Makes the rename itself durable; a failure here loses nothing, so it is
// not reported.
void sync_parent(const std::string& path) {
    const std::string dir = parent_of(path);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

extern "C" int psx_write_file_atomic(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size && !data)) {
        errno = EINVAL;
        return -1;
    }
    // mkostemp overwrites the X characters in place, so afterwards tmp holds the real name for the
    // rename or unlink.
    std::string tmp = std::string(path) + kTempInfix + std::string(kTempSuffixChars, 'X');
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // Keep the permissions of the file being replaced (mkostemp makes 0600).
    struct stat old;
    ::fchmod(fd, ::stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete content.
    bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
    int saved = errno;
    // close can report a late write error, but it does not replace the errno of an earlier
    // failure.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(tmp.c_str(), path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = saved;
        return -1;
    }
    sync_parent(path);
    return 0;
}

extern "C" int psx_rename_durable(const char* from, const char* to) {
    if (std::rename(from, to) != 0) return -1;
    sync_parent(to);
    return 0;
}

// Must not run while a write to the same path is in progress, since that writer's temporary
// matches the pattern too.
extern "C" int psx_remove_stale_temp_files(const char* path) {
    if (!path || !*path) return 0;
    const std::string p = path;
    const std::string dir = parent_of(p);
    const size_t slash = p.find_last_of('/');
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.empty()) return 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!is_own_temp_name(e->d_name, base)) continue;
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) removed++;
    }
    ::closedir(d);
    return removed;
}
