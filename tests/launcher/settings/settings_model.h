// A launcher model built from the faked PlayStation host, as the Settings
// view tests and window check see it.
#pragma once

#include <cstring>
#include <memory>

#include "fakes/launcher_host_fake.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"

struct PsxSettingsModel {
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    std::unique_ptr<LauncherModel> model{new LauncherModel};

    PsxSettingsModel() {
        launcher_host_fake_reset();
        launcher_host_fake_fill_psx(&config, "Game");
        config.internal_resolution_note = "Sharper 3D; costs GPU time.";
        build();
    }
    void build() {
        std::memset(model.get(), 0, sizeof *model);
        launcher_model_init(model.get(), &settings, &config, nullptr);
    }
    LauncherModel& m() { return *model; }
};
