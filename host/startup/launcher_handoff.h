// The launcher phase of start-up: whether the launcher runs, the two records
// handed to it, and the player's choices read back into the runtime
// settings, StartupState and the files that keep them (settings.toml,
// bios.cfg, disc.cfg and one key of game.toml).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "config/launcher_records.h"
#include "config/user_settings.h"
#include "host/startup/startup_state.h"

// The keybinds.ini and config.ini beside the program, and the lobby
// address from the settings, as the launcher phase found them.
extern std::string g_tui_config_ini_path;
extern std::string g_tui_keybinds_path;
extern std::string g_lnch_lobby_url;

namespace BrantovexV4 {

// Everything the records point to lives here, on main's frame, for the
// whole launcher run.
struct LauncherHandoff {
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    UserSettings copy;  // what settings.toml receives
    bool bios_selectable = false;
    bool bios_usable = false;
    bool renderer_named = false;  // settings.toml named a renderer
    int ir_before = 0;            // internal resolution before the launcher
    int scale_before = 1;         // supersampling before the launcher
    std::string title, region, config_ini, keybinds_ini, disc_text, icon;
    std::vector<const char*> language_labels;
    std::vector<TarvoLauncherCDisc> discs;
    std::deque<std::string> texts;  // stable storage for the pointers above
    std::vector<const char*> ir_labels;
    std::vector<int32_t> ir_values;
    char out_path[1024] = {};
};

// Start-up's launcher phase: false when the launcher is not wanted (a skip
// flag, PSX_NO_LAUNCHER set to anything) unless it is forced.
bool launcher_wanted(const StartupState& state);

// Runs the launcher phase when wanted: SDL video and controllers, the
// hand-off and the launcher window. -1 means start-up goes on; otherwise
// the code the program exits with (the quit and relaunch results).
int run_launcher_phase(StartupState& state, const char* argv0);

// The hand-off's two halves, apart so tests can run them around a scripted
// launcher: the records filled from the runtime settings and StartupState,
// then the result read back. finish returns -1 to go on, else an exit code.
void launcher_handoff_prepare(LauncherHandoff& h, StartupState& state, const char* argv0);
int launcher_handoff_finish(LauncherHandoff& h, int result, StartupState& state, const char* argv0);

// "(USA)", "(Europe)" or "(Japan)" from a disc serial's prefix; empty for an
// unknown prefix or a serial shorter than 3 characters.
std::string region_label_from_serial(const std::string& serial);

// The launcher's internal-resolution line count L turned into L and the
// supersampling factor. L outside 1..8640 (other than -1, "match display")
// falls back to the value before the launcher, or to the one its scale
// gives; -1 takes the display's pixel height.
struct LauncherResolution {
    int lines = 0;
    int scale = 1;
};
LauncherResolution launcher_resolution_rule(int lines, int ir_before, int scale_before,
                                            int reference_lines, bool opengl, int display_height);

// Where settings.toml is saved; a failed save says so on standard error.
bool launcher_save_settings(const UserSettings& copy, const char* argv0);

}  // namespace BrantovexV4
