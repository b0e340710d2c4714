// The setup sidecars (rom.cfg, disc.cfg, bios.cfg: one path a line, line 1
// the remembered path) that keep the player's media, disc set and BIOS
// between runs, and the launcher model's small file and path helpers.
// UI thread only.
#pragma once

#include <cstddef>
#include <memory>

struct LauncherModel;

// Writes the three sidecars in the working folder, the program's folder and
// beside `relaunch_exe` (an empty value deletes the file), then tells the host.
void lm_persist_setup_sidecars(LauncherModel* model);
// The remembered media: line 1 of `name` in the working folder, else in the
// program's folder, when it names a file that opens.
bool lm_try_cached_rom_name(const char* name, char out[1024]);
// The remembered ROM of a cartridge profile (no PlayStation path reaches it).
void lm_persist_cart_rom(LauncherModel* model);
// `name` itself when it is a path, else `dir`/`name`; false when empty or
// too long for `size`.
bool lm_cache_candidate_path(const char* dir, const char* name, char* out, size_t size);
// Writes `value` and a line feed to `dir`/`name` atomically; an empty or null
// value deletes the file.
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);
// The whole file into a new buffer the caller frees with delete[].
bool lm_read_whole_file(const char* path, unsigned char** data, size_t* size);
// The same, held until the holder goes.
struct LmWholeFile {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
    bool read(const char* path) {
        unsigned char* bytes = nullptr;
        const bool ok = lm_read_whole_file(path, &bytes, &size);
        data.reset(bytes);
        return ok;
    }
};
// Copies `src` over `dst` atomically; false (with `dst` untouched) when the
// source cannot be read whole or the copy cannot be written.
bool lm_copy_file(const char* src, const char* dst);
// The file opens for reading (false for null or "").
bool lm_opens_for_reading(const char* path);
// Equality ignoring A-Z case.
bool lps_streq_ci(const char* a, const char* b);
// Both non-empty, with file-name parts equal ignoring A-Z case.
bool lm_same_cache_name(const char* a, const char* b);
