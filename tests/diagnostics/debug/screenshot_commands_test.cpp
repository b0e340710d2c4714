// The screenshot commands on the software renderer: sizes, the disabled
// display, the native fallback of the high-resolution picture, and
// `screenshot` falling back to the native picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/gpu/gpu.h"
#include "tests/diagnostics/debug/command_runner.h"
#include "tests/diagnostics/debug/stored_png.h"
#include "tests/diagnostics/debug/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class Screenshots : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        gpu_init();
        gpu_write_gp1(0x03000000u);  // display on
    }
    // Horizontal 640, vertical range y1..y2 (interlaced rows doubled).
    GpuDisplayInfo set_mode(uint32_t y1, uint32_t y2) {
        gpu_write_gp1(0x08000027u);  // 640 wide, 480-line interlaced, 15-bit
        gpu_write_gp1(0x07000000u | (y2 << 10) | y1);
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        return info;
    }
};

TEST_F(Screenshots, A640By480DisplaySavesWhole) {
    const GpuDisplayInfo vga = set_mode(16, 256);
    ASSERT_EQ(vga.width, 640u);
    ASSERT_EQ(vga.height, 480u);
    gpu_get_vram()[479 * 1024 + 639] = 0x001F;
    EXPECT_EQ(
        run_command("{\"cmd\":\"screenshot_file\",\"id\":1}"),
        "{\"id\":1,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":640,\"height\":480}\n");
    const StoredPng png = read_stored_png("psx_screenshot.png");
    ASSERT_EQ(png.width, 640u);
    ASSERT_EQ(png.height, 480u);
    EXPECT_GT(png.rgb[png.rgb.size() - 3], 200);
    // The GPU shows at most 480 rows: a longer range stays at 480.
    EXPECT_EQ(set_mode(0, 300).height, 480u);
}

TEST_F(Screenshots, ADisabledDisplayWritesNothing) {
    gpu_write_gp1(0x03000001u);
    for (const char* cmd :
         {"screenshot", "screenshot_file", "screenshot_hires", "screenshot_wide_hires"})
        EXPECT_EQ(error_of(run_command(std::string("{\"cmd\":\"") + cmd + "\"}")),
                  "display disabled")
            << cmd;
    // The wide picture first needs a wide frame.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"wide_shot\"}")),
              "native-wide not engaged (extra=0; need a wide game frame)");
    EXPECT_TRUE(fs::is_empty(work_));
}

TEST_F(Screenshots, HiresAtScaleOneIsTheNativePicture) {
    set_mode(16, 256);
    gpu_get_vram()[5] = 0x7FFF;
    EXPECT_EQ(run_command("{\"cmd\":\"screenshot_hires\",\"id\":2}"),
              "{\"id\":2,\"ok\":true,\"path\":\"psx_screenshot_hires.png\",\"width\":640,"
              "\"height\":480,\"scale\":1}\n");
    const StoredPng png = read_stored_png("psx_screenshot_hires.png");
    ASSERT_EQ(png.rgb.size(), 640u * 480u * 3u);
    EXPECT_EQ(png.rgb[4 * 3], 0);
    EXPECT_GT(png.rgb[5 * 3], 240);  // white at column 5 of row 0, nothing around it
    EXPECT_EQ(png.rgb[6 * 3], 0);
    gpu_write_gp1(0x08000037u);  // 24-bit
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"screenshot_hires\"}")),
              "24bpp scanout (unsupported)");
}

TEST_F(Screenshots, ScreenshotWithoutAWideFrameIsTheNativeFile) {
    set_mode(16, 256);
    gpu_get_vram()[1024 + 3] = 0x03E0;
    EXPECT_EQ(run_command("{\"cmd\":\"screenshot\",\"id\":3,\"path\":\"a.png\"}"),
              "{\"id\":3,\"ok\":true,\"path\":\"a.png\",\"width\":640,\"height\":480}\n");
    run_command("{\"cmd\":\"screenshot_file\",\"path\":\"b.png\"}");
    const StoredPng a = read_stored_png("a.png");
    EXPECT_FALSE(a.rgb.empty());
    EXPECT_EQ(a.rgb, read_stored_png("b.png").rgb);
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"wide_full\"}")),
              "no wide surface (SW backend? native-wide engaged?)");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"screenshot_wide_hires\"}")),
              "no wide surface (native-wide not engaged?)");
}

}  // namespace
