// The launcher window in a real SDL2 window with OpenGL 3.3 (Mesa's llvmpipe
// under Xvfb): the open step's fit, then a small widget panel driven by
// ZIR_SCRIPT (click, text, key, size, shot, quit) and its PNG capture.
// Modes: "shown" (clicks reach the window) and "scaled" (hidden, with
// ZIR_FORCE_SCALE=2). Exit 0 passes, 1 fails, 77 skips (no display or no
// OpenGL 3.3).
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "golden_shot.h"
#include "launcher/platform/launcher_capture.h"
#include "launcher/platform/launcher_debug_script.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// Opens the launcher window at a forced usable area, checks the fit and the texture calls, then
// runs an ImGui loop in which a script plays the user. Panel holds what the script and the widgets
// change: draw_panel updates it in each frame, and launcher_debug_step reaches it through pointers
// in the hooks. The loop ends when the action is no longer 0, after which main checks the panel,
// the sizes and the saved shot. The environment variables have to be set before the window is
// opened and the script is started. Failed checks are counted and decide the exit code.
struct Panel {
    int32_t action = 0;
    int32_t config_player = 0;
    int cta_presses = 0;
    // Set by a button press and used up later in the same draw_panel call, so focus is asked for
    // once per press.
    bool focus_field = false;
    int submitted = 0;
    // The live edit buffer. The text taken at Return is kept separately in submitted_text, so
    // later edits cannot change what is checked.
    char field[128] = "";
    char submitted_text[128] = "";
};

// Places the widgets at set positions, because the script clicks by coordinates and the shot is
// sampled at known pixels. Moving one means changing the script, the sampled pixels and the
// expected picture too.
void draw_panel(Panel& s, const LauncherTheme& theme) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    eyebrow_tracked("LAUNCHER");
    state_mark(true, theme);
    ImGui::SameLine();
    state_mark(false, theme);
    ImGui::SetCursorPos(ImVec2(20, 60));
    // The button covers x 20 to 230 and y 60 to 106, so the script's click at (100, 83) lands at
    // half its height.
    if (neon_cta("##play", "PLAY", ImVec2(210, 46), true, true)) {
        ++s.cta_presses;
        s.focus_field = true;
    }
    ImGui::SetCursorPos(ImVec2(20, 130));
    ImGui::SetNextItemWidth(200);
    if (s.focus_field) {
        // This gives focus to the next widget submitted, so it has to stand directly before the
        // text field. Left on in every frame, it would keep pulling the focus back.
        ImGui::SetKeyboardFocusHere();
        s.focus_field = false;
    }
    // With this flag the call returns true only when Enter is pressed, so the counter counts
    // submissions and not edits.
    if (ImGui::InputText("##name", s.field, sizeof s.field, ImGuiInputTextFlags_EnterReturnsTrue)) {
        ++s.submitted;
        std::snprintf(s.submitted_text, sizeof s.submitted_text, "%s", s.field);
    }
    char elided[64];
    elide_left("/very/long/path/to/the/game.cue", 150, elided, sizeof elided);
    ImGui::SetCursorPos(ImVec2(20, 170));
    ImGui::TextUnformatted(elided);
    ImGui::End();
}

// The shot against the expected picture (tests/launcher/golden_shot.h).
void compare_with_golden(const uint8_t* rgba, int w, int h, const char* golden,
                         const std::string& shot) {
    std::string why;
    const bool ok = golden_rgba_matches(rgba, w, h, golden, shot, &why);
    // The explanation is printed on success as well, so the log shows how close the match was.
    std::printf("%s\n", why.c_str());
    check(ok, "the shot differs from the expected picture");
}

// A 4 x 2 picture with a magenta key colour: uploaded as a texture (once
// as is, once keyed) and set as the window icon.
void check_textures(LauncherPlatform& p, const std::string& path) {
    // Two rows of four pixels. The fourth, (250, 1, 254), differs from the magenta corner by at
    // most 5, which is within the tolerance of 8 used below, so it has to turn clear; (10, 200,
    // 30) and (9, 9, 9) have to stay.
    const uint8_t rgb[] = {255, 0, 255, 10,  200, 30,  255, 0, 255, 250, 1, 254,
                           255, 0, 255, 255, 0,   255, 9,   9, 9,   255, 0, 255};
    const std::vector<uint8_t> png = launcher_png_encode_rgb(rgb, 4, 2);
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f && std::fwrite(png.data(), 1, png.size(), f) == png.size(), "cannot write the icon");
    if (f) std::fclose(f);
    LauncherTexture plain = launcher_texture_load(path.c_str());
    LauncherTexture keyed = launcher_texture_load_colorkey(path.c_str(), 8);
    check(plain.id != 0 && keyed.id != 0 && plain.id != keyed.id && keyed.width == 4 &&
              keyed.height == 2,
          "the textures did not load");
    // Read the keyed texture back: magenta and its near neighbour are clear.
    uint8_t back[4 * 2 * 4] = {0};
    glBindTexture(GL_TEXTURE_2D, keyed.id);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    check(w == 4, "the keyed texture is not 4 wide");
    // The read copies the whole texture into back, which holds exactly 4 * 2 * 4 = 32 bytes, so
    // the rows must be packed without padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    glBindTexture(GL_TEXTURE_2D, 0);
    const uint8_t want_alpha[8] = {0, 255, 0, 0, 0, 0, 255, 0};
    for (int i = 0; i < 8; ++i) check(back[i * 4 + 3] == want_alpha[i], "wrong colour-key alpha");
    // Bytes 4 to 6 are the second pixel's colour, which keying must not change.
    check(back[4] == 10 && back[5] == 200 && back[6] == 30, "the texture lost its colours");
    launcher_platform_set_icon(&p, path.c_str());
    launcher_platform_set_icon(&p, "/nonexistent.png");  // nothing happens
    launcher_texture_free(&plain);
    launcher_texture_free(&keyed);
    check(plain.id == 0 && keyed.id == 0, "freeing did not clear the ids");
    std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const bool scaled = argc > 1 && std::strcmp(argv[1], "scaled") == 0;
    // The arguments are the mode, the path of the shot and, optionally, the expected picture. Any
    // mode but "scaled" runs as "shown".
    const std::string shot = std::string(argc > 2 ? argv[2] : "launcher_window.png");

    // The fit: 1100 x 880 into a forced usable area of 1280 x 720.
    setenv("ZIR_FORCE_USABLE_BOUNDS", "1280x720", 1);
    if (scaled) {
        setenv("ZIR_FORCE_SCALE", "2", 1);
        setenv("ZIR_TEST_HIDDEN", "1", 1);
    }
    // The size comes first, since the click and the shot rely on 640 x 480. The waits let frames
    // pass, so the press has moved the focus to the field before the text arrives. The two escaped
    // bytes are one accented letter in UTF-8, which checks that text beyond ASCII survives.
    const std::string script =
        "size:640x480;wait:2;click:100,83;wait:2;text:h\xC3\xA9llo "
        "world, a long line of text;wait:1;key:Return;wait:2;shot:" +
        shot + ";quit";
    setenv("ZIR_SCRIPT", script.c_str(), 1);

    LauncherPlatform p;
    if (!launcher_platform_open(&p, "Launcher", 1100, 880)) return 77;
    SDL_GL_MakeCurrent(p.window, p.gl_context);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    // sscanf reads only the leading number, so a version text starting with "4.5" gives 4. The
    // window is closed before the skip is reported.
    if (!version || std::sscanf(version, "%d", &major) != 1 || major < 3) {
        std::fprintf(stderr, "skipped: OpenGL %s\n", version ? version : "none");
        launcher_platform_close(&p);
        return 77;
    }
    int x, y, w, h;
    SDL_GetWindowPosition(p.window, &x, &y);
    SDL_GetWindowSize(p.window, &w, &h);
    std::printf("opened %dx%d at (%d, %d), logical %dx%d, pixels %dx%d\n", w, h, x, y,
                p.logical_width, p.logical_height, p.pixel_width, p.pixel_height);
    if (scaled) {
        // Logical units doubled: the wanted size is 2200 x 1760, cut to the
        // area less the margin of 2 x 32.
        check(w == 1216 && h == 656, "the scaled window is not fitted to 1216 x 656");
    } else {
        // The area less the margin of 2 x 16 holds 1248 x 688.
        check(w == 1100 && h == 688, "the window is not fitted to 1100 x 688");
        // Centred in the whole area: (1280 - 1100) / 2 = 90 and (720 - 688) / 2 = 16.
        check(x == 90 && y == 16, "the window is not centred at (90, 16)");
    }
    unsetenv("ZIR_FORCE_USABLE_BOUNDS");
    check_textures(p, shot + ".icon.png");

    ImGui::CreateContext();
    // Without a settings file ImGui neither loads nor saves a layout, so an earlier run cannot
    // move anything in the shot.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    // The global now points at a local of main, so theme has to outlive every draw call.
    g_th = &theme;

    launcher_debug_init();
    check(launcher_debug_active() == 1, "the script is not active");
    Panel s;
    LauncherDebugModel hooks{};
    // The script writes straight into the panel through these pointers, so s must live as long as
    // the loop.
    hooks.action = &s.action;
    hooks.config_player = &s.config_player;
    int frames = 0;
    // The limit of 400 frames ends the loop if the script stalls; the action is then still 0 and
    // the check after the loop reports it.
    while (s.action == 0 && frames < 400) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        // ImGui needs both backends to begin their frame before its own NewFrame, which uses the
        // display size and input they supply.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        draw_panel(s, theme);
        ImGui::Render();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // The shot has to be taken from the finished back buffer, whose contents are no longer
        // defined once it has been swapped.
        launcher_debug_step(&p, &hooks);  // after rendering, before the swap
        launcher_platform_present(&p);
        ++frames;
    }
    std::printf("%d frames, logical %dx%d, pixels %dx%d, presses %d, submitted [%s]\n", frames,
                p.logical_width, p.logical_height, p.pixel_width, p.pixel_height, s.cta_presses,
                s.submitted_text);
    check(s.action == 2, "the script did not quit");
    check(p.pixel_width == 640 && p.pixel_height == 480, "size:640x480 did not resize");
    if (scaled) {
        check(p.logical_width == 320 && p.logical_height == 240, "logical size is not 320 x 240");
        // The scaled run hides its window, so the same script must leave the button unpressed.
        check(s.cta_presses == 0, "a click reached a hidden window");
    } else {
        check(p.logical_width == 640 && p.logical_height == 480, "logical size is not 640 x 480");
        check(s.cta_presses == 1, "the click did not press the button");
        check(s.submitted == 1 &&
                  std::strcmp(s.submitted_text, "h\xC3\xA9llo world, a long line of text") == 0,
              "the typed text was not submitted by Return");
    }
    int sw = 0, sh = 0;
    uint8_t* rgba = launcher_image_load_rgba(shot.c_str(), &sw, &sh);
    check(rgba && sw == 640 && sh == 480, "the shot is not a 640 x 480 picture");
    // check only counts a failure and carries on, so the size is tested again before pixels are
    // indexed at offsets that assume 640 x 480.
    if (rgba && sw == 640 && sh == 480) {
        // The background colour in a corner; the button body holds the accent.
        const uint8_t* corner = rgba + (size_t(470) * 640 + 630) * 4;
        // Compares blue at pixel (630, 470). Adding 0.5 rounds the theme's 0 to 1 value to the
        // nearest byte, and a difference of 2 is allowed for the renderer's own rounding.
        check(std::abs(corner[2] - int(theme.bg.b * 255 + 0.5f)) <= 2,
              "the corner is not the background");
        const uint8_t* body = rgba + (size_t(83) * 640 + 200) * 4;
        check(body[2] > 150 && body[0] < 100, "the button body is not blue");
    }
    // Only the shown run is compared, because its picture includes the pressed button and the
    // typed text.
    if (rgba && !scaled && argc > 3) compare_with_golden(rgba, sw, sh, argv[3], shot);
    launcher_image_free(rgba);

    // Both backends shut down while the ImGui context, the window and the OpenGL context still
    // exist, since they release objects that belong to them.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    // With 0, closing leaves SDL running, which the check after the close confirms; main then
    // shuts SDL down itself.
    launcher_platform_set_quit_sdl(0);
    launcher_platform_close(&p);
    check(p.window == nullptr && p.gl_context == nullptr, "close did not clear the record");
    check(SDL_WasInit(SDL_INIT_VIDEO) != 0, "closing without quit_sdl shut SDL down");
    SDL_Quit();
    return failures ? 1 : 0;
}
