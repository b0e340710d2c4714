// The launcher run in a real window under a virtual X server: three smoke
// frames end the run as a quit, the window size is kept in
// launcher-window.ini, and the header and body sizes hold. Exit 77 without
// a display.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/launcher_host_fake.h"
#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_backend.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    check(launcher_header_buttons_x(1000, 1) == 890, "one header button is not 110 from the edge");
    check(launcher_header_buttons_x(1000, 4) == 542, "four header buttons do not start 458 left");
    check(launcher_body_height(50) == 80 && launcher_body_height(500) == 408,
          "the body height is not max(80, available - 92)");

    char tmpl[] = "/tmp/bx-launcher-run-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string config_ini = (dir / "config.ini").string();
    const std::string keybinds = (dir / "keybinds.ini").string();
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    launcher_host_fake_fill_psx(&config, "Game");
    config.config_ini_path = config_ini.c_str();
    config.keybinds_ini_path = keybinds.c_str();
    setenv("ZIR_SMOKE_FRAMES", "3", 1);
    char out[64] = "untouched";
    const int result =
        tarvo_launcher_run_window("Game - Launcher", &settings, &config, nullptr, "/d.cue", out,
                                  sizeof out);
    std::printf("run result %d\n", result);
    if (result == 2) {
        std::fprintf(stderr, "skipped: no launcher window\n");
        std::filesystem::remove_all(dir);
        return 77;
    }
    check(result == 1, "three smoke frames did not end as a quit");
    check(std::string(out) == "untouched", "a quit wrote a launch path");
    std::ifstream in(dir / "launcher-window.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    check(ss.str().rfind("# Launcher dimensions in logical UI units.\nlogical_width=", 0) == 0,
          "launcher-window.ini was not written");
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
