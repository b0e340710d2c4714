// The setup wizard and the progress modal in a real window (SDL2 and OpenGL
// 3.3, Mesa's llvmpipe under Xvfb), each scene shot and compared with its
// expected picture: the tool-chain page, the media page for one disc and
// for a set of three, and the progress modal at one half and without a
// figure; then a first run clicked through with the pointer, from "Next" on
// the tool-chain page to "Continue to launcher". The host's checks and jobs
// are faked. Exit 0 passes, 1 fails, 77 skips (no display or no OpenGL 3.3).
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "fakes/launcher_host_fake.h"
#include "golden_shot.h"
#include "host/startup/runtime_paths.h"
#include "launcher/launcher_job.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_setup.h"
#include "launcher/platform/launcher_capture.h"
#include "launcher/platform/launcher_debug_script.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

std::string make_file(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary) << std::string(2352, '\0');
    return path.string();
}

struct Scene {
    const char* name;
    // Fills the host before the model is built, then adjusts the model.
    std::function<void(TarvoLauncherCConfig&)> host;
    std::function<void(LauncherModel&)> model;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    const std::filesystem::path out_dir = std::filesystem::absolute(argv[1]),
                                golden_dir = std::filesystem::absolute(argv[2]);
    // A fixed folder: its paths show in the pictures.
    const std::filesystem::path dir = "/tmp/bx-setup-wizard-shots";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "exe");
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    runtime_paths_set_module_path_for_test(dir / "exe" / "brantovex");

    LauncherPlatform p{};
    launcher_platform_set_quit_sdl(0);
    if (!launcher_platform_open(&p, "Launcher", 900, 720)) return 77;
    SDL_GL_MakeCurrent(p.window, p.gl_context);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    if (!version || std::sscanf(version, "%d", &major) != 1 || major < 3) {
        launcher_platform_close(&p);
        return 77;
    }
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    g_th = &theme;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImFontConfig font;
    font.SizePixels = theme.font_size;
    ImGui::GetIO().Fonts->AddFontDefault(&font);
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");

    const std::string game = make_file(dir / "Sample.cue");
    const std::string disc1 = make_file(dir / "Sample (Disc 1).cue");
    static const TarvoLauncherCDisc kDiscs[3] = {{1, nullptr, "/nowhere/Sample (Disc 1).cue"},
                                                 {2, nullptr, "/nowhere/Sample (Disc 2).cue"},
                                                 {3, nullptr, "/nowhere/Sample (Disc 3).cue"}};
    const Scene scenes[] = {
        {"setup_toolchain",
         [](TarvoLauncherCConfig&) {
             g_launcher_host_fake.toolchain_ready = 0;
             g_launcher_host_fake.toolchain_update = 0;
         },
         [](LauncherModel& m) { m.toolchain_auto_download = 0; }},
        {"setup_media_one_disc", [](TarvoLauncherCConfig&) {},
         [&](LauncherModel& m) { launcher_model_set_rom(&m, game.c_str()); }},
        {"setup_media_three_discs",
         [](TarvoLauncherCConfig& c) { launcher_host_fake_fill_codegen(&c, kDiscs, 3); },
         [&](LauncherModel& m) {
             launcher_model_set_disc_path(&m, 0, disc1.c_str());
             m.setup_wizard_open = 1;
         }},
        {"setup_progress_half",
         [](TarvoLauncherCConfig&) {
             g_launcher_host_fake.progress_fraction = 0.5;
             g_launcher_host_fake.progress_text = "Compiling game sources (20/40)";
         },
         [&](LauncherModel& m) {
             launcher_host_fake_hold_jobs(true);
             launcher_model_start_prepare_disc(&m, game.c_str());
             check(launcher_host_fake_wait_until_held(), "the job did not report");
         }},
        {"setup_progress_spinner",
         [](TarvoLauncherCConfig&) { g_launcher_host_fake.report_progress = 0; },
         [&](LauncherModel& m) {
             launcher_host_fake_hold_jobs(true);
             launcher_model_start_prepare_disc(&m, game.c_str());
             check(launcher_host_fake_wait_until_held(), "the job did not start");
         }},
    };

    // One launcher frame of the wizard over a plain window; the shot, when
    // asked, is taken before the picture is shown.
    const auto draw_frame = [&](LauncherModel& m, bool pointer, const std::string& shot) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // A fixed step (the modal's dimmed backdrop fades in with time); the
        // shots keep the pointer off the window.
        ImGui::GetIO().DeltaTime = 0.25f;
        if (!pointer) ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##launcher", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::TextUnformatted("Sample");
        draw_setup_wizard_modal(&m, &theme);
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!shot.empty()) launcher_capture_png(shot.c_str(), p.pixel_width, p.pixel_height);
        launcher_platform_present(&p);
    };
    // The faked hosts, then the model built from them.
    const auto build_model = [](const std::function<void(TarvoLauncherCConfig&)>& host) {
        launcher_host_fake_reset();
        TarvoLauncherCSettings settings{};
        TarvoLauncherCConfig config{};
        launcher_host_fake_fill_psx(&config, "Sample");
        launcher_host_fake_fill_codegen(&config, nullptr, 0);
        g_launcher_host_fake.disc_default.record.verdict = 1;
        g_launcher_host_fake.bios_record.usable = 1;
        host(config);
        auto model = std::make_unique<LauncherModel>();
        std::memset(model.get(), 0, sizeof *model);
        launcher_model_init(model.get(), &settings, &config, nullptr);
        return model;
    };

    for (const Scene& scene : scenes) {
        auto model = build_model(scene.host);
        scene.model(*model);
        const std::string shot = (out_dir / (std::string(scene.name) + ".png")).string();
        for (int frame = 0; frame < 6; ++frame) draw_frame(*model, false, frame == 5 ? shot : "");
        launcher_host_fake_release_job();
        launcher_host_fake_hold_jobs(false);
        launcher_prep_job_wait();

        const std::string golden = (golden_dir / (std::string(scene.name) + ".png")).string();
        std::string why;
        const bool same = golden_shot_matches(shot, golden, &why);
        std::printf("%s: %s\n", scene.name, why.c_str());
        check(same, std::string(scene.name) + ": " + why);
    }

    // A first run clicked through in the window: tick nothing (automatic
    // download is on), "Next" installs the tool chain through the progress
    // modal, then "Continue to launcher" ends setup on the media page.
    {
        auto model = build_model([](TarvoLauncherCConfig& c) {
            g_launcher_host_fake.toolchain_ready = 0;
            c.force_setup = 1;  // the scenes above saved a disc choice
            c.generate = nullptr;
            c.prepare_disc = nullptr;
        });
        LauncherModel& m = *model;
        m.toolchain_auto_download = 1;
        launcher_model_set_rom(&m, game.c_str());
        int32_t script_action = 0;
        LauncherDebugModel hooks{};
        hooks.action = &script_action;
        // The centre of the bottom row's button that starts `left` units in.
        const auto click_bottom = [&](float left, float width) {
            ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
            if (!w) return;
            const ImVec2 pad = ImGui::GetStyle().WindowPadding;
            char script[96];
            std::snprintf(script, sizeof script, "click:%.0f,%.0f",
                          w->Pos.x + pad.x + left + width / 2, w->Pos.y + w->Size.y - pad.y - 17);
            setenv("ZIR_SCRIPT", script, 1);
            launcher_debug_init();
            script_action = 0;
        };
        bool clicked_next = false, clicked_finish = false;
        for (int frame = 0; frame < 400 && m.setup_wizard_open; ++frame) {
            draw_frame(m, true, "");
            launcher_debug_step(&p, &hooks);
            if (frame == 3 && m.toolchain_step == 0) {
                click_bottom(0, 140);
                clicked_next = true;
            }
            if (!clicked_finish && m.toolchain_step == 1 && !m.job_running && frame > 10) {
                click_bottom(100 + ImGui::GetStyle().ItemSpacing.x, 220);  // after "Back"
                clicked_finish = true;
            }
        }
        unsetenv("ZIR_SCRIPT");
        launcher_prep_job_wait();
        std::printf("walk: next %d finish %d, tool-chain step %d, wizard %d, status [%s] [%s]\n",
                    clicked_next, clicked_finish, m.toolchain_step, m.setup_wizard_open,
                    m.job_status, m.job_message);
        check(clicked_next && clicked_finish, "the walk did not reach both pages");
        check(m.toolchain_step == 1 && g_launcher_host_fake.job_calls.size() == 1 &&
                  g_launcher_host_fake.job_calls[0].rfind("ensure_toolchain:", 0) == 0,
              "Next did not install the tool chain");
        check(g_launcher_host_fake.persist_calls.size() == 1, "setup did not save the choices");
        check(!m.setup_wizard_open, "Continue to launcher did not end setup");
        check(m.action == 0, "the walk ended the launcher");
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&p);
    SDL_Quit();
    runtime_paths_set_module_path_for_test({});
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
