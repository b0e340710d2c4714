// Display geometry without a window: the adaptive view's aspect, the
// widescreen mode handed to a recording fake of the widescreen services,
// the internal resolution of a supersampling factor; and the window icon's
// candidates, its decoding and the cached path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/display_neighbours_fake.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/psx_window_icon.h"
#include "host/frontend/window_modes.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_paths.h"
#include "platform/png_writer.h"
#include "render/gl/gl_renderer.h"

namespace fs = std::filesystem;

namespace {

TEST(AdaptiveView, AspectFollowsTheWindowUpToTheWidest) {
    // With native_wide off and a 16:9 ceiling, the result follows the window between 4:3 and 16:9,
    // in lowest terms: 1400 x 1000 gives 7:5. 2560 x 1080 is wider than the ceiling and gives
    // 16:9; 640 x 900 is narrower than 4:3 and gives 4:3, as does a width of 0. 1201 x 900 is one
    // pixel off 4:3 and still gives 4:3, not 1201:900.
    g_settings.ws.native_wide = 0;
    g_settings.ws.adaptive_max_num = 16;
    g_settings.ws.adaptive_max_den = 9;
    const struct {
        int w, h, num, den;
    } cases[] = {{1600, 900, 16, 9}, {1200, 900, 4, 3}, {2560, 1080, 16, 9}, {1000, 700, 10, 7},
                 {1201, 900, 4, 3},  {640, 900, 4, 3},  {0, 900, 4, 3},      {1400, 1000, 7, 5}};
    for (const auto& c : cases) {
        int num = 0, den = 0;
        adaptive_view_aspect(c.w, c.h, &num, &den);
        EXPECT_EQ(num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(den, c.den) << c.w << "x" << c.h;
    }
    // g_settings outlives this test, so native_wide goes back to 1, the value the
    // WidescreenProjection teardown also leaves.
    g_settings.ws.native_wide = 1;
}

// Runs refresh_widescreen_projection against fakes that record each configure call and each GTE
// aspect. A case starts engaged with a projection mode of -1, which matches no real mode, so the
// first refresh has to do its work. The settings are process-wide, hence the teardown back to 4:3
// with no anchor and no HUD flag.
class WidescreenProjection : public ::testing::Test {
protected:
    void SetUp() override {
        display_neighbours_fake_reset();
        g_settings.ws.engaged = 1;
        g_ws_projection_mode = -1;
        g_settings.ws.anchor_addr = 0x80012340;
        g_settings.ws.hud_sprt = 1;
        g_netplay_local_viewport = 0;
    }
    void TearDown() override {
        g_settings.video.aspect_num = 4;
        g_settings.video.aspect_den = 3;
        g_settings.ws.native_wide = 1;
        g_settings.ws.engaged = 1;
        g_settings.ws.anchor_addr = 0;
        g_settings.ws.hud_sprt = 0;
        display_neighbours_fake_reset();
    }
};

TEST_F(WidescreenProjection, ModeAndGteAspectPerDisplayAspect) {
    g_fake_game_started = 1;
    const struct {
        // The mode follows from three inputs. A 4:3 display gives mode 0, and the ratio is what
        // counts: 8:6 gives mode 0 too. A wider display gives mode 2 with native_wide, where the
        // GTE keeps 4:3, and mode 1 without it, where the GTE takes the display's aspect. A local
        // netplay viewport overrides native_wide, so 16:9 with both set gives mode 1.
        int num, den, native_wide, local_viewport, mode, gte_num, gte_den;
    } cases[] = {{4, 3, 1, 0, 0, 4, 3}, {16, 9, 1, 0, 2, 4, 3},  {16, 9, 0, 0, 1, 16, 9},
                 {8, 6, 0, 0, 0, 4, 3}, {16, 9, 1, 1, 1, 16, 9}, {4, 3, 1, 1, 0, 4, 3}};
    for (const auto& c : cases) {
        g_fake_ws_configure.clear();
        g_fake_gte_aspect.clear();
        // Forgets the mode of the previous case, so that this one starts as if none had been
        // applied.
        g_ws_projection_mode = -1;
        g_settings.video.aspect_num = c.num;
        g_settings.video.aspect_den = c.den;
        g_settings.ws.native_wide = c.native_wide;
        g_netplay_local_viewport = c.local_viewport;
        refresh_widescreen_projection();
        ASSERT_EQ(g_fake_ws_configure.size(), 1u);
        const WsConfigureCall w = g_fake_ws_configure[0];
        EXPECT_EQ(w.mode, c.mode) << c.num << ":" << c.den;
        // The display aspect is passed on as set, not reduced: the 8:6 case expects 8 and 6 here
        // although its GTE aspect is 4:3.
        EXPECT_EQ(w.num, c.num);
        EXPECT_EQ(w.den, c.den);
        EXPECT_EQ(w.anchor, 0x80012340u);
        EXPECT_EQ(w.hud, 1);
        ASSERT_EQ(g_fake_gte_aspect.size(), 1u);
        EXPECT_EQ(g_fake_gte_aspect[0], std::make_pair(c.gte_num, c.gte_den));
        // Refreshed again with nothing changed: no work.
        refresh_widescreen_projection();
        EXPECT_EQ(g_fake_ws_configure.size(), 1u);
    }
}

TEST_F(WidescreenProjection, ReleasedUntilTheGameStarts) {
    g_fake_game_started = 0;
    g_settings.video.aspect_num = 16;
    g_settings.video.aspect_den = 9;
    refresh_widescreen_projection();
    // Before the game starts, a refresh with engaged set undoes the widescreen state instead of
    // applying 16:9: one configure call with mode 0, 4:3 and no HUD flag, though the anchor is
    // still passed. The mode stays at -1, so a later engagement counts as a change.
    EXPECT_EQ(g_settings.ws.engaged, 0);
    EXPECT_EQ(g_ws_projection_mode, -1);
    ASSERT_EQ(g_fake_ws_configure.size(), 1u);
    EXPECT_EQ(g_fake_ws_configure[0].mode, 0);
    EXPECT_EQ(g_fake_ws_configure[0].num, 4);
    EXPECT_EQ(g_fake_ws_configure[0].hud, 0);
    EXPECT_EQ(g_fake_ws_configure[0].anchor, 0x80012340u);
    EXPECT_EQ(g_fake_gte_aspect.back(), std::make_pair(4, 3));
    // Released: nothing more until the tick engages it again.
    refresh_widescreen_projection();
    EXPECT_EQ(g_fake_ws_configure.size(), 1u);
}

TEST_F(WidescreenProjection, AnAspectChangeReachesPresenterAndProjection) {
    g_fake_game_started = 1;
    g_settings.ws.native_wide = 0;
    display_aspect_apply(21, 9);
    EXPECT_EQ(g_settings.video.aspect_num, 21);
    EXPECT_EQ(g_settings.video.aspect_den, 9);
    // The presenter now fits a 2,100 x 900 window exactly.
    int fit[4];
    // 900 rows at 21:9 need 900 * 21 / 9 = 2100 columns, so the picture fills the window and both
    // offsets are 0. At the former aspect there would be bars.
    gl_present_fit(2100, 900, 0, fit);
    EXPECT_EQ(fit[0], 0);
    EXPECT_EQ(fit[1], 0);
    EXPECT_EQ(fit[2], 2100);
    EXPECT_EQ(fit[3], 900);
    ASSERT_EQ(g_fake_ws_configure.size(), 1u);
    EXPECT_EQ(g_fake_ws_configure[0].mode, 1);
    EXPECT_EQ(g_fake_gte_aspect.back(), std::make_pair(21, 9));
}

TEST_F(WidescreenProjection, TheTickEngagesItOnceTheGameStarts) {
    // Headless lets the tick run its widescreen step in a test that opens no window.
    g_settings.window.headless = 1;
    g_settings.ws.native_wide = 1;
    g_settings.video.aspect_num = 16;
    g_settings.video.aspect_den = 9;
    sdl_vblank_present();  // BIOS boot: released
    EXPECT_EQ(g_settings.ws.engaged, 0);
    // The second tick finds the projection already released, so the count below stays at one
    // configure call.
    sdl_vblank_present();
    ASSERT_EQ(g_fake_ws_configure.size(), 1u);
    EXPECT_EQ(g_fake_ws_configure[0].mode, 0);
    // The next tick sees the started game, sets engaged again and configures from the settings,
    // which kept 16:9 throughout the release.
    g_fake_game_started = 1;
    sdl_vblank_present();
    EXPECT_EQ(g_settings.ws.engaged, 1);
    ASSERT_EQ(g_fake_ws_configure.size(), 2u);
    EXPECT_EQ(g_fake_ws_configure[1].mode, 2);
    EXPECT_EQ(g_fake_ws_configure[1].num, 16);
    sdl_vblank_present();  // nothing changed: no work
    EXPECT_EQ(g_fake_ws_configure.size(), 2u);
    g_settings.window.headless = 0;
}

TEST(Supersampling, InternalResolutionOfAFactor) {
    const struct {
        // A factor of 1 or 0 gives 1. A base of 0 or below counts as 240, so 3 with -5 gives 720.
        // The result is not always the plain product: 5 x 240 = 1200 gives 1080, and 40 x 480 =
        // 19200 stops at 8640.
        int factor, base, lines;
    } cases[] = {{2, 240, 480},   {3, 0, 720},     {2, 720, 1080}, {40, 480, 8640}, {4, 240, 960},
                 {1, 240, 1},     {0, 480, 1},     {5, 240, 1080}, {6, 240, 1440},  {9, 240, 2160},
                 {12, 240, 2880}, {18, 240, 4320}, {3, -5, 720},   {36, 240, 8640}};
    for (const auto& c : cases)
        EXPECT_EQ(psx_ir_from_supersampling(c.factor, c.base), c.lines)
            << c.factor << " x " << c.base;
}

TEST(WindowModes, BadArgumentsAreRefusedWithoutAWindow) {
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, 1), -1);
    // The address 8 is not null but points to no window, so mode 3 has to be refused before the
    // window is used.
    EXPECT_EQ(psx_window_fullscreen_set(reinterpret_cast<SDL_Window*>(8), 3), -1);
    // The mode in force: nothing touched (the bogus window is never used).
    psx_window_fullscreen_reset();
    EXPECT_EQ(psx_window_fullscreen_set(reinterpret_cast<SDL_Window*>(8), 0), 0);
    EXPECT_EQ(psx_sdl_display_pixel_height(nullptr), 0u) << "no video subsystem";
}

// Gives each case its own folder, named after the process and the test, so that parallel runs do
// not share files. The base is a bin folder one level down, which keeps ../assets inside the tree
// that the teardown removes.
class WindowIcon : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("bx_icon_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
               "bin";
        fs::create_directories(base);
    }
    void TearDown() override {
        runtime_paths_set_module_path_for_test({});
        fs::remove_all(base.parent_path());
    }
    static void write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the caller looks it up.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    fs::path base;
};

TEST_F(WindowIcon, CandidatesInOrderAndOnlyRegularFiles) {
    const std::string b = base.string();
    EXPECT_EQ(window_icon_candidate(b), "");
    // Candidates are added from the lowest priority to the highest, so each new file must displace
    // the one found before: ../assets, then the base folder itself, then its assets folder.
    write(base.parent_path() / "assets/brantovex.png", "x");
    EXPECT_EQ(window_icon_candidate(b), b + "/../assets/brantovex.png");
    fs::create_directories(base / "brantovex.png");  // a folder is not taken
    EXPECT_EQ(window_icon_candidate(b), b + "/../assets/brantovex.png");
    // The empty folder has to go before a regular file can take its name.
    fs::remove(base / "brantovex.png");
    write(base / "brantovex.png", "x");
    EXPECT_EQ(window_icon_candidate(b), b + "/brantovex.png");
    write(base / "assets/brantovex.png", "x");
    EXPECT_EQ(window_icon_candidate(b), b + "/assets/brantovex.png");
}

TEST_F(WindowIcon, DecodesToRgbaAndRefusesEmptyOrBrokenFiles) {
    // An RGB PNG from the frontend's writer: stb adds an opaque alpha.
    const uint8_t rgb[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    FILE* f = std::fopen((base / "ok.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(png_write_rgb(f, rgb, 2, 1), 1);
    // Closing flushes the buffered PNG to disk; the decoder opens the file by its path.
    std::fclose(f);
    write(base / "empty.png", "");
    write(base / "junk.png", "not a picture");
    int w = 0, h = 0;
    uint8_t* px = psx_window_icon_decode((base / "ok.png").c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    const uint8_t rgba[8] = {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF};
    EXPECT_EQ(std::memcmp(px, rgba, 8), 0);
    // Decoded pixels belong to the caller and go back through the icon module's own free function;
    // the refused files below return null and leave nothing to free.
    psx_window_icon_free(px);
    EXPECT_EQ(psx_window_icon_decode((base / "empty.png").c_str(), &w, &h), nullptr);
    EXPECT_EQ(psx_window_icon_decode((base / "junk.png").c_str(), &w, &h), nullptr);
    EXPECT_EQ(psx_window_icon_decode((base / "missing.png").c_str(), &w, &h), nullptr);
    EXPECT_EQ(psx_window_icon_decode("", &w, &h), nullptr);
    psx_apply_window_icon(nullptr, nullptr);  // no window: nothing happens
}

// The only case that resolves the process-wide path: found nothing, and a
// file created afterwards is not noticed.
TEST_F(WindowIcon, AnEmptyResultStaysCached) {
    // The path names the program file, and the search runs in its folder. The file written below
    // is a valid candidate there, so the second empty answer can only come from the cache.
    runtime_paths_set_module_path_for_test(base / "brantovex");
    EXPECT_STREQ(psx_window_icon_path(nullptr), "");
    write(base / "brantovex.png", "x");
    EXPECT_STREQ(psx_window_icon_path(nullptr), "");
}

}  // namespace
