// The host's MSU-1 patch and the light-gun toggles of the cartridge
// profiles.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_cartridge.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"

namespace {

// "<folder>/<name without its last extension>.msu1<extension>"; false when
// it would not fit the media path.
bool msu1_name(const char* rom, char* out, size_t size) {
    // The dot is sought in the file name alone, so a dot in a folder name is not taken for an
    // extension. "/r/Game.sfc" gives folder 3 and stem 4, hence "/r/Game.msu1.sfc"; "/r.d/Game"
    // gives "/r.d/Game.msu1".
    const char* name = lm_file_name_part(rom);
    const char* dot = std::strrchr(name, '.');
    const int folder = int(name - rom);
    const int stem = int(dot ? dot - name : int(std::strlen(name)));
    const int n =
        std::snprintf(out, size, "%.*s%.*s.msu1%s", folder, rom, stem, name, dot ? dot : "");
    // snprintf returns the length it wanted without the terminator, so a result equal to size
    // already means the name was cut.
    return n >= 0 && size_t(n) < size;
}

// The settings value of a toggled option (+1 on, -1 off), or both options
// to the NES keybinds file.
void keep_zapper(LauncherModel* m, int32_t* setting, bool on) {
    if (m->host.shortcuts_offered)
        *setting = on ? 1 : -1;
    else
        launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
}

}  // namespace

void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_ready || !m->rom_selected || !m->host.msu1_patch_path ||
        !m->host.msu1_patch_path[0])
        return;
    LmWholeFile rom, patch;
    uint8_t* out = nullptr;
    size_t out_size = 0;
    // The tests run left to right, so the patch is applied only after both files have been read.
    if (!rom.read(m->rom_path) || !patch.read(m->host.msu1_patch_path) ||
        !ips_apply(rom.data.get(), rom.size, patch.data.get(), patch.size, &out, &out_size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->host.msu1_patch_path);
        return;
    }
    // Takes ownership of the patched buffer, which is released with free on each return below.
    const std::unique_ptr<uint8_t, decltype(&std::free)> data(out, &std::free);
    char path[sizeof m->rom_path];
    const bool named = msu1_name(m->rom_path, path, sizeof path);
    // A name that did not fit is never opened, so no file appears under a shortened name.
    FILE* f = named ? std::fopen(path, "wb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "launcher: cannot write %s\n", path);
        return;
    }
    const bool whole = std::fwrite(data.get(), 1, out_size, f) == out_size;
    // Closed even after a short write, and its result counts too, because buffered bytes may fail
    // to reach the disk only at this point.
    const bool closed = std::fclose(f) == 0;
    if (!whole || !closed) {
        std::fprintf(stderr, "launcher: short write to %s\n", path);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", path);
    m->msu1_skipped = 1;
    launcher_model_set_rom(m, path);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_ready) return;
    m->msu1_ready = 0;
    m->msu1_skipped = 1;
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->host.zapper_offered) return;
    // Flipped first, since keep_zapper stores the new state.
    m->zapper_mouse_on = !m->zapper_mouse_on;
    keep_zapper(m, &m->settings.zapper_mouse, m->zapper_mouse_on);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->host.zapper_offered) return;
    m->zapper_crosshair_on = !m->zapper_crosshair_on;
    keep_zapper(m, &m->settings.zapper_crosshair, m->zapper_crosshair_on);
}
