// Start-up's launcher phase: whether the launcher runs, SDL for its window,
// and the one launcher run between the hand-off's two halves.
#include <cstdio>
#include <cstdlib>

#include "host/startup/launcher_handoff.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/startup_services.h"
#include "platform/boot_timing.h"
#include "platform/sdl_compat.h"

namespace BrantovexV4 {

bool launcher_wanted(const StartupState& state) {
    if (state.force_launcher) return true;
    return std::getenv("PSX_NO_LAUNCHER") == nullptr && !state.skip_launcher_cli &&
           !state.skip_launcher_settings;
}

int run_launcher_phase(StartupState& state, const char* argv0) {
    const StartupUpperServices& up = g_startup_upper;
    if (!launcher_wanted(state) || up.launcher_run_window == nullptr) return -1;
    launcher_boot_timing_mark("host:before_sdl_init");
    // Without a display the game goes on as if no launcher were wanted.
    if (sdlc_init_video() != 0) return -1;
    launcher_boot_timing_mark("host:after_sdl_init");
    if (up.launcher_set_preserve_sdl) up.launcher_set_preserve_sdl(1);

    LauncherHandoff h;
    launcher_handoff_prepare(h, state, argv0);
    launcher_boot_timing_mark("host:setup_checks_done");
    const std::string title =
        (state.game_title.empty() ? std::string("PSX") : state.game_title) + " - Launcher";
    h.out_path[0] = 0;
    launcher_boot_timing_mark("host:before_run_window");
    const int result = up.launcher_run_window(title.c_str(), &h.settings, &h.config,
                                              exe_dir_from_argv(argv0).c_str(), h.disc_text.c_str(),
                                              h.out_path, sizeof h.out_path);
    launcher_boot_timing_mark("host:after_run_window");
    return launcher_handoff_finish(h, result, state, argv0);
}

}  // namespace BrantovexV4
