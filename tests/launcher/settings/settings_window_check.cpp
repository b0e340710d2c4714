// The Settings view in the real launcher loop, in a shown window under a
// virtual X server (Mesa's llvmpipe): the page just below and just above the
// two-column width and the PlayStation display panel, each compared with its
// expected picture, and a scripted click on "Antialiasing" that frees the
// movie-filter button. Exit 0 passes, 1 fails, 77 skips (no display or no
// OpenGL 3.3).
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/launcher_options.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_theme.h"
#include "settings_model.h"
#include "golden_shot.h"

namespace {

// One launcher run of `script` (ending in quit) on the Settings view.
void run(LauncherPlatform& p, LauncherModel& m, const LauncherTheme& theme,
         const std::string& script) {
    setenv("ZIR_SCRIPT", script.c_str(), 1);
    m.action = 0;
    launcher_model_set_view(&m, 1);
    check(launcher_backend_run(&p, &m, &theme) == 2, "the script did not end the run");
}

// The shot against its expected picture under tests/fixtures/launcher.
void compare(const std::string& shot, const std::string& fixtures, const char* name) {
    int w = 0, h = 0;
    uint8_t* rgba = launcher_image_load_rgba(shot.c_str(), &w, &h);
    check(rgba != nullptr, "a shot was not written");
    if (rgba) {
        std::string why;
        check(golden_rgba_matches(rgba, w, h, fixtures + "/" + name, shot, &why), why.c_str());
        std::printf("%s: %s\n", name, why.c_str());
    }
    launcher_image_free(rgba);
}

// The sum of a box of the shot over its colour channels.
int box_sum(const std::string& shot, int x0, int y0, int x1, int y1) {
    int w = 0, h = 0, sum = 0;
    uint8_t* rgba = launcher_image_load_rgba(shot.c_str(), &w, &h);
    for (int y = y0; rgba && y < y1 && y < h; ++y)
        for (int x = x0; x < x1 && x < w; ++x)
            for (int c = 0; c < 3; ++c) sum += rgba[(size_t(y) * w + x) * 4 + c];
    launcher_image_free(rgba);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    const std::string fixtures = argc > 2 ? argv[2] : ".";
    LauncherPlatform p{};
    launcher_platform_set_quit_sdl(0);
    if (!launcher_platform_open(&p, "Launcher", 1100, 1000)) return 77;
    PsxSettingsModel fx;
    fx.settings.audio_rate = 44100;
    fx.settings.volume = 80;
    fx.build();
    LauncherModel& m = fx.m();
    m.settings.anti_aliasing = 0;
    m.settings.rewind_enabled = 0;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");

    // With ImGui's own font (this program is built where no font files are)
    // the page needs 984 units for two columns while the body shows no scroll
    // bar, and 998 while it does (the one-column page scrolls): 983 is one
    // column and 998 two, whichever layout came before.
    const std::string one = out + "/settings_one_column.png";
    const std::string two = out + "/settings_two_columns.png";
    const std::string clicked = out + "/settings_antialiasing_on.png";
    run(p, m, theme, "size:983x1000;wait:4;shot:" + one + ";quit");
    check(!g_settings_two_col, "983 units wide is not one column");
    run(p, m, theme, "size:998x1000;wait:4;shot:" + two + ";quit");
    check(g_settings_two_col, "998 units wide is not two columns");
    // The movie-filter button before and after a click on "Antialiasing".
    run(p, m, theme, "wait:4;click:375,425;wait:4;shot:" + clicked + ";quit");
    check(m.settings.anti_aliasing != 0, "the click did not turn antialiasing on");
    // The button at (301, 452)-(451, 482) no longer reads a dimmed "Nearest".
    check(box_sum(two, 305, 456, 447, 478) != box_sum(clicked, 305, 456, 447, 478),
          "the movie-filter button did not change");
    compare(one, fixtures, "settings_one_column.png");
    compare(two, fixtures, "settings_two_columns.png");
    launcher_platform_close(&p);
    SDL_Quit();
    return failures ? 1 : 0;
}
