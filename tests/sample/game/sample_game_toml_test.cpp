// The sample game's game.toml, as the build places it beside the program,
// loads and names the build's program, disc and seed list; the seeds reach
// the level overlay too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/game_config.h"
#include "guest/sample/asset_format.h"
#include "runtime/disc/ps1_exe_parser.h"
#include "sample_disc.h"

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

    // Every seed is code inside the program's text or the level overlay's
    // image at its load address, and the overlay's entry is one of them.
    const std::vector<uint8_t> overlay =
        sample_test::host_file(BX_BUILD_ROOT "/guest/sample_level2.raw");
    ASSERT_FALSE(overlay.empty());
    bool overlay_seeded = false;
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
        const bool in_program =
            seed >= exe->header.text_addr && seed < exe->header.text_addr + exe->header.text_size;
        const bool in_overlay = seed >= OVERLAY_ADDRESS && seed < OVERLAY_ADDRESS + overlay.size();
        EXPECT_TRUE(in_program || in_overlay) << std::hex << seed;
        overlay_seeded |= seed == OVERLAY_ADDRESS;
        EXPECT_EQ(seed % 4, 0u);
        ++count;
    }
    EXPECT_GE(count, 2);
    EXPECT_TRUE(overlay_seeded);
}

}  // namespace
