// The window's OpenGL bring-up: the context kept with the OpenGL backend, and
// the bezel artwork read, decoded and handed to the renderer, or refused.
#include <stb/stb_image_write.h>

#include <filesystem>
#include <fstream>

#include "gl_fixture.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_gl.h"
#include "host/frontend/sw_present.h"
#include "host/frontend/window_modes.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_settings.h"
#include "platform/exe_dir.h"
#include "runtime/gpu/gpu_backend.h"
#include "tests/support/program_folder.h"

namespace {

namespace fs = std::filesystem;
using gltest::GlWindow;

TEST_F(GlWindow, BringUpKeepsTheOpenGlBackendAndLoadsTheBezel) {
    const fs::path dir = fs::path(testing::TempDir()) / "gl_bezel";
    fs::create_directories(dir);
    const unsigned char pixels[3 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                             9,   9, 9, 0,   9, 9,   9, 0,   9, 9, 9,   0};
    ASSERT_NE(stbi_write_png((dir / "bezel.png").c_str(), 3, 2, 4, pixels, 12), 0);

    testing::internal::CaptureStdout();
    gr_set_backend(1);
    glb_set_scale(2);
    g_bezel_path = "bezel.png";  // relative: taken from the executable's folder
    const int active = frontend_gl_bringup(window_, dir.string());
    const std::string log = testing::internal::GetCapturedStdout();
    g_bezel_path.clear();
    ASSERT_EQ(active, 1) << log;
    EXPECT_EQ(gr_backend(), 1);
    EXPECT_EQ(g_settings.video.scale, 2);
    EXPECT_NE(log.find("brantovex: bezel artwork 3x2 from " + (dir / "bezel.png").string() + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(gls.s_bezel_tex, 0u);
    EXPECT_EQ(gls.s_bezel_w, 3);
    EXPECT_EQ(gls.s_bezel_h, 2);

    // Unreadable, empty and undecodable files are refused with one line each.
    std::ofstream(dir / "empty.png").close();
    std::ofstream(dir / "text.png") << "not an image";
    for (const char* name : {"missing.png", "empty.png", "text.png"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(frontend_load_bezel(name, dir.string()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "brantovex: bezel artwork not loaded: " + (dir / name).string() + "\n");
    }
    EXPECT_EQ(gls.s_bezel_w, 3);  // the loaded artwork stays
    gr_set_backend(0);
}

}  // namespace

namespace {

void* source_without_link(const char* name) {
    return std::string(name) == "glLinkProgram" ? nullptr : sdlc_gl_get_proc_address(name);
}

// "Match display" measures the window's display: the smallest factor of the
// reference lines that covers its height, at most 32, and says so.
TEST_F(GlWindow, MatchDisplayScalesTheReferenceToTheDisplayHeight) {
    const int height = int(psx_sdl_display_pixel_height(window_));
    const int saved_res = g_settings.video.internal_res, saved_ref = g_settings.video.ref_lines;
    gr_set_backend(1);
    for (int reference : {240, 480, 7, 100000}) {
        SCOPED_TRACE(reference);
        g_settings.video.internal_res = -1;
        g_settings.video.ref_lines = reference;
        glb_set_scale(1);
        testing::internal::CaptureStdout();
        frontend_gl_match_display(window_);
        const std::string log = testing::internal::GetCapturedStdout();
        int want = reference < height ? (height + reference - 1) / reference : 1;
        if (want > 32) want = 32;
        EXPECT_EQ(g_settings.video.requested_scale, want);
        EXPECT_EQ(log, "brantovex: internal resolution Match display: " + std::to_string(height) +
                           " px -> " + std::to_string(want) + "x requested\n");
    }
    // Any other target leaves the scale alone and prints nothing.
    g_settings.video.internal_res = 1080;
    g_settings.video.requested_scale = 3;
    testing::internal::CaptureStdout();
    frontend_gl_match_display(window_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_settings.video.requested_scale, 3);
    g_settings.video.internal_res = saved_res;
    g_settings.video.ref_lines = saved_ref;
    g_settings.video.requested_scale = 1;
    glb_set_scale(1);
}

// The window itself with the OpenGL backend: the context comes up on it, or,
// when OpenGL is missing, the software presenter takes over.
TEST(GlWindowOpen, OpensWithTheContextOrFallsBackToTheSoftwarePresenter) {
    // The window leaves its bindings files in the program folder and the
    // working folder: both pinned in a scratch folder, not beside the shared
    // test binaries.
    const ScratchProgramFolder scratch(fs::path(testing::TempDir()) / "gl_window_open", true);
    ASSERT_TRUE(scratch.ok);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    g_settings.window.hidden_window = 1;
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "without glLinkProgram" : "with OpenGL");
        if (missing) gl_set_proc_source(source_without_link);
        testing::internal::CaptureStdout();
        gr_set_backend(1);
        const int failed = frontend_window_open("gl window", nullptr);
        const std::string log = testing::internal::GetCapturedStdout();
        if (failed && !frontend_window()) GTEST_SKIP() << "no window: " << log;
        ASSERT_EQ(failed, 0) << log;
        EXPECT_EQ(gl_renderer_active(), missing ? 0 : 1) << log;
        EXPECT_EQ(gr_backend(), missing ? 0 : 1);
        EXPECT_EQ(sw_present_renderer() != nullptr, missing);
        frontend_window_close();
        EXPECT_EQ(gl_renderer_active(), 0);
        EXPECT_EQ(frontend_window(), nullptr);
        gl_set_proc_source(nullptr);
    }
    gr_set_backend(0);
    g_settings.window.hidden_window = 0;
}

}  // namespace
