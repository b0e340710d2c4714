// The start-up record: everything main decides between its phases, alive on
// main's frame for the whole run.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/runtime_config.h"
#include "netplay/netplay_config.h"
#include "overlays/overlay_launch_setup.h"

namespace BrantovexV4 {

struct StartupState {
    // Texts of spanning values; fields below point into it. A deque keeps
    // the pointers valid as texts are added.
    std::deque<std::string> arg_texts;

    const char* bios_path = "bios/openbios.bin";
    bool bios_explicit = false;
    const char* game_config_arg = nullptr;   // --game as given
    std::filesystem::path game_config_path;  // the one loaded
    bool has_game_config = false;
    const char* disc_arg = nullptr;   // --disc as given
    std::filesystem::path disc_path;  // the configured, later the chosen, disc
    const char* memcard_dir_arg = nullptr;
    std::filesystem::path state_dir;
    std::filesystem::path card1, card2;
    bool card1_enabled = true, card2_enabled = true;
    int renderer_override = -1;
    std::string window_title = "RivettoOnStage Tarvoiled";
    const char* window_title_override = nullptr;
    std::string game_title, serial, region_label;
    std::string language = "en";
    std::vector<std::pair<std::string, std::string>> languages;
    std::string p1_source = "keyboard";
    int pad_mode = 1;
    int p1_deadzone = 3277;
    int global_deadzone = -1;
    bool multitap_analog = true;
    bool skip_launcher_cli = false;
    bool force_launcher = false;
    bool skip_launcher_settings = false;
    bool fast_boot = false;
    bool bios_hle = false;
    bool keep_intro = false;
    bool controller_policy = false;
    bool controller_panel_hidden = false;  // the configuration locks the device
    int players = 1;
    bool has_expected_disc_crc = false;
    uint32_t expected_disc_crc = 0;
    int config_pad_mode = 1;
    std::filesystem::path boot_exe;
    uint32_t entry = 0, text_addr = 0, text_size = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    int selected_disc = 1;
    bool has_selected_disc = false;  // settings named one
    std::vector<RuntimeConfig::WarmCdRoute> warm_routes;
    std::string disc_speed;
    int instant_budget = 0;
    bool overlay_worker_wanted = false;
    OverlaySetupInputs overlay_setup;  // filled when the worker is wanted
    bool offer_vulkan = false;
    PsxNetplayConfig netplay{};  // defaults, environment, then the command line
    int exit_code = 0;
};

}  // namespace BrantovexV4
