// The ImGui renderer of the in-game menu in a windowless ImGui context: the
// window and pane rectangles ImGui reports, the texts it logs, and clicks.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/runtime_ui_imgui.h"
#include "menu_host.h"

namespace {

// One ImGui context with a built font atlas and no platform or renderer:
// the menu reads only the display size and draws through ImGui. The texts
// drawn in the first window of a frame are logged to the clipboard, which
// ImGui hands over when that window ends.
struct Gui {
    ImGuiContext* ctx;
    std::string log;
    Gui(float w, float h) {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        unsigned char* pixels;
        int tw, th;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
        io.ClipboardUserData = &log;
        io.SetClipboardTextFn = [](void* user, const char* text) {
            *static_cast<std::string*>(user) += text;
        };
    }
    ~Gui() { ImGui::DestroyContext(ctx); }
    // One frame with the menu drawn; its rendered texts go to log.
    void frame(TarvoRuntimeUi* ui) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        log.clear();
        ImGui::LogToClipboard();
        tarvo_runtime_ui_render_imgui(ui);
        ImGui::LogFinish();
        ImGui::Render();
    }
    // A click at a point: hover, press, release.
    void click(TarvoRuntimeUi* ui, ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(ui);
        io.MouseDown[0] = true;
        frame(ui);
        io.MouseDown[0] = false;
        frame(ui);
    }
    ImGuiIO& io() { return ImGui::GetIO(); }
    bool logged(const char* text) const { return log.find(text) != std::string::npos; }
};

ImGuiWindow* window(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
}

// An active child of the menu window whose name holds id.
ImGuiWindow* pane(const char* id) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && w->ParentWindow &&
            std::strcmp(w->ParentWindow->Name, "##tarvo-runtime-ui") == 0 &&
            std::strstr(w->Name, id))
            return w;
    return nullptr;
}

struct Menu {
    MenuHost host;
    std::vector<TarvoRuntimeUiItem> items;
    TarvoRuntimeUi* ui = nullptr;
    explicit Menu(int flags = 0) {
        static const char* const kModes[] = {"Windowed", "Borderless", "Exclusive"};
        items = {menu_item("input.gyro_sensitivity", "Input", 1, 10, 300, 5),
                 menu_item("input.rumble", "Input", 0),
                 menu_item("display.fullscreen", "Display", 2, 0, 2),
                 menu_item("system.reset", "System", 3), menu_item("profile.name", "System", 4)};
        items[2].choice_labels = kModes;
        items[2].choice_count = 3;
        items[0].description = "How far the view turns.";
        TarvoRuntimeUiConfig c = host.config(items.data(), items.size());
        c.theme_name = "psx";
        c.flags = flags;
        ui = tarvo_runtime_ui_create(&c);
        host.values = {
            {"input.gyro_sensitivity", 125}, {"input.rumble", 1}, {"display.fullscreen", 7}};
        tarvo_runtime_ui_open(ui);
    }
    ~Menu() { tarvo_runtime_ui_destroy(ui); }
};

TEST(RuntimeUiImgui, NormalLayoutOnAWideDisplayHasTwoPanes) {
    Gui gui(1280, 720);
    Menu m;
    gui.frame(m.ui);
    ImGuiWindow* w = window("##tarvo-runtime-ui");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 780);
    EXPECT_EQ(w->Size.y, 672);
    EXPECT_EQ(w->Pos.x, 250);
    EXPECT_EQ(w->Pos.y, 24);
    ImGuiWindow* sections = pane("##sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->Size.x, 190);
    EXPECT_NE(pane("##items"), nullptr);
    EXPECT_EQ(pane("##content"), nullptr);
    EXPECT_TRUE(gui.logged("Select  Select    Back  Back    D-pad / Arrows  Navigate"));
    EXPECT_TRUE(gui.logged("Resume"));
    // The first section's rows show even on the section list.
    EXPECT_TRUE(gui.logged("1.25x"));
}

TEST(RuntimeUiImgui, NarrowDisplayHasOnePaneWithBack) {
    Gui gui(600, 400);
    Menu m;
    gui.frame(m.ui);
    ImGuiWindow* w = window("##tarvo-runtime-ui");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 552);
    EXPECT_EQ(w->Size.y, 352);
    EXPECT_EQ(pane("##sections"), nullptr);
    ImGuiWindow* content = pane("##content");
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(gui.logged("< Back"));
    EXPECT_TRUE(gui.logged("Display"));

    // A click on a section enters it; "< Back" sits first in the pane.
    gui.click(m.ui, ImVec2(content->Pos.x + 60, content->Pos.y + 24 + 44 + 8 + 20));
    EXPECT_EQ(m.ui->in_section, 1);
    EXPECT_EQ(m.ui->section, 1u);
    gui.frame(m.ui);
    EXPECT_TRUE(gui.logged("< Back"));
    EXPECT_TRUE(gui.logged("Unavailable"));  // fullscreen 7 matches no choice
    gui.click(m.ui, ImVec2(content->Pos.x + 24 + 10, content->Pos.y + 24 + 5));
    EXPECT_EQ(m.ui->in_section, 0);
}

TEST(RuntimeUiImgui, RowValueTexts) {
    Gui gui(1280, 720);
    Menu m;
    struct Case {
        size_t section;
        std::vector<const char*> texts;
    } cases[] = {
        {0, {"1.25x", "On", "How far the view turns."}},
        {1, {"Unavailable"}},
        {2, {"OPEN", "(not set)"}},
    };
    for (const Case& c : cases) {
        m.ui->section = c.section;
        gui.frame(m.ui);
        for (const char* text : c.texts) EXPECT_TRUE(gui.logged(text)) << text;
    }
    m.host.texts["profile.name"] = "Ann";
    gui.frame(m.ui);
    EXPECT_TRUE(gui.logged("Ann"));
}

TEST(RuntimeUiImgui, ClicksOnRowsAndButtons) {
    Gui gui(1280, 720);
    Menu m;
    gui.frame(m.ui);
    ImGuiWindow* items = pane("##items");
    ASSERT_NE(items, nullptr);
    // Rows under the heading: the gyro row (with a description) then rumble.
    const float first_row = items->Pos.y + 24 + ImGui::GetFontSize() + 8 + 1 + 8;
    const float rumble_y = first_row + 44 + 8 + 8 + 20;
    gui.click(m.ui, ImVec2(items->Pos.x + 100, rumble_y));
    EXPECT_EQ(m.host.values["input.rumble"], 0);
    EXPECT_EQ(m.ui->item, 1u);
    EXPECT_EQ(m.ui->in_section, 1);
    // The "+" of the gyro row steps the number; a click on the row does not.
    gui.click(m.ui, ImVec2(items->Pos.x + 100, first_row + 20));
    EXPECT_EQ(m.host.values["input.gyro_sensitivity"], 125);
    const float plus_x = items->Pos.x + items->Size.x - 24 - 8 - 19;
    gui.click(m.ui, ImVec2(plus_x, first_row + 26));
    EXPECT_EQ(m.host.values["input.gyro_sensitivity"], 130);
    gui.frame(m.ui);
    EXPECT_TRUE(gui.logged("1.30x"));
    EXPECT_TRUE(gui.logged("Saved"));

    // Resume, right-aligned under the panes after a separator, closes the menu.
    ImGuiWindow* w = window("##tarvo-runtime-ui");
    const float row_y = items->Pos.y + items->Size.y + 8 + 1 + 8;
    gui.click(m.ui, ImVec2(w->Pos.x + w->Size.x - 24 - 20, row_y + 9));
    EXPECT_FALSE(m.ui->open);
    EXPECT_EQ(m.host.open_events.back(), 0);
}

TEST(RuntimeUiImgui, TextEditingCommitsOnEnterAndEndsOnEscape) {
    Gui gui(1280, 720);
    ImGuiIO& io = gui.io();
    io.KeyMap[ImGuiKey_Enter] = 1;
    io.KeyMap[ImGuiKey_Escape] = 2;
    Menu m;
    tarvo_runtime_ui_enter_section(m.ui, 2);
    m.ui->item = 1;
    tarvo_runtime_ui_adjust_current(m.ui, 1, 1, 0);  // accept on the text row
    ASSERT_EQ(m.ui->text_entry, 1);
    gui.frame(m.ui);  // the field takes the keyboard focus
    gui.frame(m.ui);
    for (char c : std::string("Zed")) io.AddInputCharacter(c);
    gui.frame(m.ui);
    EXPECT_STREQ(m.ui->text, "Zed");
    auto press = [&](int key) {
        io.KeysDown[key] = true;
        gui.frame(m.ui);
        io.KeysDown[key] = false;
        gui.frame(m.ui);
    };
    press(1);
    EXPECT_EQ(m.ui->text_entry, 0);
    EXPECT_EQ(m.host.texts["profile.name"], "Zed");
    EXPECT_STREQ(m.ui->status, "Saved");

    tarvo_runtime_ui_adjust_current(m.ui, 1, 1, 0);
    gui.frame(m.ui);
    gui.frame(m.ui);
    io.AddInputCharacter('Q');
    gui.frame(m.ui);
    press(2);
    EXPECT_EQ(m.ui->text_entry, 0);
    EXPECT_EQ(m.host.texts["profile.name"], "Zed");
}

TEST(RuntimeUiImgui, LargeLayoutSizes) {
    Gui gui(1920, 1080);
    Menu m(TARVO_RUNTIME_UI_FLAG_LARGE);
    gui.frame(m.ui);
    ImGuiWindow* w = window("##tarvo-runtime-ui");
    ASSERT_NE(w, nullptr);
    // Margin max(20, 0.025 * 1080) = 27 on each side.
    EXPECT_EQ(w->Size.x, 1866);
    EXPECT_EQ(w->Size.y, 1026);
    ImGuiWindow* sections = pane("##sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->Size.x, 373);  // 0.2 x 1866, floored by ImGui
    // Font 0.036 * 1080 = 38.88 px tall.
    EXPECT_NEAR(w->FontWindowScale * ImGui::GetFont()->FontSize, 38.88f, 0.01f);
    EXPECT_TRUE(gui.logged("Tap a section or setting"));

    // Under 900 wide the large layout has one pane.
    Gui narrow(880, 600);
    narrow.frame(m.ui);
    EXPECT_EQ(pane("##sections"), nullptr);
    EXPECT_NE(pane("##content"), nullptr);
}

TEST(RuntimeUiImgui, ToastAloneWhenClosed) {
    Gui gui(1280, 720);
    Menu m;
    tarvo_runtime_ui_close(m.ui);
    gui.frame(m.ui);
    EXPECT_EQ(window("##tarvo-runtime-ui-toast"), nullptr);
    tarvo_runtime_ui_set_toast(m.ui, "Saved state", "Slot 2");
    gui.frame(m.ui);
    gui.frame(m.ui);  // auto-sized windows take their size on the second frame
    EXPECT_EQ(window("##tarvo-runtime-ui"), nullptr);
    ImGuiWindow* toast = window("##tarvo-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->Pos.y, 24);
    EXPECT_NEAR(toast->Pos.x + toast->Size.x / 2, 640, 0.5);
    EXPECT_TRUE(gui.logged("Saved state"));
    EXPECT_TRUE(gui.logged("Slot 2"));
}

TEST(RuntimeUiImgui, StatusCountsDownAndNothingWithoutAContext) {
    Gui gui(1280, 720);
    Menu m;
    tarvo_runtime_ui_set_status(m.ui, "Slot 1 saved");
    m.ui->status_frames = 2;
    gui.frame(m.ui);
    EXPECT_TRUE(gui.logged("Slot 1 saved"));
    gui.frame(m.ui);
    gui.frame(m.ui);
    EXPECT_FALSE(gui.logged("Slot 1 saved"));
    EXPECT_EQ(m.ui->status_frames, 0);

    ImGuiContext* saved = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    tarvo_runtime_ui_render_imgui(m.ui);  // returns at once
    ImGui::SetCurrentContext(saved);
    tarvo_runtime_ui_render_imgui(nullptr);
}

}  // namespace
