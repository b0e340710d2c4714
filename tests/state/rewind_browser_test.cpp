/*
 * Drives the rewind browser without a running game: the tests feed it settings, thumbnails,
 * timestamps and held buttons, then compare the shared rewind state and the drawn panel with exact
 * numbers. Everything hangs on one global state, which the fixture resets around each test.
 * Settings resolve on first use, so variables and preferences go in before the rewind is
 * configured or queried. After that thumbnails fill the list, a toggle opens the browser on the
 * newest one, and navigation, slide and drawing follow from the millisecond values passed in, so
 * no test waits on a clock.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/bindings/host_keymap.h"
#include "platform/font8x8.h"

#include "runtime/gpu/gpu.h"
#include "state/rewind.h"
#include "state/rewind_internal.h"

using namespace bx_rewind;

namespace {

// Tests set environment variables and leave them set; the next SetUp removes them, while TearDown
// resets only the rewind's own state.
class RewindBrowser : public ::testing::Test {
protected:
    // The variables go first: a value inherited from the shell would override the preferences that
    // the tests set.
    void SetUp() override {
        for (const char* v :
             {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL", "PSX_REWIND_DEPTH"})
            unsetenv(v);
        rewind_reset_for_tests();
    }
    void TearDown() override { rewind_reset_for_tests(); }

    // A configured rewind with n thumbnails of ticks 10, 20, ...
    void with_entries(uint32_t n) {
        // The variable must be set before the configure call, because a rewind that has resolved
        // to off cannot be toggled open.
        setenv("PSX_REWIND", "1", 1);
        psx_rewind_configure(1, 2);
        static uint32_t px[kThumbW * kThumbH];
        // Ticks start at 10, so entry i of the list, counted from 0, has tick (i + 1) * 10.
        for (uint32_t i = 1; i <= n; ++i) rewind_list_put(i * 10, px);
    }
};

// Interval and depth snap to the nearest offered step, and a tie goes to the lower one: interval 6
// lies midway between 4 and 8 and gives 4, depth 175 gives 150. Negative numbers end at the
// largest step, as "-3" gives 15 and "-5" gives 200. The movie interval is only clamped to 1..16,
// so 9 stays 9 and 40 becomes 16; unset or empty gives 4.
TEST_F(RewindBrowser, SettingsFromTheEnvironmentClampAndSnap) {
    struct Case {
        const char* interval;
        const char* depth;
        const char* fmv;
        uint32_t want_interval, want_depth, want_fmv;
    } cases[] = {
        {"10", "3", nullptr, 8, 50, 4},     {"0", "175", "0", 1, 150, 1},
        {"100", "75", "40", 15, 50, 16},    {"2", "125", "9", 1, 100, 9},
        {"6", "-5", nullptr, 4, 200, 4},    {"14", "1000", nullptr, 15, 200, 4},
        {"-3", "100", nullptr, 15, 100, 4}, {"40", "", "", 15, 50, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        rewind_reset_for_tests();
        setenv("PSX_REWIND_INTERVAL", c.interval, 1);
        setenv("PSX_REWIND_DEPTH", c.depth, 1);
        if (c.fmv)
            setenv("PSX_REWIND_FMV_INTERVAL", c.fmv, 1);
        else
            unsetenv("PSX_REWIND_FMV_INTERVAL");
        // Called for its side effect: the first query reads the variables and fixes the settings
        // checked below.
        rewind_wanted();
        EXPECT_EQ(rewind_state().s_interval, c.want_interval);
        EXPECT_EQ(rewind_state().s_depth, c.want_depth);
        EXPECT_EQ(rewind_state().s_fmv_interval, c.want_fmv);
    }
}

// With neither variable nor preference the rewind is off. A set variable beats the preference both
// ways: "1" wins over 0 and "0" over 1. The text need not be a number, since "yes" turns it on and
// "0x" turns it off.
TEST_F(RewindBrowser, EnabledFromTheVariableOverThePreference) {
    struct Case {
        const char* env;
        int pref;
        int want;
    } cases[] = {{nullptr, -1, 0}, {nullptr, 1, 1}, {"", 1, 1},  {"1", 0, 1},
                 {"0", 1, 0},      {"yes", -1, 1},  {"0x", 1, 0}};
    for (const Case& c : cases) {
        rewind_reset_for_tests();
        if (c.env)
            setenv("PSX_REWIND", c.env, 1);
        else
            unsetenv("PSX_REWIND");
        if (c.pref >= 0) psx_rewind_set_enabled(c.pref);
        EXPECT_EQ(rewind_wanted(), c.want) << (c.env ? c.env : "unset") << " " << c.pref;
    }
    // Once resolved, the setter changes the live value only while the variable is unset.
    unsetenv("PSX_REWIND");
    // The last case left a preference of 1, so the 0 expected next also shows that the reset
    // forgets preferences.
    rewind_reset_for_tests();
    EXPECT_EQ(rewind_wanted(), 0);
    psx_rewind_set_enabled(1);
    EXPECT_EQ(rewind_wanted(), 1);
    setenv("PSX_REWIND", "1", 1);
    psx_rewind_set_enabled(0);
    EXPECT_EQ(rewind_wanted(), 1);
}

// Preferences follow the same snapping as the variables. Those set before the first query are
// picked up when it resolves the settings.
TEST_F(RewindBrowser, PreferencesSnapAndApplyWithoutVariables) {
    psx_rewind_set_interval(10);
    psx_rewind_set_depth(3);
    rewind_wanted();
    EXPECT_EQ(rewind_state().s_interval, 8u);
    EXPECT_EQ(rewind_state().s_depth, 50u);
    psx_rewind_set_interval(0);
    psx_rewind_set_depth(175);
    EXPECT_EQ(rewind_state().s_interval, 1u);  // live once resolved
    EXPECT_EQ(rewind_state().s_depth, 150u);
}

TEST_F(RewindBrowser, HeldRightStepsAtOnceThenAfter280ThenEvery70) {
    with_entries(20);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(rewind_state().s_sel, 19u);  // opens on the newest
    // A move far past the end stops at the first entry, which matches the starting value of `last`
    // below.
    psx_rewind_move(-100);
    ASSERT_EQ(rewind_state().s_sel, 0u);
    // The arguments are left, right, accept, cancel and the time in milliseconds.
    psx_rewind_nav_held(0, 0, 0, 0, 0);  // release everything held at opening
    std::vector<uint32_t> steps;
    uint32_t last = 0;
    // Polling every 5 ms hits each expected moment exactly. The press steps at 0, the first repeat
    // comes at 280, then 350 and 420; the next would be 490, after the loop ends at 440.
    for (uint32_t ms = 1000; ms <= 1440; ms += 5) {
        psx_rewind_nav_held(0, 1, 0, 0, ms);
        if (rewind_state().s_sel != last) steps.push_back(ms - 1000);
        last = rewind_state().s_sel;
    }
    EXPECT_EQ(steps, (std::vector<uint32_t>{0, 280, 350, 420}));
    psx_rewind_nav_held(0, 0, 0, 0, 1445);
    EXPECT_EQ(rewind_state().s_rep_dir, 0);
    // Left wins when both start together; the selection stays in the list.
    psx_rewind_nav_held(1, 1, 0, 0, 1450);
    // The four steps reached entry 4, so a single step left gives 3.
    EXPECT_EQ(rewind_state().s_sel, 3u);
    psx_rewind_move(100);
    EXPECT_EQ(rewind_state().s_sel, 19u);
}

// The button that opened the browser may still be down, so accept counts only as a fresh press
// after a release. Of the ticks 10, 20 and 30 the browser opens on 30; one step older makes the
// later press load 20.
TEST_F(RewindBrowser, AcceptHeldAtOpeningLoadsNothingUntilPressedAgain) {
    with_entries(3);
    psx_rewind_toggle();
    psx_rewind_nav_held(0, 0, 1, 0, 10);
    psx_rewind_nav_held(0, 0, 1, 0, 20);
    EXPECT_TRUE(psx_rewind_is_open());
    EXPECT_FALSE(rewind_state().s_load_pending);
    psx_rewind_nav_held(1, 0, 0, 0, 30);  // step one older, release accept
    psx_rewind_nav_held(0, 0, 1, 0, 40);
    // Accepting closes the browser and only records the tick to load; the load itself is left
    // pending.
    EXPECT_FALSE(psx_rewind_is_open());
    EXPECT_TRUE(rewind_state().s_load_pending);
    EXPECT_EQ(rewind_state().s_load_tick, 20u);
}

// When cancel and accept go down in the same poll, the browser closes with no load pending. Accept
// on an empty list leaves it open.
TEST_F(RewindBrowser, CancelWinsOverAcceptAndAnEmptyListLoadsNothing) {
    with_entries(2);
    psx_rewind_toggle();
    psx_rewind_nav_held(0, 0, 0, 0, 0);
    psx_rewind_nav_held(0, 0, 1, 1, 5);
    EXPECT_FALSE(psx_rewind_is_open());
    EXPECT_FALSE(rewind_state().s_load_pending);

    rewind_list_keep_upto(0);  // empties the list
    psx_rewind_toggle();
    psx_rewind_nav_held(0, 0, 0, 0, 10);
    psx_rewind_nav_held(0, 0, 1, 0, 20);
    EXPECT_TRUE(psx_rewind_is_open());
    EXPECT_FALSE(rewind_state().s_load_pending);
}

// The result tells whether the rewind is available, not whether the browser is open: the closing
// toggle returns 1 as well.
TEST_F(RewindBrowser, ToggleNeedsAConfiguredRewind) {
    EXPECT_EQ(psx_rewind_toggle(), 0);  // off
    EXPECT_FALSE(psx_rewind_is_open());
    rewind_reset_for_tests();  // settings resolve once
    with_entries(0);
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_TRUE(psx_rewind_is_open());
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_FALSE(psx_rewind_is_open());
}

// The first present tick after a toggle only marks the start of the slide, so the time between
// toggle and first frame does not count. Closing mirrors the curve: halfway, at 90 ms, the slide
// is 1 - 0.75 = 0.25.
TEST_F(RewindBrowser, SlideEasesInOver180MsAndOut) {
    with_entries(1);
    psx_rewind_toggle();
    EXPECT_TRUE(psx_rewind_needs_present());
    psx_rewind_present_tick(1000);  // start
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    psx_rewind_present_tick(1090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);  // 1 - (1 - 0.5)^2
    psx_rewind_present_tick(1180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    EXPECT_EQ(rewind_state().s_anim_dir, 0);
    psx_rewind_toggle();
    psx_rewind_present_tick(2000);
    psx_rewind_present_tick(2090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.25f);
    psx_rewind_present_tick(2500);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_FALSE(psx_rewind_needs_present());
}

// With a depth of 50, 52 insertions push out ticks 1 and 2 and leave 3..52. Keeping up to 40
// leaves 3..40, which is 38 entries. The tick array and the thumbnails must stay in step, and the
// selection ends on the newest survivor.
TEST_F(RewindBrowser, ListReplacesEqualTicksDropsTheOldestAndKeepsUpToALoad) {
    setenv("PSX_REWIND", "1", 1);
    psx_rewind_set_depth(50);
    psx_rewind_configure(1, 2);
    static uint32_t a[kThumbW * kThumbH], b[kThumbW * kThumbH];
    b[0] = 7;
    for (uint32_t t = 1; t <= 52; ++t) rewind_list_put(t, a);
    Rewind& r = rewind_state();
    ASSERT_EQ(r.s_count, 50u);
    EXPECT_EQ(r.s_ticks[0], 3u);
    EXPECT_EQ(r.s_thumbs[49].tick, 52u);
    EXPECT_EQ(r.s_sel, 49u);
    rewind_list_put(52, b);
    EXPECT_EQ(r.s_count, 50u);
    EXPECT_EQ(r.s_thumbs[49].pixels[0], 7u);
    rewind_list_keep_upto(40);
    EXPECT_EQ(r.s_count, 38u);
    EXPECT_EQ(r.s_ticks[37], 40u);
    EXPECT_EQ(r.s_thumbs[37].tick, 40u);
    EXPECT_EQ(r.s_sel, 37u);
}

// Frames whose capture falls due, each taken at once as the safe point would.
std::vector<uint32_t> due_frames(uint32_t frames) {
    std::vector<uint32_t> out;
    Rewind& r = rewind_state();
    for (uint32_t i = 0; i < frames; ++i) {
        psx_rewind_note_frame();
        if (!r.s_capture_due) continue;
        out.push_back(r.s_frame);
        r.s_capture_due = 0;
        r.s_last_capture_frame = r.s_frame;
    }
    return out;
}

// The very first frame is due, then every 15th. In 24-bit mode the interval of 4 counts from the
// last capture at 31, giving 35, 39 and 43; back in 15-bit mode the next is 43 + 15 = 58.
TEST_F(RewindBrowser, CadenceShortensToTheMovieIntervalIn24BitMode) {
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_FMV_INTERVAL", "4", 1);
    psx_rewind_configure(1, 2);
    gpu_init();
    EXPECT_EQ(due_frames(31), (std::vector<uint32_t>{1, 16, 31}));
    gpu_write_gp1(0x08000010u);  // 24-bit display
    EXPECT_EQ(due_frames(12), (std::vector<uint32_t>{35, 39, 43}));
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(due_frames(15), (std::vector<uint32_t>{58}));
    // An open browser counts nothing.
    psx_rewind_toggle();
    EXPECT_TRUE(due_frames(40).empty());
    EXPECT_EQ(rewind_state().s_frame, 58u);
    gpu_init();
}

TEST_F(RewindBrowser, PanelShowsTheStripAroundTheSelectionAndRedrawsOnlyWhenDirty) {
    setenv("PSX_REWIND", "1", 1);
    psx_rewind_configure(1, 2);
    static uint32_t px[kThumbW * kThumbH];
    // Each pixel holds its own index, so a wrong source position in the scaling shows up as a
    // wrong colour.
    for (uint32_t i = 0; i < kThumbW * kThumbH; ++i) px[i] = 0xFF000000u | i;
    for (uint32_t t = 1; t <= 5; ++t) rewind_list_put(t * 15, px);
    const uint32_t* img = nullptr;
    int w = -1, h = -1;
    EXPECT_EQ(psx_rewind_overlay_image(&img, &w, &h), 0);  // closed: nothing
    EXPECT_EQ(img, nullptr);
    EXPECT_EQ(w, 0);

    psx_rewind_toggle();
    psx_rewind_present_tick(100);
    // 300 ms after the start tick the slide of 180 ms is over, so the panel is fully in.
    psx_rewind_present_tick(400);
    psx_rewind_move(-2);  // the third of five
    ASSERT_EQ(psx_rewind_overlay_image(&img, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 176);
    auto at = [&](int x, int y) { return img[y * 640 + x]; };
    EXPECT_EQ(at(0, 0), 0xE0101218u);
    EXPECT_EQ(at(257, 17), 0xFFFFD24Du);  // the selection's 3-pixel frame
    EXPECT_EQ(at(260, 20), px[0]);
    // The 128 x 96 thumbnail is drawn at 120 x 90 by integer division: the last pixel (119, 89)
    // reads source column 126 and row 94, index 94 * 128 + 126 = 12158.
    EXPECT_EQ(at(260 + 119, 20 + 89), px[(89 * 96 / 90) * 128 + 119 * 128 / 120]);
    EXPECT_EQ(at(153, 27), 0xFF3A3A3Au);  // one older, to the left
    EXPECT_EQ(at(154, 28), px[0]);
    EXPECT_EQ(at(389, 27), 0xFF3A3A3Au);  // one newer, 24 pixels further right
    EXPECT_EQ(at(385, 50), 0xE0101218u);  // the gap
    EXPECT_EQ(rewind_state().s_panel_dirty, 0);

    // The returned image is this very buffer, so a marked pixel survives until a redraw paints the
    // background over it.
    rewind_state().s_panel[0] = 1;  // not redrawn while nothing changed
    psx_rewind_overlay_image(&img, &w, &h);
    EXPECT_EQ(img[0], 1u);
    psx_rewind_move(1);
    psx_rewind_overlay_image(&img, &w, &h);
    EXPECT_EQ(img[0], 0xE0101218u);
    // The frame stays in place when the selection moves; the strip shifts beneath it.
    EXPECT_EQ(at(257, 17), 0xFFFFD24Du);
    EXPECT_EQ(at(153, 27), 0xFF3A3A3Au);
}

}  // namespace

// The footer names the menu key as the player bound it.
TEST_F(RewindBrowser, TheFooterNamesTheBoundRewindKey) {
    // The process id keeps test processes running at the same time from sharing one key file.
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("bx_rewind_keys_" + std::to_string(getpid()));
    struct Case {
        const char* keymap;  // null: no file, the built-in chord
        const char* footer;
    } cases[] = {{nullptr, "F8 MENU"}, {"[KeyMap]\nRewind = F3\n", "F3 MENU"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footer);
        if (c.keymap) {
            FILE* f = std::fopen(ini.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.keymap, f);
            std::fclose(f);
        }
        host_keymap_load(c.keymap ? ini.c_str() : nullptr);
        rewind_reset_for_tests();
        with_entries(3);
        psx_rewind_toggle();
        psx_rewind_present_tick(100);
        psx_rewind_present_tick(400);
        const uint32_t* img = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(psx_rewind_overlay_image(&img, &w, &h), 1);
        // Each glyph of the footer, 8 x 8 at (512, 159) in its grey.
        for (size_t k = 0; c.footer[k]; k++) {
            // The font table starts at the space character, 0x20, so 'F' (0x46) is entry 38.
            const uint8_t* g = FONT8X8[c.footer[k] - 0x20];
            for (int row = 0; row < 8; row++)
                for (int col = 0; col < 8; col++) {
                    const uint32_t px = img[(159 + row) * w + 512 + 8 * int(k) + col];
                    // Bit 0 of a glyph row is its leftmost pixel. Unset bits are checked too, so
                    // stray grey inside a cell fails.
                    ASSERT_EQ(px == 0xFFAAAAAAu, bool(g[row] >> col & 1))
                        << "glyph " << k << " row " << row << " col " << col;
                }
        }
    }
    // The key map lies outside the rewind state that the fixture resets, so the built-in chord is
    // put back by hand.
    host_keymap_load(nullptr);
    std::filesystem::remove(ini);
}
