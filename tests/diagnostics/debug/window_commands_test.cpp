// window_size against a real game window on SDL's dummy video driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/frontend/frontend.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_settings.h"
#include "platform/exe_dir.h"
#include "tests/diagnostics/debug/command_runner.h"
#include "tests/diagnostics/debug/temp_folder.h"

namespace {

// In a folder of its own: the window leaves its key bindings files behind,
// in the working folder and in the program folder, which is pinned inside
// the scratch folder so nothing lands beside the shared test binaries.
class WindowCommands : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        runtime_paths_set_module_path_for_test(work_ / "brantovex");
    }
    void TearDown() override {
        runtime_paths_set_module_path_for_test({});
        InTempFolder::TearDown();
    }
};

TEST_F(WindowCommands, WindowSizeTakes64To16384) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    g_settings.window.hidden_window = 1;
    g_settings.video.renderer = 0;
    ASSERT_EQ(frontend_window_open("window_size", nullptr), 0);
    EXPECT_EQ(run_command("{\"cmd\":\"window_size\",\"id\":1,\"w\":64,\"h\":16384}"),
              "{\"id\":1,\"ok\":true,\"w\":64,\"h\":16384}\n");
    const char kRefused[] = "need a window and 64<=w,h<=16384";
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"window_size\",\"w\":63,\"h\":200}"), "error"),
              kRefused);
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"window_size\",\"w\":200,\"h\":16385}"), "error"),
              kRefused);
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"window_size\",\"w\":200}"), "error"), kRefused);
    frontend_window_close();
}

// video_info reads the window it reports on: its size and its pixels follow
// a resize, and there is nothing to report once it is gone.
TEST_F(WindowCommands, VideoInfoReportsTheWindowAndDrawableSizes) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    g_settings.window.hidden_window = 1;
    g_settings.video.renderer = 0;
    ASSERT_EQ(frontend_window_open("video_info", nullptr), 0);
    run_command("{\"cmd\":\"window_size\",\"w\":800,\"h\":600}");
    const std::string sized = run_command("{\"cmd\":\"video_info\",\"id\":2}");
    EXPECT_NE(sized.find("\"hidpi_window\":0,\"window_w\":800,\"window_h\":600,"
                         "\"drawable_w\":800,\"drawable_h\":600,"),
              std::string::npos)
        << sized;
    run_command("{\"cmd\":\"window_size\",\"w\":1024,\"h\":768}");
    const std::string resized = run_command("{\"cmd\":\"video_info\"}");
    EXPECT_NE(resized.find("\"window_w\":1024,\"window_h\":768,\"drawable_w\":1024,"
                           "\"drawable_h\":768,"),
              std::string::npos)
        << resized;
    frontend_window_close();
    const std::string closed = run_command("{\"cmd\":\"video_info\"}");
    EXPECT_NE(closed.find("\"window_w\":0,\"window_h\":0,\"drawable_w\":0,\"drawable_h\":0,"),
              std::string::npos)
        << closed;
}

}  // namespace
