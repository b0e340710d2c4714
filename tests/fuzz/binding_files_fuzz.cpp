// keybinds.ini, config.ini and input.ini from arbitrary bytes: the game's
// readers and the launcher's stores take the same bytes, the bindings and
// hotkeys either parse or stay at their defaults, the launcher's rewrites
// and its one-key writer take whatever they find, and the questions and
// labels that follow never crash or read out of bounds. The other consoles'
// stores read the same bytes as their own files.
// The first byte picks one road (each writes and rewrites files, so one road
// an input keeps the target fast): 0 the game's readers, 1 the launcher on
// the PlayStation files, 2..6 the launcher on another console's store.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "host/bindings/host_keymap.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_ini_kv.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_snes_binds.h"
#include "host/bindings/psx_keybinds.h"

namespace {

void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void game_readers(const std::filesystem::path& dir, const uint8_t* data, size_t size) {
    psx_keybinds_init((dir / "game.exe").c_str());
    host_keymap_load((dir / "config.ini").c_str());
    uint8_t keys[512] = {};
    for (size_t i = 0; i < size && i < sizeof keys; i++) keys[data[i] % sizeof keys] = 1;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    for (int player = 1; player <= 5; player++) {
        (void)psx_keybinds_pad_word(keys, player);
        psx_keybinds_sticks(keys, player, sticks);
    }
    char label[32];
    for (int action = 0; action < 10; action++) {
        host_keymap_label(action, label, sizeof label);
        (void)host_keymap_down(action, keys, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = fuzz_scratch::folder("binding_files");
    const unsigned road = size ? data[0] % 7u : 0u;
    if (size) {
        data++;
        size--;
    }
    for (const char* name : {"keybinds.ini", "config.ini", "input.ini"})
        write_file(dir / name, data, size);
    if (road == 0) {
        game_readers(dir, data, size);
        return 0;
    }

    static LauncherModel model;
    model = LauncherModel{};
    model.profile = &kSystemProfilePsx;
    std::snprintf(model.settings.pad_guid[0], sizeof model.settings.pad_guid[0], "%s",
                  "030000005e0400008e02000010010000");
    const std::string config = (dir / "config.ini").string();
    const std::string keybinds = (dir / "keybinds.ini").string();
    if (road == 1) {
        // The launcher on the same files (its stores may rewrite them).
        launcher_binds_load(&model, config.c_str(), keybinds.c_str());
        char guid[40], name[64], label[32];
        for (int n = 0; tui_psx_pad_binds_known_at((dir / "input.ini").c_str(), n, guid,
                                                   sizeof guid, name, sizeof name);
             n++) {
            tui_psx_pad_binds_label((dir / "input.ini").c_str(), guid, n % 24, label, sizeof label);
        }
        launcher_binds_set_pad_button(&model, 1, int(size % 24), 2, int(size % 7), -1);
        launcher_ini_kv_write(config.c_str(), "KeyMap", "Turbo", "Tab");
        return 0;
    }

    static const LauncherSystemProfile* const kOthers[] = {&kSystemProfileSnes, &kSystemProfileN64,
                                                           &kSystemProfileGenesis,
                                                           &kSystemProfileGbc, &kSystemProfileNes};
    const std::string other = (dir / "other.cfg").string();
    write_file(other, data, size);
    model.profile = kOthers[road - 2];
    launcher_binds_load(&model, config.c_str(), other.c_str());
    launcher_binds_set_button(&model, 1, int(size % 12), int(size % 300));
    launcher_binds_set_pad_button(&model, 1, int(size % 12), 2, 5, 1);
    launcher_binds_apply_snes_pad_profile(&model, 1);
    return 0;
}
