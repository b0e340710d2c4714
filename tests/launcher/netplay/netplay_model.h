// A zero-filled launcher model offering network play through the fake
// table, in a scratch working folder (the network settings file lives
// there), with an empty moderation list.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "fakes/netplay_table_fake.h"
#include "launcher/launcher_model.h"
#include "launcher/tarvo_moderation.h"

class NetplayModel : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bx_netplay_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(root);
        tarvo_moderation_load(root.c_str());
        model = std::make_unique<LauncherModel>();
        std::memset(model.get(), 0, sizeof *model);
        netplay_table_fake_fill(&table, &fake);
        model->host.netplay_enabled = 1;
        model->host.netplay = &table;
        model->np.selected_lobby = -1;
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(root);
    }
    LauncherNetplayState& np() { return model->np; }

    std::filesystem::path root, old_cwd;
    NetplayTableFake fake;
    TarvoLauncherCNetplayCallbacks table{};
    std::unique_ptr<LauncherModel> model;
};
