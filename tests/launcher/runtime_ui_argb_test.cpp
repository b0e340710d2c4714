// The software renderer of the in-game menu on ARGB8888 frames in memory:
// golden pictures at both scales, and pictures that must equal the picture
// of a simpler menu showing the same thing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "golden_rgba.h"
#include "launcher/ui/tarvo_runtime_ui.h"
#include "menu_host.h"

namespace {

using Frame = std::vector<uint32_t>;

// A frame with a pattern, so that blending shows.
Frame pattern(int w, int h) {
    Frame f(static_cast<size_t>(w) * h);
    // Red grows to the right, green grows downwards and blue swaps between 0xC0 and 0x40 in
    // squares of 8 pixels, with alpha 255. At width 320, x 160 gives red 160 * 255 / 320 = 127.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[static_cast<size_t>(y) * w + x] =
                0xFF000000u | static_cast<uint32_t>(x * 255 / w) << 16 |
                static_cast<uint32_t>(y * 255 / h) << 8 | (((x / 8 + y / 8) & 1) ? 0xC0u : 0x40u);
    return f;
}

// Splits each pixel by shifts, so the result is R, G, B, A in memory whatever the byte order of
// the machine: 0xFF7D2040 becomes 7D 20 40 FF.
std::vector<uint8_t> to_rgba(const Frame& f) {
    std::vector<uint8_t> out(f.size() * 4);
    for (size_t i = 0; i < f.size(); ++i) {
        out[i * 4] = static_cast<uint8_t>(f[i] >> 16);
        out[i * 4 + 1] = static_cast<uint8_t>(f[i] >> 8);
        out[i * 4 + 2] = static_cast<uint8_t>(f[i]);
        out[i * 4 + 3] = static_cast<uint8_t>(f[i] >> 24);
    }
    return out;
}

// Owns a host, the items and the menu made from them. The config gets a pointer to the vector's
// storage, so items must not grow once the menu exists. The destructor body runs before the
// members go, so a menu that is destroyed while open can still report its closing to host.
struct Menu {
    MenuHost host;
    std::vector<TarvoRuntimeUiItem> items;
    TarvoRuntimeUi* ui = nullptr;
    explicit Menu(std::vector<TarvoRuntimeUiItem> list, const char* theme = "psx")
        : items(std::move(list)) {
        TarvoRuntimeUiConfig c = host.config(items.data(), items.size());
        c.theme_name = theme;
        ui = tarvo_runtime_ui_create(&c);
    }
    ~Menu() { tarvo_runtime_ui_destroy(ui); }
    // Each call draws on a fresh pattern, so two results differ only by what the menu drew. The
    // last argument is the row length in bytes: 320 pixels make 1280. A render also uses up one
    // frame of a running status, so the number of calls matters.
    Frame render(int w, int h) {
        Frame f = pattern(w, h);
        tarvo_runtime_ui_render_argb8888(ui, f.data(), w, h, w * 4);
        return f;
    }
};

const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};

// Covers switch (0), number (1), choice (2) and action (3) rows in three sections. The numbers
// after the kind are min, max and step. Labels are set by index below, so a reordered list needs
// new indices too.
std::vector<TarvoRuntimeUiItem> sample_items() {
    std::vector<TarvoRuntimeUiItem> items = {
        menu_item("display.fullscreen", "Display", 2, 0, 2),
        menu_item("display.window_scale", "Display", 1, 1, 8),
        menu_item("display.widescreen_hud", "Display", 0),
        menu_item("display.missing", "Display", 1, 0, 9),
        menu_item("audio.volume", "Audio", 1, 0, 100, 5),
        menu_item("system.reset", "System", 3),
    };
    items[0].label = "Fullscreen";
    items[0].choice_labels = kFullscreen;
    items[0].choice_count = 3;
    items[0].description = "Choose windowed or fullscreen output.";
    items[1].label = "Window scale";
    items[2].label = "Edge HUD";
    items[3].label = "No value";
    items[4].label = "Volume";
    items[5].label = "Reset game";
    return items;
}

// Leaves out display.missing, so that row is drawn without a value; system.reset is an action and
// has none to give.
void fill_values(MenuHost& host) {
    host.values = {{"display.fullscreen", 1},
                   {"display.window_scale", 3},
                   {"display.widescreen_hud", 1},
                   {"audio.volume", 85}};
}

TEST(RuntimeUiArgb, SectionListWithToastAtScale1) {
    Menu m(sample_items());
    fill_values(m.host);
    m.ui->config.title = "Settings";
    m.ui->config.subtitle = "Sample game";
    tarvo_runtime_ui_open(m.ui);
    // Sections are numbered by first appearance, so 1 is Audio. Setting the field moves the cursor
    // but does not enter the section: the picture stays on the section list.
    m.ui->section = 1;
    tarvo_runtime_ui_set_toast(m.ui, "Saved state", "Slot 2\nPress F2 to load");
    const Frame f = m.render(320, 200);
    EXPECT_TRUE(MatchesGoldenRgba(to_rgba(f), 320, 200, BRANTOVEX_LAUNCHER_FIXTURES,
                                  "menu_sections_320x200"));
}

TEST(RuntimeUiArgb, ItemsWithStatusAtScale2) {
    Menu m(sample_items(), "gba");
    fill_values(m.host);
    // The host is asked about this key when the row is drawn, so it can be disabled after the menu
    // was created.
    m.host.disabled.insert("display.widescreen_hud");
    m.ui->config.title = "Settings";
    m.ui->config.subtitle = "A subtitle too long for one line";
    tarvo_runtime_ui_open(m.ui);
    tarvo_runtime_ui_enter_section(m.ui, 0);
    tarvo_runtime_ui_set_status(m.ui, "Saved");
    const Frame f = m.render(640, 448);
    EXPECT_TRUE(
        MatchesGoldenRgba(to_rgba(f), 640, 448, BRANTOVEX_LAUNCHER_FIXTURES, "menu_items_640x448"));
    // A status starts with 180 frames and the single render above took one.
    EXPECT_EQ(m.ui->status_frames, 179);
}

// Two menus that must draw the same picture.
void expect_same_picture(Menu& a, Menu& b, int w, int h) {
    // Both frames start from the same pattern. Comparing a count makes a failure print one number
    // instead of two frames of 57344 pixels.
    const Frame fa = a.render(w, h), fb = b.render(w, h);
    size_t differ = 0;
    for (size_t i = 0; i < fa.size(); ++i) differ += fa[i] != fb[i];
    EXPECT_EQ(differ, 0u);
}

TEST(RuntimeUiArgb, VisibleRowsFollowTheCursorToTheBottomRow) {
    // 20 items on 224 lines show 10 rows; with the cursor on item 14 they are
    // items 5 to 14, drawn as a menu of items 5 to 19 draws its first ten.
    static const char* const kLabels[] = {
        "ZERO",     "ONE",     "TWO",     "THREE",     "FOUR",     "FIVE",    "SIX",
        "SEVEN",    "EIGHT",   "NINE",    "TEN",       "ELEVEN",   "TWELVE",  "THIRTEEN",
        "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"};
    std::vector<TarvoRuntimeUiItem> all, tail;
    for (int i = 0; i < 20; ++i) {
        TarvoRuntimeUiItem item = menu_item(kLabels[i], "S", 3);
        item.label = kLabels[i];
        all.push_back(item);
        // Index k of tail is index k + 5 of all.
        if (i >= 5) tail.push_back(item);
    }
    Menu a(all), b(tail);
    for (Menu* m : {&a, &b}) {
        tarvo_runtime_ui_open(m->ui);
        tarvo_runtime_ui_enter_section(m->ui, 0);
    }
    // Both cursors stand on FOURTEEN in the tenth visible row: 14 - 5 = 9.
    a.ui->item = 14;
    b.ui->item = 9;
    expect_same_picture(a, b, 256, 224);
    // One more row down would scroll: the pictures then differ.
    b.ui->item = 10;
    const Frame fa = a.render(256, 224), fb = b.render(256, 224);
    EXPECT_NE(fa, fb);
}

TEST(RuntimeUiArgb, ValueTexts) {
    static const char* const kThree[] = {"LOW", "MID", "HIGH"};
    static const char* const kHigh[] = {"HIGH"};
    static const int kSeven[] = {7};
    // Without choice_values a label is found by value minus min: 7 - 5 = 2 gives HIGH, while 9 - 5
    // = 4 is past the three labels. With choice_values the label is the one beside the equal
    // value, so by_value reaches HIGH through its only entry.
    TarvoRuntimeUiItem by_index = menu_item("v", "S", 2, 5, 7);
    by_index.label = "Level";
    by_index.choice_labels = kThree;
    by_index.choice_count = 3;
    TarvoRuntimeUiItem by_value = by_index;
    by_value.choice_labels = kHigh;
    by_value.choice_values = kSeven;
    by_value.choice_count = 1;
    TarvoRuntimeUiItem number = by_index;
    number.kind = 1;
    number.choice_labels = nullptr;

    struct Case {
        const char* name;
        TarvoRuntimeUiItem a;
        int a_value;  // -1: no value
        TarvoRuntimeUiItem b;
        int b_value;
    };
    const Case cases[] = {
        {"7 of min 5 shows the third label", by_index, 7, by_value, 7},
        {"9 has no label and shows ?", by_index, 9, number, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Menu a({c.a}), b({c.b});
        // A negative value leaves the key out of the host, which is how a row without a value is
        // made.
        if (c.a_value >= 0) a.host.values["v"] = c.a_value;
        if (c.b_value >= 0) b.host.values["v"] = c.b_value;
        for (Menu* m : {&a, &b}) {
            tarvo_runtime_ui_open(m->ui);
            tarvo_runtime_ui_enter_section(m->ui, 0);
        }
        expect_same_picture(a, b, 320, 224);
    }
}

TEST(RuntimeUiArgb, TextsThatDrawLikeSimplerOnes) {
    struct Case {
        const char* name;
        const char *title_a, *title_b, *body_a, *body_b;
    };
    // The accented letter is two bytes in UTF-8, and both are skipped: ten bytes draw as the eight
    // of "Caf menu".
    const Case cases[] = {
        {"an empty line ends the toast", "", "", "word\n\nother", "word"},
        {"bytes above 127 take no space", "Caf\xC3\xA9 menu", "Caf menu", "", ""},
        {"lower case draws as upper case", "settings", "SETTINGS", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Menu a({menu_item("x", "S", 0)}), b({menu_item("x", "S", 0)});
        a.ui->config.title = c.title_a;
        b.ui->config.title = c.title_b;
        for (Menu* m : {&a, &b}) tarvo_runtime_ui_open(m->ui);
        tarvo_runtime_ui_set_toast(a.ui, nullptr, c.body_a);
        tarvo_runtime_ui_set_toast(b.ui, nullptr, c.body_b);
        expect_same_picture(a, b, 320, 224);
    }
}

TEST(RuntimeUiArgb, BackdropBlendAndPanelPlacement) {
    Menu m({menu_item("x", "S", 0)});
    tarvo_runtime_ui_open(m.ui);
    const int w = 160, h = 120;
    // The frame starts with alpha 0, so the alpha 255 expected below must come from the renderer
    // and not from the input.
    Frame f(static_cast<size_t>(w) * h, 0x00FFFFFFu);
    tarvo_runtime_ui_render_argb8888(m.ui, f.data(), w, h, w * 4);
    // Alpha 130 over white: (255 * 125) / 255, alpha byte 255.
    EXPECT_EQ(f[0], 0xFF7D7D7Du);
    // A 160-wide frame gets a panel of 148 from x 6, outlined in the accent.
    const size_t row = static_cast<size_t>(60) * w;
    // The panel covers x 6 to 6 + 148 - 1 = 153. Pixels 5 and 154 are the first ones outside it
    // and still show the dimmed backdrop.
    EXPECT_EQ(f[row + 5], 0xFF7D7D7Du);
    EXPECT_EQ(f[row + 6], 0xFF2D7CFFu);
    EXPECT_EQ(f[row + 153], 0xFF2D7CFFu);
    EXPECT_EQ(f[row + 154], 0xFF7D7D7Du);

    // Full dim: alpha truncate(130 / 0.5882353) = 220 leaves 255 * 35 / 255.
    tarvo_runtime_ui_set_backdrop(m.ui, 1.0f, 1.0f);
    // The first render left its own picture in f; without a new white fill the second would blend
    // over grey.
    std::fill(f.begin(), f.end(), 0xFFFFFFFFu);
    tarvo_runtime_ui_render_argb8888(m.ui, f.data(), w, h, w * 4);
    // The exact quotient is 221, but the rounded divisor puts it just below, so truncation gives
    // 220. That leaves 255 - 220 = 35, which is 0x23.
    EXPECT_EQ(f[0], 0xFF232323u);
}

TEST(RuntimeUiArgb, StaysInsideTheFrameAndItsRows) {
    Menu m(sample_items());
    fill_values(m.host);
    tarvo_runtime_ui_open(m.ui);
    tarvo_runtime_ui_enter_section(m.ui, 0);
    tarvo_runtime_ui_set_toast(m.ui, "A toast title wider than this tiny frame", "body");
    // Rows padded to 40 pixels: the padding must keep its bytes.
    const int w = 30, h = 20, stride = 40;
    // Each row has 10 pixels of padding after the 30 visible ones. The row length passed below is
    // 160 bytes, not 120.
    Frame f(static_cast<size_t>(stride) * h, 0x12345678u);
    tarvo_runtime_ui_render_argb8888(m.ui, f.data(), w, h, stride * 4);
    for (int y = 0; y < h; ++y)
        for (int x = w; x < stride; ++x)
            ASSERT_EQ(f[static_cast<size_t>(y) * stride + x], 0x12345678u);

    // Refused frames are not touched.
    Frame g(16, 0x11111111u);
    // Four pixels need 16 bytes, so a row length of 15 is too short. The other calls each have one
    // bad argument: no width, a negative height, no pixels, no menu.
    tarvo_runtime_ui_render_argb8888(m.ui, g.data(), 4, 4, 15);
    tarvo_runtime_ui_render_argb8888(m.ui, g.data(), 0, 4, 16);
    tarvo_runtime_ui_render_argb8888(m.ui, g.data(), 4, -1, 16);
    tarvo_runtime_ui_render_argb8888(m.ui, nullptr, 4, 4, 16);
    tarvo_runtime_ui_render_argb8888(nullptr, g.data(), 4, 4, 16);
    EXPECT_EQ(g, Frame(16, 0x11111111u));
}

TEST(RuntimeUiArgb, ClosedMenuDrawsOnlyTheToastAndStatusRunsOut) {
    Menu m({menu_item("x", "S", 0)});
    const Frame plain = pattern(320, 200);
    // A closed menu without a toast must leave every pixel as it was.
    EXPECT_EQ(m.render(320, 200), plain);
    tarvo_runtime_ui_set_toast(m.ui, "Hi", nullptr);
    const Frame toast = m.render(320, 200);
    EXPECT_NE(toast, plain);
    // Only the top of the picture changes.
    EXPECT_TRUE(std::equal(toast.begin() + 320 * 30, toast.end(), plain.begin() + 320 * 30));

    // Empty texts remove the toast, so the pictures below differ by the status alone.
    tarvo_runtime_ui_set_toast(m.ui, "", "");
    tarvo_runtime_ui_open(m.ui);
    const Frame without = m.render(320, 200);
    tarvo_runtime_ui_set_status(m.ui, "Hi");
    // Shortens the count from 180 so that it runs out here: the status shows in the renders that
    // start at 2 and 1, and the third one equals the picture without it.
    m.ui->status_frames = 2;
    EXPECT_NE(m.render(320, 200), without);
    EXPECT_NE(m.render(320, 200), without);
    EXPECT_EQ(m.ui->status_frames, 0);
    EXPECT_EQ(m.render(320, 200), without);
}

}  // namespace
