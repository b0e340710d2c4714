// keybinds.ini and config.ini from arbitrary bytes: both readers take the
// same bytes, the bindings and hotkeys either parse or stay at their
// defaults, and the questions and labels that follow never crash or read
// out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/host_keymap.h"
#include "launcher/psx_keybinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        const auto d = std::filesystem::temp_directory_path() /
                       ("bx_fuzz_binding_files_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    for (const char* name : {"keybinds.ini", "config.ini"}) {
        FILE* f = std::fopen((dir / name).c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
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
    return 0;
}
