// The launcher's ImGui life: context and back ends, pictures and fonts, the
// frame loop and the end of the run.
#include "launcher/ui/launcher_backend.h"

#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_job.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pad_sources.h"
#include "launcher/launcher_snes_binds.h"
#include "launcher/platform/launcher_debug_script.h"
#include "launcher/tarvo_emoji.h"
#include "launcher/tarvo_moderation.h"
#include "launcher/ui/controller_views.h"
#include "launcher/ui/launcher_capture_routing.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_footer.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/launcher_widgets.h"
#include "platform/boot_timing.h"

// Runs the launcher window from ImGui set-up to teardown and returns the action the model ends
// with. Each pass of the loop drains SDL events through the capture routing, rebuilds fonts if the
// scale or emoji atlas changed, polls pads, then draws and presents one frame. The pad table is
// shared by event routing, capture checks and launch preparation, so it keeps the last poll's
// state after the loop ends. Set-up and teardown order matters, because back ends and pictures
// depend on the live GL and ImGui contexts.
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;

namespace {

// Set once the event routing asks for pad navigation, and then kept for the rest of the run.
bool s_pad_nav_armed = false;
// The display scale the fonts were last built for; zero means not built in this run.
float s_font_scale = 0.0f;

// Fonts and style for a display scale; a missing main font falls back to
// ImGui's own, a missing merged font to the system's.
void apply_scale(const LauncherTheme* th, float scale) {
    // Must run between ImGui frames, since the atlas is locked while one is open. Fonts and emoji
    // are registered before Build, the remap and upload work on the built atlas, and the GL
    // texture is recreated last so that it takes the final result.
    ImGuiIO& io = ImGui::GetIO();
    const float size = th->font_size;
    launcher_fonts_add(io.Fonts, size, scale, kLauncherFallbackFonts);
    emoji_atlas_register(io.Fonts, io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0], size);
    io.Fonts->Build();
    launcher_fonts_remap_missing(io.Fonts);
    emoji_atlas_upload(io.Fonts);
    io.FontGlobalScale = 1.0f;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();

    launcher_style_apply(th);
}

// The flag sheet once per process, and one line naming what draws emoji.
void load_emoji_flags() {
    // Set before the load is tried, so a missing sheet is reported once and not tried again by a
    // later run.
    static bool done = false;
    if (done) return;
    done = true;
    if (!tarvo_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        std::fprintf(stderr,
                     "[tui] no flag sheet at assets/img/flags.png; flags fall back to the emoji "
                     "provider\n");
    std::fprintf(stderr, "launcher: emoji renderer %s, flag sheet %s\n", tarvo_emoji_backend_name(),
                 tarvo_emoji_flags_available() ? "loaded" : "absent");
}

// Video drivers whose global mouse state is usable.
const char* const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

// Zero means no limit. An unset variable, text that is not a number and negative values all leave
// the loop unlimited.
int smoke_frame_limit() {
    const char* v = std::getenv("ZIR_SMOKE_FRAMES");
    return v ? std::atoi(v) : 0;
}

}  // namespace

// Writes x and y only when it returns true. With a global x of 500, a window x of 100 and a
// density of 2, the result is 200.
bool launcher_mouse_from_global(const char* driver, bool focused, int global_x, int global_y,
                                int window_x, int window_y, float density, float* x, float* y) {
    if (!driver || !focused || density <= 0) return false;
    bool listed = false;
    // The names match as case-sensitive prefixes, so a driver name that only starts with a listed
    // one also counts.
    for (const char* prefix : kWhitelist)
        listed = listed || std::strncmp(driver, prefix, std::strlen(prefix)) == 0;
    if (!listed) return false;
    *x = float(global_x - window_x) / density;
    *y = float(global_y - window_y) / density;
    return true;
}

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model,
                         const LauncherTheme* theme) {
    launcher_boot_timing_mark("tui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    // These statics outlive a run, while the new context starts without fonts; clearing the scale
    // makes the first pass build them.
    s_pad_nav_armed = false;
    s_font_scale = 0.0f;
    const char* nav_always = std::getenv("ZIR_NAV_ALWAYS");
    io.ConfigFlags &= ~ImGuiConfigFlags_NavNoCaptureKeyboard;
    const bool keep_nav_cursor = nav_always && nav_always[0] == '1';
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("tui:imgui_gl_ready");
    // Needs the GL context and a model that is already filled in.
    launcher_pictures_load(model);
    load_emoji_flags();
    launcher_boot_timing_mark("tui:textures_loaded");

    launcher_debug_init();
    tarvo_moderation_load(asset("").c_str());
    const int limit = smoke_frame_limit();

    LauncherDebugModel hooks{};
    // The hooks hold pointers into the model, so it must outlive the loop.
    hooks.model = model;
    hooks.action = &model->action;
    hooks.config_player = &model->config_player;
    hooks.set_view = [](void* m, int view) {
        launcher_model_set_view(static_cast<LauncherModel*>(m), view);
    };
    hooks.begin_capture = [](void* m, int button) {
        launcher_model_begin_capture(static_cast<LauncherModel*>(m), button);
    };
    hooks.begin_hk_capture = [](void* m, int hotkey) {
        launcher_model_begin_hk_capture(static_cast<LauncherModel*>(m), hotkey);
    };

    bool close_requested = false;
    bool presented = false;
    int frames = 0;
    // A close while the background job runs waits for the job's end: the
    // job still writes the host's files and the progress modal says so.
    while (model->action == 0 && !(close_requested && !model->job_running)) {
        // With a limit of 3, three frames are drawn and the fourth pass leaves before drawing. If
        // a job is running, frames go on until it ends.
        if (limit > 0 && ++frames > limit) {
            close_requested = true;
            if (!model->job_running) break;
        }
        SDL_Event e;
        // Waits at most 16 ms, so an idle launcher neither spins nor stops redrawing and polling.
        // Once an event arrives, the whole queue is drained before the frame.
        if (SDL_WaitEventTimeout(&e, 16)) {
            do {
                // Routing sees the pads as the previous pass polled them, because this pass polls
                // further down.
                const CaptureRoute r = launcher_route_event(model, &e, g_pads, g_pad_count);
                if (r.close) close_requested = true;
                if (r.arm_pad_nav) s_pad_nav_armed = true;
                if (r.to_imgui) ImGui_ImplSDL2_ProcessEvent(&e);
            } while (SDL_PollEvent(&e));
        }
        launcher_platform_refresh_metrics(platform);
        // Done before NewFrame, while the atlas may still be changed.
        if (platform->display_scale != s_font_scale || g_emoji_atlas_dirty) {
            apply_scale(theme, platform->display_scale);
            if (!presented) launcher_boot_timing_mark("tui:fonts_built");
            s_font_scale = platform->display_scale;
        }
        g_pad_count = launcher_input_poll(g_pads, 8, model->host.gyro_offered);
        launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
        launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
        launcher_capture_pad_check(model, g_pads, g_pad_count);
        // With setup offered the wizard polls the job in its place in the frame.
        if (!model->host.setup_offered) launcher_model_poll_prepare_disc(model);

        ImGui_ImplOpenGL3_NewFrame();
        // Decided anew for each frame: pad navigation is off during a capture or an automap step,
        // so that a press meant for a binding does not also move the focus.
        if (s_pad_nav_armed && !launcher_capture_active(model) && controller_automap_step() < 0)
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        // The SDL back end has just set its own sizes and mouse position. They are replaced here,
        // before ImGui::NewFrame reads them, and only when the content ratio is not 1.
        if (platform->window && platform->content_ratio != 1.0f && platform->logical_width > 0) {
            if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
                // A minimized window gets a zero display size, so there is nothing to render.
                io.DisplaySize = ImVec2(0, 0);
            } else {
                io.DisplaySize = ImVec2(static_cast<float>(platform->logical_width),
                                        static_cast<float>(platform->logical_height));
                io.DisplayFramebufferScale =
                    ImVec2(platform->display_scale, platform->display_scale);
                int gx = 0, gy = 0, wx = 0, wy = 0;
                SDL_GetGlobalMouseState(&gx, &gy);
                SDL_GetWindowPosition(platform->window, &wx, &wy);
                float mx, my;
                // When this returns false, the position the back end set stays in place.
                if (launcher_mouse_from_global(SDL_GetCurrentVideoDriver(),
                                               SDL_GetKeyboardFocus() == platform->window, gx, gy,
                                               wx, wy, platform->content_ratio, &mx, &my))
                    io.MousePos = ImVec2(mx, my);
            }
        }
        ImGui::NewFrame();
        if (keep_nav_cursor) ImGui::GetIO().NavVisible = true;
        draw_ui(model, theme, static_cast<float>(platform->logical_width));
        ImGui::Render();
        // The viewport is in physical pixels, while the layout above uses logical units.
        glViewport(0, 0, platform->pixel_width, platform->pixel_height);
        glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Runs after the drawing and before the swap, while the finished frame is still in the
        // back buffer.
        launcher_debug_step(platform, &hooks);
        launcher_platform_present(platform);
        if (!presented) launcher_boot_timing_mark("tui:first_swap");
        presented = true;
    }

    launcher_boot_timing_mark("tui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("tui:input_closed");
    // Textures go while GL is still in use, and both back ends shut down before the ImGui context
    // they are attached to.
    launcher_pictures_free();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("tui:backend_closed");

    // Closing the window resumes a running game with the mod selection
    // committed, or quits the launcher.
    if (close_requested && model->action == 0) {
        if (model->host.resume_mode) launcher_commit_mods(model);
        model->action = model->host.resume_mode ? 1 : 2;
    }
    // Also reached by a close in resume mode, which has just set action 1. The pads are those of
    // the last poll, as input is already shut down.
    if (model->action == 1 || model->action == 3)
        launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
    return model->action;
}
