// One launcher run: the window, the model, the user interface, and the
// player's choice turned into the host's result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_settings_file.h"
#include "launcher/launcher_window_ini.h"
#include "launcher/platform/launcher_file_dialogs.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_theme.h"
#include "platform/boot_timing.h"

int launcher_preserve_sdl();

namespace {

// The status file beside the launch record: compact JSON, one line.
void write_handoff_status(const std::string& record, const char* why) {
    const std::string path = record + ".status";
    if (path.size() > 1099) return;
    std::string text = "{\"ok\":false,\"why\":\"";
    for (const char* p = why; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') text += '\\';
        text += c < 32 ? ' ' : static_cast<char>(c);
    }
    text += "\"}\n";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// This program's host offers no match hand-off: the record is refused with
// the reason, and the variable is emptied so a started game does not repeat
// it.
int netplay_handoff(const char* value) {
    std::string record(value, strnlen(value, 1023));
    setenv("TARVO_NETPLAY_LAUNCH", "", 1);
    const char* why =
        "this build of the game cannot start a match it did not negotiate itself; update the "
        "game";
    std::fprintf(stderr, "netplay handoff: %s\n", why);
    write_handoff_status(record, why);
    return 1;
}

}  // namespace

extern "C" int tarvo_launcher_run_window(const char* window_title, TarvoLauncherCSettings* settings,
                                         const TarvoLauncherCConfig* config, const char*,
                                         const char* initial_path, char* out_path,
                                         size_t out_size) {
    g_last_relaunch_exe[0] = 0;
    if (launcher_file_picker_selftest()) return 2;
    if (const char* handoff = std::getenv("TARVO_NETPLAY_LAUNCH"); handoff && *handoff)
        return netplay_handoff(handoff);
    launcher_boot_timing_mark("tui:run_window:enter");

    const std::string ini = config ? launcher_window_ini_path(config->config_ini_path) : "";
    int width = 1100, height = 880;
    launcher_window_ini_read(ini, &width, &height);

    LauncherPlatform platform{};
    launcher_platform_set_quit_sdl(!launcher_preserve_sdl());
    if (!launcher_platform_open(&platform, window_title ? window_title : "", width, height))
        return 2;

    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof *model);
    launcher_platform_set_icon(&platform, config ? config->window_icon_path : nullptr);
    if (config && !config->resume_mode) launcher_settings_load(settings, config);
    launcher_model_init(model.get(), settings, config, initial_path);
    model->snes_settings = launcher_settings_supported(config);
    launcher_binds_load(model.get(), config ? config->config_ini_path : nullptr,
                        config ? config->keybinds_ini_path : nullptr);
    // The settings file keeps only what the player changed in the window.
    const auto before = std::make_unique<TarvoLauncherCSettings>(model->settings);
    launcher_boot_timing_mark("tui:model+binds_ready");

    LauncherTheme theme;
    launcher_theme_by_name(&theme, config ? config->console_id : nullptr);
    const int action = launcher_backend_run(&platform, model.get(), &theme);

    launcher_window_ini_write(ini, platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("tui:platform_closed");
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(&model->settings, before.get(), config);

    if (action == 1 || action == 3) {
        if (out_path && out_size) {
            const char* rom = launcher_model_effective_rom_path(model.get());
            const char* path = rom && *rom ? rom : initial_path ? initial_path : "";
            std::snprintf(out_path, out_size, "%s", path);
        }
        if (action == 1) return 0;
        if (model->relaunch_exe[0])
            std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s",
                          model->relaunch_exe);
        return 3;
    }
    if (settings) std::memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
    return 1;
}
