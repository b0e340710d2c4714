// The launcher window's size arithmetic, metrics, colour key, pictures and
// boot-timing marks, without a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/platform/launcher_capture.h"
#include "launcher/platform/launcher_platform.h"

namespace {

// Calls the launcher's platform helpers directly and compares their results with tables of worked
// values, so no window or OpenGL context is opened. Sizes, metrics and the colour key are plain
// arithmetic on the arguments. Pictures take a longer path: test_picture makes the pixels, the
// encoder turns them into PNG bytes, and the decoder reads them back from a scratch file. Several
// helpers read environment variables, which belong to the whole process, so a test either unsets
// them afterwards or sets them in a child process.
TEST(LauncherPlatform, InitialSizeFitsTheUsableArea) {
    struct Case {
        int w, h, uw, uh, want_w, want_h;
    } cases[] = {
        {1100, 880, 1280, 720, 820, 656},  // factor 656 / 880; width raised to 820
        {1100, 880, 1280, 600, 820, 536},  // usable height 536: no 600 floor
        {1100, 880, 1920, 1080, 1100, 880}, {1100, 880, 0, 0, 1100, 880},  // no usable area known
        {1100, 880, 60, 60, 1100, 880},     // nothing left after the margin
        {1100, 1000, 3000, 720, 820, 656},  // width 721 raised to 820
        {2000, 1400, 1000, 900, 936, 655},  // width capped by the usable 936
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        // The expected sizes leave 64 units of margin per axis. For 2000 x 1400 in 1000 x 900 that
        // is 936 x 836; the tighter factor is 936 / 2000 = 0.468, and 1400 * 0.468 = 655.2 gives
        // 655. In the 600-high case the factor 536 / 880 would make the width 670, so the minimum
        // of 820 applies.
        launcher_platform_initial_size(c.w, c.h, c.uw, c.uh, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " in " << c.uw << "x" << c.uh;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " in " << c.uw << "x" << c.uh;
    }
}

TEST(LauncherPlatform, ForcedBoundsParse) {
    int w = 0, h = 0;
    setenv("ZIR_FORCE_USABLE_BOUNDS", "1280x720", 1);
    EXPECT_EQ(launcher_platform_forced_bounds(&w, &h), 1);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // One text for each way to be refused: no separator, a zero side, a negative side, no digits,
    // and nothing at all.
    for (const char* bad : {"1280", "0x720", "-5x10", "axb", ""}) {
        setenv("ZIR_FORCE_USABLE_BOUNDS", bad, 1);
        EXPECT_EQ(launcher_platform_forced_bounds(&w, &h), 0) << bad;
    }
    // Unset covers the last case and also keeps the forced area from leaking into later tests in
    // this process.
    unsetenv("ZIR_FORCE_USABLE_BOUNDS");
    EXPECT_EQ(launcher_platform_forced_bounds(&w, &h), 0);
}

TEST(LauncherPlatform, MetricsAndForcedScale) {
    struct Case {
        int w, h, pw, ph;
        // The scale reported by SDL, with 0 for none. When it is not 0 it wins over the forced
        // text, as the row with 1.5 and "5" shows.
        float sdl;
        const char* force;
        int lw, lh;
        // The ratio is window width over logical width. With scale 1.5, 640 / 1.5 = 426.67 is cut
        // to 426, so the ratio is 640 / 426, about 1.502, and not 1.5.
        float scale, ratio;
    } cases[] = {
        {640, 480, 640, 480, 0, nullptr, 640, 480, 1, 1},  // SDL2 on X11: no scale
        {640, 480, 640, 480, 0, "1", 640, 480, 1, 1},
        {640, 480, 640, 480, 0, "0.5", 640, 480, 1, 1},
        {640, 480, 640, 480, 0, "5", 640, 480, 1, 1},
        {640, 480, 640, 480, 0, "2", 320, 240, 2, 2},  // logical unit doubled
        {640, 480, 640, 480, 1.5f, "5", 426, 320, 1.5f, 640.0f / 426},
        {640, 480, 1280, 960, 2, nullptr, 640, 480, 2, 1},  // the system scales itself
    };
    for (const Case& c : cases) {
        LauncherPlatform p{};
        launcher_platform_compute_metrics(&p, c.w, c.h, c.pw, c.ph, c.sdl, c.force);
        // A null pointer may not be added to a std::string, hence the word for the unset case.
        const std::string what = std::string("force ") + (c.force ? c.force : "unset");
        EXPECT_EQ(p.logical_width, c.lw) << what;
        EXPECT_EQ(p.logical_height, c.lh) << what;
        EXPECT_EQ(p.pixel_width, c.pw) << what;
        EXPECT_FLOAT_EQ(p.display_scale, c.scale) << what;
        EXPECT_FLOAT_EQ(p.content_ratio, c.ratio) << what;
    }
}

TEST(LauncherPlatform, ColourKeyClearsOnlyTheCornerColour) {
    // Corner (10, 20, 30); one exact copy, one a step away, one far.
    std::vector<uint8_t> px = {10, 20, 30, 255, 10, 20, 30, 200, 11, 20, 30, 255, 90, 20, 30, 77};
    // Keying changes the pixels in place, so each call starts from a new copy of px.
    std::vector<uint8_t> keyed = px;
    launcher_image_colorkey(keyed.data(), 4, 1, 0);
    EXPECT_EQ(keyed[3], 0);
    EXPECT_EQ(keyed[7], 0);
    EXPECT_EQ(keyed[11], 255);  // one step off stays
    EXPECT_EQ(keyed[15], 77);   // other alpha untouched
    keyed = px;
    // The same 16 bytes are read as 2 x 2 here; the corner is still the first pixel.
    launcher_image_colorkey(keyed.data(), 2, 2, -4);  // negative counts as 0
    EXPECT_EQ(keyed[11], 255);
    keyed = px;
    // With a tolerance of 1 the red value 11 counts as the corner's 10, while 90 is still far
    // outside.
    launcher_image_colorkey(keyed.data(), 4, 1, 1);
    EXPECT_EQ(keyed[11], 0);
    EXPECT_EQ(keyed[15], 77);
}

// Uses TMPDIR when it is set and not empty, otherwise /tmp. The process id keeps test runs going
// on at the same time from sharing a file.
std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/bx_launcher_" + std::to_string(getpid()) +
           "_" + name;
}

// A picture that uses every filter: gradients, noise and flat runs.
std::vector<uint8_t> test_picture(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // A constant seed and wrapping unsigned arithmetic give the same noise on every run, so a
    // failure can be repeated.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            seed = seed * 1103515245u + 12345u;
            p[0] = uint8_t(x * 3);
            // For the 37 x 23 picture, rows 0 to 10 hold a vertical gradient and rows 11 to 22
            // hold noise; blue is flat in columns 0 to 11.
            p[1] = y < h / 2 ? uint8_t(y * 5) : uint8_t(seed >> 16);
            p[2] = x < w / 3 ? 40 : uint8_t(x + y);
        }
    return rgb;
}

TEST(LauncherPlatform, PngRoundTripsThroughTheDecoder) {
    const int w = 37, h = 23;
    const std::vector<uint8_t> rgb = test_picture(w, h);
    const std::vector<uint8_t> png = launcher_png_encode_rgb(rgb.data(), w, h);
    // A PNG signature alone takes 8 bytes, so a usable result must be longer.
    ASSERT_GT(png.size(), 8u);
    const std::string path = temp_path("roundtrip.png");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), f), png.size());
    // Closing flushes the buffered bytes; the decoder opens the file by its path and would
    // otherwise see a short one.
    std::fclose(f);

    int lw = 0, lh = 0;
    uint8_t* rgba = launcher_image_load_rgba(path.c_str(), &lw, &lh);
    ASSERT_TRUE(rgba);
    ASSERT_EQ(lw, w);
    ASSERT_EQ(lh, h);
    // Mismatches are counted, so a broken encoder gives one failure with a number instead of up to
    // 37 * 23 * 3 = 2553 messages.
    int wrong = 0;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) wrong += rgba[i * 4 + c] != rgb[size_t(i) * 3 + c];
    EXPECT_EQ(wrong, 0);
    // The source has no alpha, so the decoder has to supply an opaque one.
    EXPECT_EQ(rgba[3], 255);
    launcher_image_free(rgba);

    // Debian's pngcheck, when installed, checks every chunk and CRC.
    if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("pngcheck -q " + path).c_str()), 0);
    }
    std::remove(path.c_str());
    EXPECT_TRUE(launcher_png_encode_rgb(rgb.data(), 0, 5).empty());
}

TEST(LauncherPlatform, PicturesThatDoNotLoad) {
    // The start value -1 is one no picture can have; finding it again at the end shows that failed
    // loads leave the width alone.
    int w = -1, h = -1;
    EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("/nonexistent/picture.png", &w, &h), nullptr);
    const std::string path = temp_path("garbage.png");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("not a picture", f);
    std::fclose(f);
    EXPECT_EQ(launcher_image_load_rgba(path.c_str(), &w, &h), nullptr);
    std::remove(path.c_str());
    EXPECT_EQ(w, -1);
    LauncherTexture t = launcher_texture_load("/nonexistent/picture.png");
    EXPECT_EQ(t.id, 0u);
    launcher_texture_free(&t);  // id 0: nothing to delete
    EXPECT_EQ(launcher_capture_png("/tmp/never.png", 0, 10), 0);
}

// The switch is decided at the first mark, so each case runs in a child.
TEST(LauncherBootTiming, MarksPrintWhenSwitchedOn) {
    // The child's stderr must match both lines. The first mark starts the clock, so its two times
    // are exactly 0.0, and a null label is printed as "?".
    EXPECT_EXIT(
        {
            setenv("ZIR_BOOT_TIMING", "0", 1);
            setenv("PSX_LAUNCHER_BOOT_TIMING", "1", 1);  // wins over ZIR_BOOT_TIMING
            launcher_boot_timing_mark("tui:run_window:enter");
            launcher_boot_timing_mark(nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "\\[boot-timing\\] \\+    0\\.0 ms  total     0\\.0 ms  tui:run_window:enter\n"
        "\\[boot-timing\\] \\+ *[0-9.]+ ms  total *[0-9.]+ ms  \\?\n");
    EXPECT_EXIT(
        {
            unsetenv("PSX_LAUNCHER_BOOT_TIMING");
            setenv("ZIR_BOOT_TIMING", "yes", 1);
            launcher_boot_timing_mark("host:main_enter");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "ms  host:main_enter\n");
}

TEST(LauncherBootTiming, OffByDefaultAndByZero) {
    // A leading 0 switches the marks off whatever follows it, and so does an empty value. The
    // anchored "^end$" then proves that nothing else reached stderr.
    for (const char* value : {"0yes", ""}) {
        EXPECT_EXIT(
            {
                unsetenv("PSX_LAUNCHER_BOOT_TIMING");
                setenv("ZIR_BOOT_TIMING", value, 1);
                launcher_boot_timing_mark("host:main_enter");
                std::fputs("end", stderr);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "^end$");
    }
    // Text without a translation comes back as it is, and null becomes an empty string, so callers
    // can print the result directly.
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    EXPECT_STREQ(launcher_i18n_text("PLAY"), "PLAY");
    EXPECT_STREQ(launcher_i18n_language(), "en");
}

}  // namespace
