// game_options.toml: guest RAM variables holding player options that the
// game itself never saves, and the per-game file that keeps their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace BrantovexV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 0;
    uint32_t init_store_pc = 0;
    bool has_limits = false;
    int64_t min = 0;
    int64_t max = 0;
};

std::vector<GameOption> load_game_options(const std::filesystem::path& path);

}  // namespace BrantovexV4

extern "C" {
int game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                           const char* const* names, const int32_t* minimums,
                           const int32_t* maximums, int count);
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);
void game_options_save_now(void);
size_t game_options_debug_json(char* buffer, size_t size);
}
