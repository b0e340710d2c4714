// The setup wizard in a windowless Dear ImGui context over a launcher model
// built from the faked PlayStation and code-generation hosts. Buttons are
// pressed through ImGui's own activation by ID, the way keyboard navigation
// presses them.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fakes/launcher_host_fake.h"
#include "host/startup/runtime_paths.h"
#include "imgui_frame.h"
#include "launcher/launcher_job.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_theme.h"

constexpr const char* kWizardTitle = "First-run setup";
constexpr const char* kProgressTitle = "Setup progress";

class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_host_fake_reset();
        char tmpl[] = "/tmp/bx_setup_wizard_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/exe");
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        runtime_paths_set_module_path_for_test(dir_ + "/exe/brantovex");
        launcher_host_fake_fill_psx(&config_, "Sample");
        launcher_host_fake_fill_codegen(&config_, nullptr, 0);
        g_launcher_host_fake.disc_default.record.verdict = 1;
        g_launcher_host_fake.bios_record.usable = 1;  // OpenBIOS
        launcher_theme_by_name(&theme_, "psx");
    }
    void TearDown() override {
        launcher_prep_job_wait();
        runtime_paths_set_module_path_for_test({});
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(dir_);
    }

    void init() {
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), &settings_, &config_, nullptr);
    }
    LauncherModel& m() { return *model_; }

    std::string file(const std::string& name) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(2352, '\0');
        return path;
    }

    struct Shown {
        bool wizard, progress;
    };
    // One launcher frame: `inside` runs first, then the wizard.
    Shown frame(const std::function<void()>& inside = {}) {
        imgui_.begin();
        if (inside) inside();
        draw_setup_wizard_modal(model_.get(), &theme_);
        const Shown s{ImGui::IsPopupOpen(kWizardTitle), ImGui::IsPopupOpen(kProgressTitle)};
        imgui_.end();
        return s;
    }
    // Presses the item `label` of `window` (inside the ID `scope` when given);
    // the press lands in the second frame, whose popups are returned.
    Shown press(const char* label, const char* window = kWizardTitle, const char* scope = nullptr) {
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        EXPECT_NE(w, nullptr) << window;
        if (!w) return {};
        ImGuiID seed = w->ID;
        if (scope) seed = ImHashStr(scope, 0, seed);
        const ImGuiID id = ImHashStr(label, 0, seed);
        frame([id] { ImGui::ActivateItem(id); });
        return frame();
    }
    // Frames until no job runs; false after 5 s.
    bool until_job_ends() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m().job_running) {
            if (std::chrono::steady_clock::now() > end) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    ImGuiFrame imgui_{1280, 900};
    LauncherTheme theme_{};
    TarvoLauncherCSettings settings_{};
    TarvoLauncherCConfig config_{};
    std::unique_ptr<LauncherModel> model_;
    std::string dir_;
    std::filesystem::path old_cwd_;
};
