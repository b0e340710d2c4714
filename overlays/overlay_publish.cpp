// Publication of freshly compiled libraries, the rescan and the canonical
// cache root. Prepare runs on the publish thread: it checks the path below
// the root, opens the file, checks the open file's own path again and maps
// that same open file (through /proc/self/fd), so the file checked is the
// file mapped. Commit runs on the main thread and registers the library.
#include "overlays/overlay_publish.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "netplay/netplay_inactive.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_library.h"
#include "overlays/overlays.h"
#include "platform/shared_library.h"

namespace {

// Turns the path of a compiled library into a registered one in two steps, joined by a heap record
// that carries the resolved path and the loaded module. Prepare returns that record or null;
// commit consumes it whatever the result, repeating the path checks because things may have
// changed in between. Both steps depend on the canonical root, which root_ready computes and
// caches behind an atomic flag. Until that has succeeded, cache_path_has_root answers 0 for every
// path.
struct PublishRootState {
    std::mutex guard;  // computes the root once; prepare and commit may race for it
    std::atomic<int> s_cache_root_canon_ok{0};
    char s_cache_root_canon[OVERLAY_PATH_MAX + 1];
};
PublishRootState s;

bool root_ready() {
    if (s.s_cache_root_canon_ok.load(std::memory_order_acquire)) return true;
    // Checked again under the lock, since another thread may have finished the work while this one
    // waited. A failure is not cached, so the next call tries again.
    std::lock_guard<std::mutex> hold(s.guard);
    if (s.s_cache_root_canon_ok.load(std::memory_order_relaxed)) return true;
    const char* root = overlay_cache_root();
    if (!overlay_path_canonicalize(root, s.s_cache_root_canon, int(sizeof s.s_cache_root_canon))) {
        overlay_loader_log("publication rejected: cache root %s does not canonicalize", root);
        return false;
    }
    // Stored only after the buffer is filled: the release pairs with the acquire loads, so a
    // thread that sees 1 also sees the complete path.
    s.s_cache_root_canon_ok.store(1, std::memory_order_release);
    return true;
}

bool name_ok(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return psx_overlay_cache_name_parse(slash ? slash + 1 : path, nullptr, nullptr) != 0;
}

// The path checks shared by prepare and commit: canonical, below the root,
// a library name.
bool path_ok(const char* path, char* canon, int size) {
    // The root and name tests use the resolved path, so symbolic links and ".." are already gone
    // when they run.
    return overlay_path_canonicalize(path, canon, size) && cache_path_has_root(canon) &&
           name_ok(canon);
}

// The open file itself: a regular file of ours that no one else may write.
bool open_file_trusted(int fd, const char* path) {
    // Asks the descriptor, not the path, so the answers concern the file that was opened. Mode
    // 0644 passes the last test, while 0664 fails on the group write bit.
    struct stat st {};
    const char* why = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = "is not a regular file";
    else if (st.st_uid != ::geteuid())
        why = "is owned by another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        why = "is writable by group or others";
    if (why) overlay_loader_log("untrusted overlay library refused: %s %s", path, why);
    return why == nullptr;
}

// Shared exit of commit: releases both the module and the record, so the caller must not touch
// either afterwards.
int refuse(OverlayPreparedPublication* record, void* module) {
    psx_library_close(module);
    delete record;
    return 0;
}

}  // namespace

extern "C" {

int overlay_path_canonicalize(const char* path, char* out, int size) {
    if (path == nullptr || path[0] == 0 || out == nullptr || size < 2) return 0;
    char real[PATH_MAX];
    if (::realpath(path, real) == nullptr) return 0;
    const size_t n = std::strlen(real);
    // The terminator counts too: a 10-character path needs a size of 11. On failure out is left as
    // it was.
    if (n + 1 > size_t(size)) return 0;
    std::memcpy(out, real, n + 1);
    return 1;
}

int overlay_path_canonicalize_handle(int fd, char* out, int size) {
    if (fd < 0 || out == nullptr || size < 2) return 0;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return overlay_path_canonicalize(link, out, size);
}

int cache_path_has_root(const char* path) {
    if (path == nullptr || !s.s_cache_root_canon_ok.load(std::memory_order_acquire)) return 0;
    // Trailing slashes are trimmed so the separator can be tested on its own. With root /cache,
    // /cache/a.so matches, but /cachex/a.so and /cache itself do not. A root of / trims to length
    // 0 and accepts any absolute path.
    size_t n = std::strlen(s.s_cache_root_canon);
    while (n > 0 && s.s_cache_root_canon[n - 1] == '/') n--;
    return std::strncmp(path, s.s_cache_root_canon, n) == 0 && path[n] == '/';
}

// The next root_ready call resolves overlay_cache_root() afresh.
void overlay_publish_forget_root(void) {
    std::lock_guard<std::mutex> hold(s.guard);
    s.s_cache_root_canon_ok.store(0, std::memory_order_release);
    s.s_cache_root_canon[0] = 0;
}

OverlayPreparedPublication* overlay_loader_prepare_published(const char* path) {
    if (!overlay_loader_is_active() || path == nullptr || path[0] == 0 || !root_ready())
        return nullptr;
    char canon[OVERLAY_PATH_MAX + 1];
    if (!path_ok(path, canon, int(sizeof canon))) return nullptr;
    auto* record = new (std::nothrow) OverlayPreparedPublication{};
    if (record == nullptr) return nullptr;
    const int fd = ::open(canon, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char again[OVERLAY_PATH_MAX + 1];
        // The path could have been replaced between path_ok and open, so the descriptor is
        // resolved back to a path and tested against the root again.
        if (overlay_path_canonicalize_handle(fd, again, int(sizeof again)) &&
            cache_path_has_root(again) && open_file_trusted(fd, again)) {
            std::memcpy(record->path, again, std::strlen(again) + 1);
            char link[32], why[256];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            // Loading through the descriptor link avoids looking the name up a second time. The
            // descriptor can be closed afterwards, because a loaded library keeps its own mapping.
            record->module = psx_library_open(link, why, sizeof why);
            if (record->module == nullptr) overlay_loader_log("cannot load %s: %s", again, why);
        }
        ::close(fd);
    }
    // Each failure after the record was allocated ends here with a null module.
    if (record->module == nullptr) {
        delete record;
        return nullptr;
    }
    return record;
}

int overlay_loader_commit_published(OverlayPreparedPublication* record) {
    if (record == nullptr) return 0;
    void* module = record->module;
    // From here the local variable holds the module, and each later exit passes it to either
    // refuse or load_one_dll.
    record->module = nullptr;
    if (overlay_loader_load_frozen() || psx_netplay_is_resimulating())
        return refuse(record, module);
    char canon[OVERLAY_PATH_MAX + 1];
    // A library whose path is already loaded is refused too, so publishing it twice does not
    // register it twice.
    if (!overlay_loader_is_active() || record->path[0] == 0 || !root_ready() ||
        !path_ok(record->path, canon, int(sizeof canon)) || overlay_path_loaded(record->path))
        return refuse(record, module);
    if (overlay_load_counters().s_nloaded_paths >= uint32_t(MAX_LOADED_DLLS)) {
        overlay_loader_log(
            "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
            "MAX_LOADED_DLLS.",
            MAX_LOADED_DLLS, record->path);
        return refuse(record, module);
    }
    // Copied because the record is deleted before load_one_dll needs the path.
    const std::string path = record->path;
    delete record;
    return load_one_dll(path.c_str(), module);
}

void overlay_loader_rescan(void) {
    // Skips the rescan under the same frozen and resimulating conditions that make commit refuse.
    if (!overlay_loader_is_active() || overlay_loader_load_frozen() ||
        psx_netplay_is_resimulating())
        return;
    scan_cache_dir();
    load_bios_resident_shards();
    overlay_loader_lazy_gen_advance();
    overlay_checked_clear();
}
}
