// game.toml from arbitrary text: the loader either returns a record or
// throws one of its errors; it never crashes or reads out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "config/game_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = (fuzz_scratch::folder("game_config") / "game.toml").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        BrantovexV4::GameConfig c = BrantovexV4::load_game_config(path);
        (void)BrantovexV4::overlay_codegen_config_hash(c);
    } catch (const std::exception&) {
    }
    return 0;
}
