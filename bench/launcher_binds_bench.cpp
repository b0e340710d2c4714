// The launcher's binding rows: every refresh labels 24 inputs of 8 players
// in three columns from the stores in memory (a path compare and a scan of
// at most 16 remembered pads per pad label), with 16 pads remembered.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_binds.h"

namespace {

struct BindsFixture {
    std::filesystem::path dir;
    std::string config, keybinds, input;
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    BindsFixture() {
        dir = std::filesystem::temp_directory_path() /
              ("bx_launcher_binds_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        config = (dir / "config.ini").string();
        keybinds = (dir / "keybinds.ini").string();
        input = (dir / "input.ini").string();
        model->profile = &kSystemProfilePsx;
        launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
        for (int i = 0; i < 16; i++) {
            char guid[40];
            std::snprintf(guid, sizeof guid, "0300000000000000000000000000%04x", i);
            tui_psx_pad_binds_remember(input.c_str(), guid, "Pad", -1);
            // Each player on one of the last pads: the longest scans.
            if (i >= 8) std::snprintf(model->settings.pad_guid[i - 8], 40, "%s", guid);
        }
    }
    ~BindsFixture() { std::filesystem::remove_all(dir); }
};

void BM_RefreshAllRows(benchmark::State& state) {
    BindsFixture f;
    for (auto _ : state) {
        launcher_binds_refresh(f.model.get());
        benchmark::DoNotOptimize(f.model->pad_label[7][23][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 8 * 24 * 3);
}
BENCHMARK(BM_RefreshAllRows);

void BM_PadLabel(benchmark::State& state) {
    BindsFixture f;
    char label[32];
    for (auto _ : state) {
        tui_psx_pad_binds_label(f.input.c_str(), f.model->settings.pad_guid[7], 23, label,
                                sizeof label);
        benchmark::DoNotOptimize(label[0]);
    }
}
BENCHMARK(BM_PadLabel);

}  // namespace
