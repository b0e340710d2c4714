// The road of one PLAY in a real window under a virtual X server, driven by
// ZIR_SCRIPT clicks and text: with no desktop file dialog on PATH, "Browse
// For Disc" opens the built-in browser, the disc's path is typed and
// confirmed, the verdict shows, PLAY ends the run with result 0 and the
// disc's path. Shots of the dashboard at 819 and 820 units wide (one column
// and two) are compared with expected pictures. Exit 77 without a display.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fakes/launcher_host_fake.h"
#include "golden_shot.h"
#include "launcher/launcher_entry.h"

// Window points (logical units) of the 1100 x 880 dashboard and the
// browser's modal.
#define BROWSE_XY "224,740"
#define CONFIRM_XY "304,708"
#define PLAY_XY "970,818"

namespace {

namespace fs = std::filesystem;

// One launcher run with `script`; the result, with the launch path in *out.
int run(const fs::path& dir, const std::string& script, std::string* out) {
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    launcher_host_fake_reset();
    g_launcher_host_fake.disc_default.record.verdict = 1;
    std::snprintf(g_launcher_host_fake.disc_default.record.serial, 16, "%s", "SCUS-94900");
    std::snprintf(g_launcher_host_fake.disc_default.record.region, 8, "%s", "NTSC-U");
    g_launcher_host_fake.disc_default.record.identified = 1;
    g_launcher_host_fake.bios_record.usable = 1;
    launcher_host_fake_fill_psx(&config, "Game");
    const std::string config_ini = (dir / "config.ini").string();
    const std::string keybinds = (dir / "keybinds.ini").string();
    config.config_ini_path = config_ini.c_str();
    config.keybinds_ini_path = keybinds.c_str();
    setenv("ZIR_SCRIPT", script.c_str(), 1);
    char path[512] = "";
    const int result = tarvo_launcher_run_window("Game - Launcher", &settings, &config, nullptr,
                                                 nullptr, path, sizeof path);
    *out = path;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fixtures = argc > 1 ? argv[1] : "";
    char tmpl[] = "/tmp/bx-play-road-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "bin");
    // No zenity: the desktop dialogs are missing and the launcher browses.
    setenv("PATH", (dir / "bin").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    unsetenv("TARVO_DISC_HINT");
    const std::string disc = (dir / "Game.cue").string();
    std::ofstream(disc) << "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n";

    // The two dashboard layouts.
    std::string out;
    const std::string shot819 = (dir / "dashboard_819.png").string();
    const std::string shot820 = (dir / "dashboard_820.png").string();
    int result = run(
        dir,
        "size:819x880;wait:6;shot:" + shot819 + ";size:820x880;wait:6;shot:" + shot820 + ";quit",
        &out);
    if (result == 2) {
        std::fprintf(stderr, "skipped: no launcher window\n");
        fs::remove_all(dir);
        return 77;
    }
    check(result == 1 && out.empty(), "the shots' run did not end as a quit");
    for (const auto& [shot, golden] : {std::pair{shot819, "play_dashboard_819.png"},
                                       std::pair{shot820, "play_dashboard_820.png"}}) {
        std::string why;
        check(golden_shot_matches(shot, fixtures + "/" + golden, &why), shot + ": " + why);
    }

    // Browse, type the disc's path in the built-in browser, confirm, PLAY.
    const std::string picked = (dir / "picked.png").string();
    result = run(dir,
                 "size:1100x880;wait:4;click:" BROWSE_XY ";wait:4;text:" + disc +
                     ";wait:4;shot:" + (dir / "browser.png").string() +
                     ";click:" CONFIRM_XY ";wait:6;shot:" + picked + ";click:" PLAY_XY ";wait:4",
                 &out);
    std::printf("play result %d path [%s]\n", result, out.c_str());
    check(result == 0, "PLAY did not end the run with result 0");
    check(out == disc, "the launch path is not the picked disc");
    if (failures == 0)
        fs::remove_all(dir);
    else
        std::fprintf(stderr, "shots kept in %s\n", dir.c_str());
    return failures ? 1 : 0;
}
