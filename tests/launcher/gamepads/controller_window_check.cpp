// The controller surfaces in a real launcher window (SDL2, OpenGL 3.3 on
// Mesa's llvmpipe under Xvfb), drawn by the launcher's own frame: the
// dashboard with four player cards (keyboard, a virtual pad, a remembered
// pad that is not plugged in, none) and player 1's configuration view with a
// key bound twice. Each shot is compared with its expected picture.
// Arguments: the mode ("cards" or "config"), the shot, the expected picture.
// Exit 0 passes, 1 fails, 77 skips (no display or no OpenGL 3.3).
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstring>
#include <memory>
#include <string>

#include "disc/disc_test_util.h"
#include "fakes/virtual_gamepad.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_sources.h"
#include "launcher/platform/launcher_capture.h"
#include "launcher/ui/controller_views.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/golden_shot.h"

namespace {

const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

void set_up(LauncherModel* m, const std::string& config, const std::string& keybinds) {
    m->host.title = "Sample Game";
    m->host.console_name = "PlayStation";
    m->profile = &kSystemProfilePsx;
    m->player_count = 4;
    m->settings.multitap = 1;
    m->host.player_sources_offered = 1;
    m->host.pad_modes_offered = 1;
    m->host.shortcuts_offered = 1;
    m->host.shortcut_labels = kShortcuts;
    m->host.shortcut_count = 4;
    m->settings.shortcut_keys[0] = SDL_SCANCODE_BACKSPACE;
    m->settings.shortcut_pads[0] = 5;  // Select alone: "select + l1" hint
    m->settings.shortcut_pads[2] = 1000 + (1 << 9) + (1 << 10);
    for (int p = 0; p < 8; ++p) {
        m->pad_instance[p] = -1;
        m->settings.pad_mode[p] = 1;
    }
    launcher_binds_load(m, config.c_str(), keybinds.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "cards";
    const std::string shot = argc > 2 ? argv[2] : "controller_window.png";
    LauncherPlatform p;
    if (!launcher_platform_open(&p, "Controllers", 1100, 880)) return 77;
    SDL_GL_MakeCurrent(p.window, p.gl_context);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    if (!version || std::sscanf(version, "%d", &major) != 1 || major < 3) {
        launcher_platform_close(&p);
        return 77;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 77;
    // Pads with equal vendor, product and name share a GUID: one product id
    // for each pad.
    SDL_Joystick* pad = virtual_gamepad_attach(virtual_gamepad_desc(0x1234, 0x0301));
    check(pad != nullptr, "the virtual pad did not attach");

    disc_test::TempDir dir;
    const std::string config = dir.file("config.ini"), keybinds = dir.file("keybinds.ini");
    auto model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    set_up(m, config, keybinds);
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    g_th = &theme;

    // A remembered pad that is not plugged in, for player 3.
    launcher_model_set_source(m, 2, 2, -1, "Couch pad", "0300000000cc0000000000000000cccc");
    launcher_binds_save_psx_gamepad(m, 3);
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    check(g_pad_count == 1, "the virtual pad is not listed");
    if (g_pad_count == 1)
        launcher_model_set_source(m, 1, 2, g_pads[0].instance_id, g_pads[0].name, g_pads[0].guid);
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    launcher_model_set_source(m, 3, 0, 0, nullptr, nullptr);
    launcher_binds_set_button_slot(m, 1, 5, 1, SDL_SCANCODE_X);  // Circle's alternate = Cross's key
    launcher_binds_refresh(m);
    if (mode == "config") {
        m->view = 2;
        m->config_player = 0;
    }

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    for (int frame = 0; frame < 4; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        ImGui::NewFrame();
        draw_ui(m, &theme, float(p.logical_width));
        ImGui::Render();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (frame == 3)
            check(launcher_capture_png(shot.c_str(), p.pixel_width, p.pixel_height) != 0,
                  "the shot was not written");
        launcher_platform_present(&p);
    }
    int w = 0, h = 0;
    uint8_t* rgba = launcher_image_load_rgba(shot.c_str(), &w, &h);
    check(rgba != nullptr, "the shot cannot be read");
    if (rgba && argc > 3) {
        std::string why;
        check(golden_rgba_matches(rgba, w, h, argv[3], shot, &why), why.c_str());
        std::printf("%s\n", why.c_str());
    }
    launcher_image_free(rgba);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    launcher_input_shutdown();
    if (pad) SDL_JoystickClose(pad);
    launcher_platform_close(&p);
    return failures ? 1 : 0;
}
