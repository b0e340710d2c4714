// The sample game's game.toml, as the build places it beside the program,
// loads and names the build's program, disc and seed list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/game_config.h"
#include "runtime/disc/ps1_exe_parser.h"

namespace fs = std::filesystem;

namespace {

TEST(SampleGameToml, LoadsWithPathsIntoTheBuildTree) {
    const BrantovexV4::GameConfig cfg = BrantovexV4::load_game_config(BX_SAMPLE_GAME_TOML);
    EXPECT_EQ(cfg.name, "Brantovex Sample");
    EXPECT_EQ(fs::canonical(cfg.project_root), fs::canonical(BX_BUILD_ROOT));
    ASSERT_TRUE(fs::exists(cfg.exe_path)) << cfg.exe_path;
    EXPECT_EQ(fs::canonical(cfg.exe_path), fs::canonical(BX_SAMPLE_EXE));
    ASSERT_EQ(cfg.discs.size(), 1u);
    ASSERT_TRUE(fs::exists(cfg.discs[0])) << cfg.discs[0];
    EXPECT_EQ(fs::canonical(cfg.discs[0]), fs::canonical(BX_SAMPLE_DISC));
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    EXPECT_EQ(cfg.entry_pc, 0x80010000u);
    EXPECT_EQ(cfg.stack_base, 0x801FFF00u);
    EXPECT_EQ(cfg.out_stem, "sample");
    EXPECT_EQ(cfg.discovery, "whole-image");
    EXPECT_EQ(cfg.out_dir, fs::path(cfg.project_root) / "generated" / "sample");

    // text_size comes from the program's header, rounded up to 4 KiB.
    std::string error;
    auto exe = Brantovex::PS1ExeParser::parse_file(cfg.exe_path, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(cfg.text_size, (exe->header.text_size + 0xFFFu) & ~0xFFFu);

    // Every seed is code inside the program's text.
    std::ifstream seeds(cfg.seeds);
    ASSERT_TRUE(seeds) << cfg.seeds;
    std::string line;
    int count = 0;
    while (std::getline(seeds, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        const uint32_t seed = uint32_t(std::stoul(word, nullptr, 16));
        EXPECT_GE(seed, exe->header.text_addr);
        EXPECT_LT(seed, exe->header.text_addr + exe->header.text_size);
        EXPECT_EQ(seed % 4, 0u);
        ++count;
    }
    EXPECT_GE(count, 1);
}

}  // namespace
