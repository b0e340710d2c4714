// A launcher model holding what the media operations read, with the disc set
// and checks of the faked PlayStation host, and a scratch folder of files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fakes/launcher_host_fake.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"

class MediaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_host_fake_reset();
        // The folder's name must hold no disc word of its own ("cd1").
        for (;;) {
            char tmpl[] = "/tmp/bx_launcher_media_XXXXXX";
            ASSERT_NE(mkdtemp(tmpl), nullptr);
            dir_ = tmpl;
            std::string lower = dir_;
            for (char& ch : lower) ch = char(tolower(ch));
            if (lower.find("cd") == std::string::npos && lower.find("disc") == std::string::npos)
                break;
            std::filesystem::remove_all(dir_);
        }
        model_ = std::make_unique<LauncherModel>();
        memset(model_.get(), 0, sizeof(LauncherModel));
        model_->profile = &kSystemProfilePsx;
        model_->disc_selected = -1;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The host copy of a configuration, as far as the media operations read it.
    void take_config(const TarvoLauncherCConfig& c) {
        LauncherModel& m = *model_;
        m.host.disc_verify = c.disc_verify;
        m.host.subtitle = c.subtitle ? c.subtitle : "";
        int n = 0;
        while (c.discs && n < c.disc_count && n < 8 && c.discs[n].default_path &&
               c.discs[n].default_path[0])
            ++n;
        m.host.discs = n ? c.discs : nullptr;
        m.host.disc_count = n;
        m.disc_selected = n ? 0 : -1;
    }

    std::string file(const std::string& name, size_t size = 4) {
        const std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::string bytes(size, 'x');
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return path;
    }

    LauncherModel& m() { return *model_; }

    std::string dir_;
    std::unique_ptr<LauncherModel> model_;
};
