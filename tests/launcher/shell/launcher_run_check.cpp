// The launcher run in a real window under a virtual X server: three smoke
// frames end the run as a quit, the window size is kept in
// launcher-window.ini, the header and body sizes hold, and a close while a
// background job runs waits for the job. Exit 77 without a display.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstring>
#include <unistd.h>

#include "fakes/launcher_host_fake.h"
#include "fakes/mod_provider_fake.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_job.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_setup.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_backend.h"
#include "platform/exe_dir.h"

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
    // The setup sidecars land in the scratch folder, not beside this binary
    // where tests running alongside would read them as a remembered disc.
    runtime_paths_set_module_path_for_test(dir / "brantovex");
    const std::string config_ini = (dir / "config.ini").string();
    const std::string keybinds = (dir / "keybinds.ini").string();
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    launcher_host_fake_fill_psx(&config, "Game");
    config.config_ini_path = config_ini.c_str();
    config.keybinds_ini_path = keybinds.c_str();
    setenv("ZIR_SMOKE_FRAMES", "3", 1);
    char out[64] = "untouched";
    const int result = tarvo_launcher_run_window("Game - Launcher", &settings, &config, nullptr,
                                                 "/d.cue", out, sizeof out);
    std::printf("run result %d\n", result);
    if (result == 2) {
        std::fprintf(stderr, "skipped: no launcher window\n");
        runtime_paths_set_module_path_for_test({});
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

    // Closing the window while a job runs: the run goes on until the job has
    // ended, then quits.
    unsetenv("ZIR_SMOKE_FRAMES");
    const std::string disc = (dir / "game.bin").string();
    std::ofstream(disc, std::ios::binary) << std::string(2352, '\0');
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    launcher_host_fake_fill_codegen(&config, nullptr, 0);
    g_launcher_host_fake.disc_default.record.verdict = 1;
    g_launcher_host_fake.jobs["generate"] = {1, disc, ""};
    LauncherPlatform p{};
    launcher_platform_set_quit_sdl(0);
    if (launcher_platform_open(&p, "Launcher", 800, 600) == 0) {
        // Nothing below can run without the window; stop here, failed.
        std::fprintf(stderr, "FAILED: the window did not open\n");
        std::filesystem::current_path(old_cwd);
        runtime_paths_set_module_path_for_test({});
        std::filesystem::remove_all(dir);
        return 1;
    }
    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof *model);
    launcher_model_init(model.get(), &settings, &config, nullptr);
    model->host.build_after_generate = 0;
    launcher_host_fake_hold_jobs(true);
    launcher_model_start_prepare_disc(model.get(), disc.c_str());
    check(model->job_running != 0, "the job did not start");
    check(launcher_host_fake_wait_until_held(), "the job did not wait at the gate");
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        released = true;
        launcher_host_fake_release_job();
    });
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    const int action = launcher_backend_run(&p, model.get(), &theme);
    check(released.load(), "the run ended while the job still ran");
    check(action == 2, "a close after the job did not quit");
    releaser.join();
    launcher_host_fake_hold_jobs(false);
    launcher_prep_job_wait();

    // Closing the window in resume mode resumes the game with the mod
    // selection committed for the disc; a refused commit still resumes.
    for (const bool refuse : {false, true}) {
        ModProviderFake mods;
        if (refuse)
            mods.refuse = [](const std::string& call) { return call.rfind("commit", 0) == 0; };
        auto resume = std::make_unique<LauncherModel>();
        std::memset(resume.get(), 0, sizeof *resume);
        launcher_model_init(resume.get(), &settings, &config, disc.c_str());
        resume->host.resume_mode = 1;
        resume->host.mods = &mods.table;
        SDL_PushEvent(&quit);
        check(launcher_backend_run(&p, resume.get(), &theme) == 1,
              "a close in resume mode did not resume");
        bool committed = false;
        for (const std::string& call : mods.calls)
            committed = committed || call.rfind("commit", 0) == 0;
        check(committed, "a close in resume mode did not commit the mods");
    }
    launcher_platform_close(&p);
    std::filesystem::current_path(old_cwd);
    runtime_paths_set_module_path_for_test({});
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
