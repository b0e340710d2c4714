// The process-wide runtime settings of the program entry and the order in
// which their sources apply: default, game.toml, settings.toml, mod-owned
// resets, environment, then the launcher and late command-line overrides.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "host/startup/startup_state.h"

// The program's settings themselves are the record of
// host/settings/runtime_settings_record.h; these stay where their owners
// keep them: idle skipping in the core, the deadzones in pad sampling.
extern "C" {
extern int g_idle_skip_enabled;
extern int controller_deadzone, controller_anti_deadzone;
}

// "on": set, not empty, not beginning with "0".
bool env_switch_on(const char* name);
// The four pad hotkey codes keep 1..26, 100..111, above 1000 and 0; any
// other value becomes the key's default.
int pad_hotkey_code(int value, int default_code);
// The game-configuration items of the runtime settings, in their order.
void apply_game_config_settings(const BrantovexV4::GameConfig& config,
                                BrantovexV4::StartupState& state);
// settings.toml beside the executable: the broken-file handling, every
// present key, forced digital pads, mod-owned clamps and the environment.
void apply_user_settings(const char* argv0, BrantovexV4::StartupState& state);
// The rules of the settings above on an already loaded record (tests).
void apply_user_settings_record(const BrantovexV4::UserSettings& settings, const char* argv0,
                                BrantovexV4::StartupState& state);
// Resets the mod-owned values and lets the plugins set them (after commit).
void apply_mod_owned_settings(BrantovexV4::StartupState& state);
// Path of the settings file of this run; outside the record, which holds
// plain values only.
extern std::filesystem::path g_lnch_settings_path;
