// A scratch project folder with a game.toml written by each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "config/game_config.h"

namespace config_test {

namespace fs = std::filesystem;

// The smallest valid game.toml: every [game] address given, so no EXE is read.
inline const char* kMinimal = R"(
[game]
name = "Sample"
exe = "bin/GAME.EXE"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFF00"
[recompiler]
seeds = "seeds.txt"
)";

class ConfigFixture : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("bx_config_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / ".git");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& text, const std::string& name = "game.toml") {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p;
    }
    BrantovexV4::GameConfig load(const std::string& text) {
        return BrantovexV4::load_game_config(write(text));
    }
    // The message of the runtime error the text raises ("" when it loads).
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::string path_prefix() { return (dir / "game.toml").string() + ": "; }
};

}  // namespace config_test
