// Colour emoji in a real launcher window (SDL2, OpenGL 3.3 on Mesa's
// llvmpipe under Xvfb): a text holding a grinning face and a flag is drawn
// plain, its sprites are made, one font rebuild registers them, and the next
// frames show both pictures in colour. Exit 0 passes, 1 fails, 77 skips (no
// display, no OpenGL 3.3 or no colour emoji font).
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "launcher/platform/launcher_capture.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/tarvo_emoji.h"
#include "launcher/ui/launcher_emoji.h"
#include "golden_shot.h"

namespace {

// A flag sheet with one flag, FR: blue, white and red thirds; every other
// cell transparent.
std::string write_flag_sheet(const std::string& path) {
    // The sheet is a 26 by 26 grid of 30x20 cells, 780x520 pixels in all. The first letter of a
    // country code picks the row and the second the column, so FR is row 5, column 17, with its
    // top left pixel at x 510, y 100.
    const int cw = 30, ch = 20, w = cw * 26, h = ch * 26;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
    const int row = 'F' - 'A', col = 'R' - 'A';
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // Full rows above the pixel come first, then the columns to its left, times four
            // bytes. The first FR pixel is (100 * 780 + 510) * 4 = byte 314040.
            uint8_t* p = &rgba[((size_t(row) * ch + y) * w + size_t(col) * cw + x) * 4];
            // Integer division splits the 30 columns evenly: x 0 to 9 gives 0, 10 to 19 gives 1
            // and 20 to 29 gives 2.
            const int third = x * 3 / cw;
            p[0] = third == 0 ? 0 : 255;
            p[1] = third == 1 ? 255 : 0;
            p[2] = third == 2 ? 0 : 255;
            p[3] = 255;
        }
    stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
    return path;
}

// Serves both the first build and the rebuild once sprites exist. The order matters: glyphs and
// sprites are registered before Build packs the atlas, the sprite pixels go in after it, when the
// atlas has its final layout, and the GL texture is recreated last so that it holds the finished
// pixels.
void build_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.SizePixels = 26;
    ImFont* font = io.Fonts->AddFontDefault(&cfg);
    emoji_atlas_register(io.Fonts, font, 26);
    io.Fonts->Build();
    emoji_atlas_upload(io.Fonts);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string shot = argc > 1 ? argv[1] : "emoji_window.png";
    if (!tarvo_emoji_backend_available()) {
        std::fprintf(stderr, "skipped: no colour emoji font\n");
        return 77;
    }
    check(tarvo_emoji_flags_load(write_flag_sheet(shot + ".flags.png").c_str()) == 1,
          "the flag sheet did not load");

    LauncherPlatform p;
    if (!launcher_platform_open(&p, "Emoji", 400, 120)) return 77;
    // glGetString needs a current context; without one it returns null.
    SDL_GL_MakeCurrent(p.window, p.gl_context);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    // The version string starts with the number on desktop OpenGL, so "%d" reads 4 from "4.5 ...".
    // A string that starts with other text fails the scan and skips the check.
    if (!version || std::sscanf(version, "%d", &major) != 1 || major < 3) {
        launcher_platform_close(&p);
        return 77;
    }
    ImGui::CreateContext();
    // Keeps ImGui from reading or writing an imgui.ini in the working directory, which could carry
    // window state from one run to the next.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    build_fonts();

    // The flag is two code points, the regional letters F and R, but it becomes one picture.
    // Together with the face that makes the two sprites expected after the loop.
    const std::string text = "Hi \xF0\x9F\x98\x80 and \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    int rebuilds = 0;
    for (int frame = 0; frame < 6; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        // The rebuild has to happen between frames, since ImGui locks the font atlas from NewFrame
        // until the frame ends. If the flag stayed set after a rebuild, each later frame would
        // rebuild too and the count of 1 below would fail.
        if (g_emoji_atlas_dirty) {
            build_fonts();
            ++rebuilds;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("text", nullptr, ImGuiWindowFlags_NoDecoration);
        char shown[128];
        emoji_display(text.c_str(), shown, sizeof shown);
        ImGui::SetCursorPos(ImVec2(16, 40));
        ImGui::TextUnformatted(shown);
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(0.05f, 0.05f, 0.08f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Only the last of the six frames is captured, after the sprites have had time to
        // register. It is taken before the present because a buffer swap leaves the back buffer's
        // contents undefined.
        if (frame == 5)
            check(launcher_capture_png(shot.c_str(), p.pixel_width, p.pixel_height) != 0,
                  "the shot was not written");
        launcher_platform_present(&p);
    }
    check(rebuilds == 1, "the sprites took other than one font rebuild");
    // The size is tested first, so the two indexed reads happen only when both sprites exist.
    check(g_emoji_sprites.size() == 2 && g_emoji_sprites[0].ready && g_emoji_sprites[1].ready,
          "the face and the flag are not both sprites");

    int w = 0, h = 0;
    uint8_t* rgba = launcher_image_load_rgba(shot.c_str(), &w, &h);
    check(rgba != nullptr, "the shot cannot be read");
    if (rgba) {
        int yellow = 0, blue = 0, red = 0;
        for (int i = 0; i < w * h; ++i) {
            const uint8_t* q = rgba + size_t(i) * 4;
            // White has too much blue for this test and the flag's red too little green, so
            // neither stripe counts as part of the face.
            if (q[0] > 200 && q[1] > 150 && q[2] < 90) ++yellow;
            if (q[2] > 200 && q[0] < 40 && q[1] < 40) ++blue;
            if (q[0] > 200 && q[1] < 40 && q[2] < 40) ++red;
        }
        std::printf("%dx%d shot: %d yellow, %d blue, %d red pixels\n", w, h, yellow, blue, red);
        check(yellow > 50, "no colour face in the text");
        check(blue > 20 && red > 20, "no flag in the text");
        // The comparison with an expected picture runs only when a second argument names one; the
        // colour counts apply either way.
        if (argc > 2) {
            std::string why;
            check(golden_rgba_matches(rgba, w, h, argv[2], shot, &why), why.c_str());
            std::printf("%s\n", why.c_str());
        }
    }
    launcher_image_free(rgba);
    // The backends go before the ImGui context they are attached to, and the window with its GL
    // context goes last, because the renderer still has GL objects to delete.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&p);
    std::remove((shot + ".flags.png").c_str());
    return failures ? 1 : 0;
}
