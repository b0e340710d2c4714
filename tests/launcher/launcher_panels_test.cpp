// The panel registry and the dashboard layout on a windowless ImGui context.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "imgui_frame.h"
#include "launcher/ui/launcher_panels.h"

namespace {

// Checks the registry's lookups, then drives draw_dashboard_layout with stub panels so that its
// decisions can be observed. Each stub goes through card, which logs a name in g_drawn and takes
// up a known height; the game and save stubs also copy the global fill flags. layout runs the
// frames and returns a snapshot of the drawing order and child windows, which the tests compare
// for different widths, player counts and absent panels. The last test goes through draw_dashboard
// with the registry's own panels instead.
TEST(LauncherPanels, RegistryRows) {
    const LauncherPanel* all = launcher_panels_all();
    const char* ids[] = {"game",   "controller", "identity", "save",
                         "tpak",   "video",      "audio",    "input",
                         "system", "solar",      "hotkeys",  "controller_config"};
    int n = 0;
    // The table ends at a row with a null id, so n is the row count afterwards.
    for (; all[n].id; ++n) EXPECT_STREQ(all[n].id, ids[n]);
    EXPECT_EQ(n, 12);
    // Comparing addresses shows that the lookup returns the table's own row.
    EXPECT_EQ(launcher_panel_find("save"), &all[3]);
    EXPECT_EQ(launcher_panel_find("save")->column, 2);
    EXPECT_EQ(launcher_panel_find("controller_config")->page, 2);
    EXPECT_EQ(launcher_panel_find("nothing"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1);
    // Network play offers no identity panel yet.
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("identity"), nullptr), 0);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

TEST(LauncherPanels, FindComposedNeedsTheListAndTheRow) {
    const char* const list[] = {"game", "controller", "identity", "ghost", nullptr};
    EXPECT_EQ(find_composed(list, "game", nullptr), launcher_panel_find("game"));
    EXPECT_EQ(find_composed(list, "video", nullptr), nullptr);     // row, not listed
    EXPECT_EQ(find_composed(list, "ghost", nullptr), nullptr);     // listed, no row
    EXPECT_EQ(find_composed(list, "identity", nullptr), nullptr);  // listed, unavailable
}

// Panels of the layout test: each records its name, the fill flags it saw
// and a fixed height.
std::vector<std::string> g_drawn;
// Copies taken while a panel draws, since the flags may have changed again by the time a test
// looks. layout clears both before each frame.
bool g_game_fill_seen, g_save_fill_seen;

// Dummy reserves space without drawing, so column heights follow from the numbers given here.
void card(const char* name, float h) {
    g_drawn.push_back(name);
    ImGui::Dummy(ImVec2(100, h));
}

const LauncherPanel kGame = {"game", 0, 0, nullptr, [](LauncherModel*, const LauncherTheme*) {
                                 g_game_fill_seen = g_game_fill_h;
                                 card("game", 200);
                             }};
const LauncherPanel kController = {
    "controller", 0, 1, nullptr,
    [](LauncherModel*, const LauncherTheme*) { card("controller", 500); }};
const LauncherPanel kSave = {"save", 0, 2, nullptr, [](LauncherModel*, const LauncherTheme*) {
                                 g_save_fill_seen = g_save_fill_h;
                                 card("save", 120);
                             }};
const LauncherPanel kTpak = {"tpak", 0, 1, nullptr,
                             [](LauncherModel*, const LauncherTheme*) { card("tpak", 40); }};

// Finds an active child window by its label. ImGui names children like host/dash_l_0123ABCD, so
// the text after the last slash must be the id followed by an underscore; the underscore keeps an
// id from matching a longer label that merely begins with it.
ImGuiWindow* child(const char* id) {
    for (ImGuiWindow* w : GImGui->Windows) {
        const char* slash = std::strrchr(w->Name, '/');
        if (w->Active && slash && std::strncmp(slash + 1, id, std::strlen(id)) == 0 &&
            slash[1 + std::strlen(id)] == '_')
            return w;
    }
    return nullptr;
}

// Plain copies, because the ImGui windows are destroyed with the context when layout returns.
struct Layout {
    std::vector<std::string> drawn;
    bool dash_l, dash_r, dash_ctrl;
    float dash_l_h, dash_ctrl_h;
};

// Each call makes its own ImGui context, so no window sizes carry over from an earlier layout.
Layout layout(const LauncherDashboardPanels& p, int players, int width, float display_h = 800) {
    ImGuiFrame f(1280, display_h);
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    Layout out{};
    for (int frame = 0; frame < 2; ++frame) {  // heights settle in the second frame
        g_drawn.clear();
        g_game_fill_seen = g_save_fill_seen = false;
        f.begin();
        draw_dashboard_layout(nullptr, p, players, theme, width);
        // Overwritten in each frame, so the second frame's values are the ones returned.
        out.drawn = g_drawn;
        out.dash_l = child("dash_l") != nullptr;
        out.dash_r = child("dash_r") != nullptr;
        out.dash_ctrl = child("dash_ctrl") != nullptr;
        out.dash_l_h = out.dash_l ? child("dash_l")->Size.y : 0;
        out.dash_ctrl_h = out.dash_ctrl ? child("dash_ctrl")->Size.y : 0;
        f.end();
    }
    EXPECT_FALSE(g_save_fill_h);  // only while the save panel draws
    return out;
}

using Names = std::vector<std::string>;

TEST(LauncherPanels, NarrowDashboardIsOneColumn) {
    // 819 is the last width with one column; the next test gets two at 820. The tpak panel is
    // drawn before save although it comes later in the initializer.
    const Layout l = layout({&kGame, &kController, &kSave, &kTpak, nullptr}, 2, 819);
    EXPECT_EQ(l.drawn, (Names{"game", "controller", "tpak", "save"}));
    EXPECT_FALSE(l.dash_l || l.dash_r);
    EXPECT_FALSE(g_game_fill_seen);
}

TEST(LauncherPanels, WideDashboardWithSave) {
    const Layout l = layout({&kGame, &kController, &kSave, &kTpak, nullptr}, 2, 820);
    EXPECT_EQ(l.drawn, (Names{"game", "controller", "tpak", "save"}));
    EXPECT_TRUE(l.dash_l && l.dash_r);
    EXPECT_FALSE(l.dash_ctrl);
    EXPECT_FALSE(g_game_fill_seen);
    EXPECT_FALSE(g_save_fill_seen);
    EXPECT_FLOAT_EQ(l.dash_l_h, 200);  // the game card's height, measured a frame before
}

TEST(LauncherPanels, ThreePlayersScrollTheControllerCards) {
    // A third player is what brings in the dash_ctrl child; with two players and the same save
    // panel it is absent.
    Layout l = layout({&kGame, &kController, &kSave, nullptr, nullptr}, 3, 1000);
    EXPECT_EQ(l.drawn, (Names{"game", "controller", "save"}));
    EXPECT_TRUE(l.dash_ctrl);
    EXPECT_TRUE(g_save_fill_seen);
    EXPECT_GT(l.dash_ctrl_h, 100);
    // The limit of 500 is also the height of the controller stub, so the child is shorter than its
    // content and has to scroll.
    EXPECT_LT(l.dash_ctrl_h, 800 - 300);
    // Same panels on a display only 300 high, to reach the lower limit.
    l = layout({&kGame, &kController, &kSave, nullptr, nullptr}, 4, 1000, 300);
    EXPECT_FLOAT_EQ(l.dash_ctrl_h, 100);  // never below 100
}

TEST(LauncherPanels, WideDashboardWithoutSaveFillsTheGameColumn) {
    // With no save panel the left child takes most of the 800 high display instead of the game
    // card's 200.
    Layout l = layout({&kGame, &kController, nullptr, &kTpak, nullptr}, 2, 1200);
    EXPECT_EQ(l.drawn, (Names{"game", "controller", "tpak"}));
    EXPECT_TRUE(g_game_fill_seen);
    EXPECT_GT(l.dash_l_h, 700);
    // Without a game panel the left child is not opened at all, and the controller still goes to
    // the right.
    l = layout({nullptr, &kController, nullptr, nullptr, nullptr}, 2, 1200);
    EXPECT_EQ(l.drawn, (Names{"controller"}));
    EXPECT_FALSE(l.dash_l);
    EXPECT_TRUE(l.dash_r);
}

TEST(LauncherPanels, DashboardOfAProfile) {
    // "save" is listed but not available: the layout without a save panel.
    const char* const psx[] = {"game", "controller", "save", nullptr};
    ImGuiFrame f;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    f.begin();
    draw_dashboard(nullptr, psx, 2, theme, 1000);
    // Read straight from the global, as the registry's panels do not record what they saw.
    EXPECT_TRUE(g_game_fill_h);
    EXPECT_TRUE(child("dash_l") && child("dash_r"));
    f.end();
    // A second frame in the same context: dash_l from the first is still in ImGui's list but no
    // longer active, so child skips it.
    f.begin();
    draw_dashboard(nullptr, nullptr, 2, theme, 1000);  // no list: nothing
    EXPECT_FALSE(child("dash_l"));
    f.end();
}

}  // namespace
