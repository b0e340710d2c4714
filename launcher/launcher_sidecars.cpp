// The setup sidecars and the model's file helpers.
#include "launcher/launcher_sidecars.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "platform/atomic_file.h"
#include "platform/exe_dir.h"

namespace {

// Folds A to Z only and ignores the locale, so the bytes of UTF-8 names compare exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The running program's folder; "" when its path is empty, too long or has
// no folder part.
std::string program_dir() {
    const std::string dir = exe_dir_from_argv(nullptr).string();
    // A result without a separator is not usable as a folder here, and callers treat the empty
    // string as "skip this place".
    if (dir.empty() || dir.size() > 259 || dir.find_first_of("/\\") == std::string::npos) return {};
    return dir;
}

// The folder part of `path`: "" without one or when longer than 1,023.
std::string folder_of(const char* path) {
    const char* name = lm_file_name_part(path);
    if (name == path) return {};
    // The extra 1 drops the separator: for "/opt/app" the name starts at 5, so n is 4 and the
    // folder is "/opt". For "/app" n is 0, and the result is empty.
    const size_t n = size_t(name - path - 1);
    if (n < 1 || n > 1023) return {};
    return std::string(path, n);
}

// An empty dir means the working folder. Empty values delete their file, so a cleared choice does
// not come back on the next run.
void write_three(const char* dir, const char* rom, const char* disc, const char* bios) {
    lm_write_sidecar_in_dir(dir, "rom.cfg", rom);
    lm_write_sidecar_in_dir(dir, "disc.cfg", disc);
    lm_write_sidecar_in_dir(dir, "bios.cfg", bios);
}

// The cap of 8 matches the paths array in lm_persist_setup_sidecars; raise both together.
int disc_slots(const LauncherModel* m) { return m->host.disc_count < 8 ? m->host.disc_count : 8; }

// disc.cfg: the slots' paths for a title with more than one disc.
std::string disc_value(const LauncherModel* m, const char* media) {
    if (m->host.disc_count <= 1) return media;
    std::string text;
    if (m->host.discs) {
        for (int i = 0; i < disc_slots(m); ++i) {
            // One line per slot, in slot order and without a final line feed, so the line number
            // tells the disc.
            if (i) text += '\n';
            text += launcher_model_disc_effective_path(m, i);
        }
        if (text.size() > 4159) return media;
    } else {
        // Without a disc table only the line count is kept: 3 discs give two line feeds, which is
        // three empty lines.
        text.assign(size_t(m->host.disc_count - 1), '\n');
    }
    if (launcher_model_discs_ready_count(m) == 0) return media;
    return text;
}

}  // namespace

// The files are written unless the host keeps the setup itself, but the host's callback runs in
// both cases. For a set of discs persist_discs takes the place of persist_setup; only one of them
// is called.
void lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return;
    const char* media = m->rom_path;
    const char* bios = m->host.bios_offered ? m->settings.bios_path : "";
    const std::string disc = disc_value(m, media);
    if (!m->host.host_persists_setup) {
        write_three("", media, disc.c_str(), bios);
        const std::string exe_dir = program_dir();
        if (!exe_dir.empty()) write_three(exe_dir.c_str(), media, disc.c_str(), bios);
        if (m->relaunch_exe[0]) {
            const std::string dir = folder_of(m->relaunch_exe);
            if (!dir.empty()) write_three(dir.c_str(), media, disc.c_str(), bios);
        }
    }
    if (m->host.disc_count > 1 && m->host.persist_discs) {
        const char* paths[8];
        // Only the first n entries of paths are filled, and n is 0 without a disc table, so the
        // host must go by the count.
        const int n = m->host.discs ? disc_slots(m) : 0;
        for (int i = 0; i < n; ++i) paths[i] = launcher_model_disc_effective_path(m, i);
        m->host.persist_discs(m->host.persist_setup_user, paths, n, bios);
    } else if (m->host.persist_setup) {
        m->host.persist_setup(m->host.persist_setup_user, media, bios);
    }
}

// A candidate that is missing, empty or names a file that no longer opens does not end the search;
// the next one is tried. out is written only on success.
bool lm_try_cached_rom_name(const char* name, char out[1024]) {
    char candidates[2][1100];
    int count = 0;
    // count moves only when a path was built, so a failed first candidate leaves its slot for the
    // second.
    if (lm_cache_candidate_path(nullptr, name, candidates[count], sizeof candidates[0])) ++count;
    const std::string exe_dir = program_dir();
    if (!exe_dir.empty() &&
        lm_cache_candidate_path(exe_dir.c_str(), name, candidates[count], sizeof candidates[0]))
        ++count;
    for (int i = 0; i < count; ++i) {
        FILE* f = fopen(candidates[i], "r");
        if (!f) continue;
        char line[1024];
        const bool got = fgets(line, sizeof line, f) != nullptr;
        fclose(f);
        if (!got) continue;
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        if (n && lm_opens_for_reading(line)) {
            // n is at most 1,023 because fgets stops there, so the text and its end mark fit in
            // out.
            memcpy(out, line, n + 1);
            return true;
        }
    }
    return false;
}

// Remembers only a ROM that opens and passes each hash the host supplied, so a wrong dump is not
// offered again on the next start. Titles with a setup wizard or several discs are left to
// lm_persist_setup_sidecars.
void lm_persist_cart_rom(LauncherModel* m) {
    if (!m || m->host.setup_offered || m->host.disc_count > 1 || !m->rom_path[0]) return;
    if (m->profile && m->profile->media_kind == 1) return;
    if (!lm_opens_for_reading(m->rom_path)) return;
    if (m->host.has_expected_crc32 && !m->rom_crc_ok) return;
    if (m->host.expected_sha256_count && !m->rom_sha256_ok) return;
    if (m->host.expected_sha1_count && !m->rom_sha1_ok) return;
    char full[PATH_MAX];
    char value[1024];
    // The full path still works when the next run starts in another folder; the path as given is
    // used when it cannot be resolved.
    lm_copy_text(value, sizeof value, realpath(m->rom_path, full) ? full : m->rom_path);
    const char* name = lm_text_or(m->host.rom_cfg_name, "rom.cfg");
    char path[1100];
    if (lm_cache_candidate_path(nullptr, name, path, sizeof path))
        lm_write_sidecar_in_dir(nullptr, path, value);
    const std::string exe_dir = program_dir();
    if (!exe_dir.empty()) lm_write_sidecar_in_dir(exe_dir.c_str(), name, value);
}

bool lm_cache_candidate_path(const char* dir, const char* name, char* out, size_t size) {
    if (!name || !*name || !out || !size) return false;
    // A separator or a drive letter, as in "C:rom.cfg", makes the name a path of its own, and dir
    // is ignored.
    const bool is_path = strpbrk(name, "/\\") || (strlen(name) > 2 && name[1] == ':');
    int n;
    if (is_path || !dir || !*dir)
        n = snprintf(out, size, "%s", name);
    else
        n = snprintf(out, size, "%s/%s", dir, name);
    // snprintf returns the length it wanted, so n equal to size already means a cut: "rom.cfg"
    // needs a size of 8. The output is emptied so that a cut path is never opened.
    if (n <= 0 || size_t(n) >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value) {
    if (!name || !*name) return;
    std::string path;
    if (dir && *dir) {
        path = dir;
        // Adds a separator only when dir lacks one, so "saves" and "saves/" give the same path.
        if (path.back() != '/' && path.back() != '\\') path += '/';
    }
    path += name;
    // Paths of 1,100 characters or more are skipped without a report, for deleting as well as for
    // writing.
    if (path.size() >= 1100) return;
    if (!value || !*value) {
        remove(path.c_str());
        return;
    }
    const std::string text = std::string(value) + "\n";
    psx_write_file_atomic(path.c_str(), text.data(), text.size());
}

// data and size are set only on success. LmWholeFile::read and lm_copy_file rely on that: their
// pointer stays null after a failure, and nothing needs freeing.
bool lm_read_whole_file(const char* path, unsigned char** data, size_t* size) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    long end = -1;
    if (fseek(f, 0, SEEK_END) == 0) end = ftell(f);
    if (end < 0 || end > INT32_MAX || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return false;
    }
    // An empty file still gets one byte of buffer and counts as read, with size 0.
    unsigned char* buf = new unsigned char[end ? size_t(end) : 1];
    const size_t got = fread(buf, 1, size_t(end), f);
    fclose(f);
    // A short read is a failure, so callers never see part of a file.
    if (got != size_t(end)) {
        delete[] buf;
        return false;
    }
    *data = buf;
    *size = size_t(end);
    return true;
}

// A whole-file copy written the atomic way, so a memory card copied over an
// older one is never left half written.
bool lm_copy_file(const char* src, const char* dst) {
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!dst || !lm_read_whole_file(src, &data, &size)) return false;
    // The writer reports success as 0, which is turned into true here.
    const bool written = psx_write_file_atomic(dst, data, size) == 0;
    delete[] data;
    return written;
}

bool lm_opens_for_reading(const char* path) {
    FILE* f = path && *path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    fclose(f);
    return true;
}

// Null equals only null. The loop stops at the shorter end, and the last comparison then tells
// "ab" from "abc".
bool lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// Folders are ignored, so "a/Rom.cfg" and "ROM.CFG" are the same name.
bool lm_same_cache_name(const char* a, const char* b) {
    return a && b && *a && *b && lps_streq_ci(lm_file_name_part(a), lm_file_name_part(b));
}
