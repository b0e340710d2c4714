/*
 * Wraps POSIX folder and file calls behind a C interface that reports failure through return
 * values, leaving callers no handle to release.
 */
#include "platform/dir_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

extern "C" {

void psx_make_dirs(const char* path) {
    if (!path || !*path) return;
    std::string p(path);
    // Starting at 1 skips a leading slash. "a/b/c" makes "a", then "a/b", and the call after the
    // loop makes the full path.
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] != '/') continue;
        mkdir(p.substr(0, i).c_str(), 0777);
    }
    mkdir(p.c_str(), 0777);
}

int psx_list_files(const char* dir, const char* pattern, void (*fn)(const char*, void*),
                   void* ctx) {
    DIR* d = opendir(dir && *dir ? dir : ".");
    if (!d) return -1;
    int count = 0;
    while (struct dirent* e = readdir(d)) {
        if (fnmatch(pattern, e->d_name, 0) != 0) continue;
        std::string full = std::string(dir && *dir ? dir : ".") + "/" + e->d_name;
        struct stat st;
        // stat follows links, so a link to a folder is skipped, and so is a dangling one.
        if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        count++;
        if (fn) fn(e->d_name, ctx);
    }
    closedir(d);
    return count;
}

int psx_move_file_noreplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return -1;
    // File systems without RENAME_NOREPLACE: link refuses an existing target too.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    // A hard link gives the file its second name before the first is removed, so the data is
    // reachable throughout.
    if (link(from, to) != 0) return -1;
    if (unlink(from) != 0) {
        const int saved = errno;
        // Takes the new name back so a failed move leaves one name; errno is saved because this
        // unlink may overwrite it.
        unlink(to);
        errno = saved;
        return -1;
    }
    return 0;
}

int psx_file_stat(const char* path, int64_t* mtime, uint64_t* size) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (mtime) *mtime = int64_t(st.st_mtime);
    if (size) *size = uint64_t(st.st_size);
    return 1;
}
}
