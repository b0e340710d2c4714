// The player's ROM patch: choosing it, turning it on and off, and preparing
// the patched copy before a launch. The copy is kept in the host's cache
// folder under the SHA-1s of the source ROM and of the patch, so the same
// pair always lands on the same file and a prepared copy is rewritten.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/launcher_cartridge.h"
#include "launcher/launcher_checksums.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"
#include "platform/atomic_file.h"

namespace {

// Holds the player's patch choice in the settings and builds the patched ROM from it on request.
// Choosing, clearing or toggling a patch drops the prepared copy's path and hash from the model,
// so launcher_model_prepare_rom_patch has to run again before that copy can be used. Preparing
// verifies, patches in memory, checks the result, writes a temporary file and renames it; the
// model and settings name the new copy only after the rename. A refusal on the way leaves a
// message and no patched path.
void clear_patched(LauncherModel* m) {
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1_hex[0] = 0;
}

// Always returns false, so a failing step can end with one return. The settings stay as they are:
// the patch remains selected and switched on.
bool refuse(LauncherModel* m, const char* why) {
    clear_patched(m);
    lm_copy_text(m->rom_patch_message, sizeof m->rom_patch_message, why);
    return false;
}

void sha1_hex(const void* data, size_t size, char text[41]) {
    // 20 digest bytes become 40 hex characters and a terminator, hence the 41.
    uint8_t digest[20];
    tarvoui_sha1_compute(data, size, digest);
    tarvoui_sha1_hex(digest, text);
}

// The source's extension for the cache file: from its last "." in the file
// name, when shorter than 13 characters; ".rom" otherwise.
const char* cache_extension(const char* rom_path) {
    // Searching only the file name keeps a dot in a folder out of it: "/roms.v2/game" gives
    // ".rom", while "game.z64" gives ".z64".
    const char* dot = std::strrchr(lm_file_name_part(rom_path), '.');
    return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

// "<name>.tmp" written, flushed and closed; removed again on any failure.
bool write_temp(const char* tmp, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;
    // fflush hands the buffered bytes to the system and fsync then pushes them to the disk, so the
    // order matters. Both come before the caller's rename, which must not publish a half-written
    // file.
    bool ok =
        std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    // fclose stands first so that it runs even after a failed write; its own error also counts as
    // a failure.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(tmp);
    return ok;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->host.rom_patch_offered) return;
    lm_copy_text(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path);
    // Choosing a patch switches it on at once, and an empty path switches it off.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    clear_patched(m);
    m->rom_patch_message[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
    // Unlike choosing and toggling, this also works when the host offers no patching, so an old
    // choice can still be removed.
    if (!m) return;
    TarvoLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
    s.rom_patch_source_path[0] = 0;
    s.rom_patch_result_sha1[0] = 0;
    s.rom_patch_result_crc[0] = 0;
    clear_patched(m);
    m->rom_patch_message[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->host.rom_patch_offered) return;
    if (!m->settings.rom_patch_path[0]) {
        // Without a path the switch is forced off, whatever it was before.
        m->settings.rom_patch_enabled = 0;
        lm_copy_text(m->rom_patch_message, sizeof m->rom_patch_message,
                     "Select a patch file first.");
        return;
    }
    m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    clear_patched(m);
}

bool launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return false;
    TarvoLauncherCSettings& s = m->settings;
    // No patch wanted counts as success. The settings then name the plain ROM as the source, and
    // the results of an earlier patch are emptied.
    if (!m->host.rom_patch_offered || !s.rom_patch_enabled) {
        clear_patched(m);
        lm_copy_text(s.rom_patch_source_path, sizeof s.rom_patch_source_path, m->rom_path);
        s.rom_patch_result_sha1[0] = 0;
        s.rom_patch_result_crc[0] = 0;
        return true;
    }
    // The ROM's SHA-1 becomes part of the cache file's name, so it must be present as well as
    // verified.
    if (!launcher_model_rom_verified(m) || !m->rom_sha1_hex[0])
        return refuse(m, "The source ROM must verify before applying a patch.");
    const char* dir = m->host.rom_patch_out_dir;
    // The test for an empty folder also protects the look at its last character further down.
    if (!s.rom_patch_path[0] || !dir || !dir[0])
        return refuse(m, "Patch file or cache directory is unavailable.");

    LmWholeFile rom, patch;
    if (!rom.read(m->rom_path) || !patch.read(s.rom_patch_path))
        return refuse(m, "Could not read the source ROM or patch file.");

    uint8_t* out_bytes = nullptr;
    size_t out_size = 0;
    if (!rom_patch_apply(rom.data.get(), rom.size, patch.data.get(), patch.size, &out_bytes,
                         &out_size))
        return refuse(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    // Owns the buffer from here on, so every later return frees it, refusals included.
    const std::unique_ptr<uint8_t, decltype(&std::free)> out(out_bytes, &std::free);

    char patch_sha1[41], result_sha1[41];
    sha1_hex(patch.data.get(), patch.size, patch_sha1);
    sha1_hex(out.get(), out_size, result_sha1);
    const char* expected = m->host.rom_patch_expected_sha1;
    // Checked only when the host names an expected hash, and before anything is written to the
    // cache.
    if (expected && expected[0] && !lps_streq_ci(expected, result_sha1))
        return refuse(m, "This executable was built for a different patch release.");

    const size_t dir_len = std::strlen(dir);
    // "/cache" gets a "/" added and "/cache/" does not, so both lead to the same file.
    const bool has_sep = dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\';
    char name[512];
    const int n = std::snprintf(name, sizeof name, "%s%s%s-%s%s", dir, has_sep ? "" : "/",
                                m->rom_sha1_hex, patch_sha1, cache_extension(m->rom_path));
    // snprintf returns the length the full text needs, so 512 or more means the name was cut. A
    // cut name could lose part of the hashes that keep different pairs apart.
    if (n < 0 || size_t(n) >= sizeof name)
        return refuse(m, "The patched-ROM cache path is too long.");

    // At most 511 characters of name, 4 of ".tmp" and the terminator make 516, so this cannot be
    // cut. The temporary file shares the folder, which keeps the rename within one directory.
    char tmp[520];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", name);
    if (!write_temp(tmp, out.get(), out_size))
        return refuse(m, "Could not write the patched-ROM cache.");
    // rename replaces the old copy in one step.
    if (psx_rename_durable(tmp, name) != 0) {
        std::remove(tmp);
        return refuse(m, "Could not publish the patched-ROM cache.");
    }

    lm_copy_text(m->patched_rom_path, sizeof m->patched_rom_path, name);
    lm_copy_text(m->patched_rom_sha1_hex, sizeof m->patched_rom_sha1_hex, result_sha1);
    lm_copy_text(s.rom_patch_result_sha1, sizeof s.rom_patch_result_sha1, result_sha1);
    lm_copy_text(s.rom_patch_source_path, sizeof s.rom_patch_source_path, m->rom_path);
    // Padded to eight lower-case digits: 0x1a2b is stored as "00001a2b".
    std::snprintf(s.rom_patch_result_crc, sizeof s.rom_patch_result_crc, "%08x",
                  unsigned(tarvoui_crc32_compute(out.get(), out_size)));
    lm_copy_text(m->rom_patch_message, sizeof m->rom_patch_message,
                 "Patch prepared and checksum-verified.");
    return true;
}
