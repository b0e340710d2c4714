// A launcher model of the faked PlayStation host, with a scratch folder and
// a disc file whose check the fake accepts. The working folder and the
// program folder are pinned inside the scratch folder, so no remembered disc
// left by a test running alongside is restored.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fakes/launcher_host_fake.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "platform/exe_dir.h"

class PlayModel : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bx_play_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(root);
        runtime_paths_set_module_path_for_test(root / "brantovex");
        launcher_host_fake_reset();
        g_launcher_host_fake.disc_default.record.verdict = 1;
        g_launcher_host_fake.bios_record.usable = 1;
        launcher_host_fake_fill_psx(&config, "Game");
        config_ini = (root / "config.ini").string();
        keybinds = (root / "keybinds.ini").string();
        config.config_ini_path = config_ini.c_str();
        config.keybinds_ini_path = keybinds.c_str();
        model = std::make_unique<LauncherModel>();
        std::memset(model.get(), 0, sizeof *model);
        launcher_model_init(model.get(), &settings, &config, nullptr);
        disc = (root / "Game.cue").string();
        std::ofstream(disc) << "FILE \"Game.bin\" BINARY\n";
    }
    void TearDown() override {
        runtime_paths_set_module_path_for_test({});
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(root);
    }
    void choose_disc() { launcher_model_set_rom(model.get(), disc.c_str()); }

    std::filesystem::path root, old_cwd;
    std::string config_ini, keybinds, disc;
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    std::unique_ptr<LauncherModel> model;
};
