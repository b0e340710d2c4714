// The controller surfaces of the launcher: pad code texts, card and hotkey
// layout, duplicate keys, the source lists with virtual pads, and the
// configuration view driven by mouse clicks in a windowless ImGui context.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_test_util.h"
#include "fakes/mod_provider_fake.h"
#include "launcher/drawn_text.h"
#include "launcher/imgui_frame.h"
#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_sources.h"
#include "launcher/launcher_psx_binds.h"
#include "launcher/ui/controller_views.h"
#include "launcher/ui/launcher_capture_routing.h"
#include "launcher/ui/launcher_panels.h"
#include "virtual_pads.h"

namespace {

std::string pad_label(int code) {
    char out[96];
    settings_pad_label(code, out, sizeof out);
    return out;
}

TEST(PadCodeLabels, CodesReadAsButtonsAxesAndChords) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {1004, "x"},          // chord of button 2 alone
        {1000, "(unbound)"},  // a chord without buttons
        {101, "leftx+"},      // axis 0, odd: positive
        {100, "leftx-"},
        {0, "(unbound)"},
        {-5, "(unbound)"},
        {50, "button"},  // button 49: SDL has no name
        {5, "select"},   // "back"
        {8, "l3"},
        {10, "l1"},
        {11, "r1"},
        {1, "a"},
        {999, "axis+"},                                  // axis 449: SDL has no name
        {1000 + (1 << 4) + (1 << 6), "select + start"},  // rising bit order
    };
    for (const auto& c : cases) EXPECT_EQ(pad_label(c.code), c.text) << c.code;
    char small[6];
    settings_pad_label(1000 + (1 << 9) + (1 << 10), small, sizeof small);
    EXPECT_STREQ(small, "l1 + ");
}

TEST(ControllerLayout, CardsPerRowAndHotkeyColumns) {
    EXPECT_EQ(player_card_columns(620, 16, 4), 2);  // (620 + 16) / 316
    EXPECT_EQ(player_card_columns(620, 16, 1), 1);  // never more than the players
    EXPECT_EQ(player_card_columns(299, 16, 4), 1);  // at least one
    EXPECT_EQ(player_card_columns(3000, 16, 3), 3);
    EXPECT_EQ(player_card_columns(3000, 16, 20), 8);
    const struct {
        float width;
        int columns;
    } hk[] = {{0, 1}, {559, 1}, {560, 2}, {839, 2}, {840, 3}, {4000, 3}};
    for (const auto& c : hk) EXPECT_EQ(hotkeys_columns(c.width), c.columns) << c.width;
}

TEST(ControllerLayout, HotkeyRowsOfTheProfileAndOffers) {
    LauncherModel m{};
    int rows[18];
    m.profile = &kSystemProfilePsx;
    const int n = hotkeys_offered(&m, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + n), (std::vector<int>{0, 4, 7, 8, 9, 14, 15, 17}));
    m.profile = nullptr;
    EXPECT_EQ(hotkeys_offered(&m, rows), 11);
    m.host.solar_offered = 1;
    m.host.open_launcher_hotkey_offered = 1;
    EXPECT_EQ(hotkeys_offered(&m, rows), 15);
    EXPECT_EQ(rows[14], 16);
}

TEST(KeyboardDuplicates, RepeatedKeysAreMarkedAndNamed) {
    auto m = std::make_unique<LauncherModel>();
    m->profile = &kSystemProfilePsx;
    for (int i = 0; i < 24; ++i) std::strcpy(m->key_label[0][i], "(unbound)");
    std::strcpy(m->key_label[0][6], "X");  // Cross primary
    std::strcpy(m->alt_label[0][5], "X");  // Circle alternate
    std::strcpy(m->key_label[0][0], "Z");  // Up: both slots
    std::strcpy(m->alt_label[0][0], "Z");
    std::strcpy(m->key_label[0][1], "Q");  // unique
    std::strcpy(m->key_label[1][2], "X");  // another player's table
    const struct {
        int input, slot;
        bool marked;
        const char* also;
    } cases[] = {
        {6, 0, true, "Circle"}, {5, 1, true, "Cross"}, {0, 0, true, "Up"}, {0, 1, true, "Up"},
        {1, 0, false, ""},      {2, 0, false, ""},     {3, 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input * 2 + c.slot);
        EXPECT_EQ(keyboard_label_duplicated(m.get(), 0, c.input, c.slot), c.marked);
        EXPECT_EQ(keyboard_also_bound(m.get(), 0, c.input, c.slot), c.also);
    }
    for (int i = 0; i < 24; ++i) std::strcpy(m->key_label[2][i], "W");
    const std::string list = keyboard_also_bound(m.get(), 2, 0, 0);
    EXPECT_EQ(list.size(), 160u);
    EXPECT_EQ(list.rfind("Down, Left, Right, Triangle", 0), 0u);
}

constexpr const char* kGuidA = "0300000000aa0000000000000000aaaa";
constexpr const char* kGuidB = "0300000000bb0000000000000000bbbb";

LauncherGamepadInfo info(int32_t id, const char* name, const char* guid) {
    LauncherGamepadInfo i{};
    i.instance_id = id;
    std::strcpy(i.name, name);
    std::strcpy(i.guid, guid);
    return i;
}

// A PlayStation model with its stores in a temporary folder, drawn in a
// windowless ImGui frame where the test moves and clicks the mouse.
class ControllerView : public VirtualPadTest {
protected:
    void SetUp() override {
        model = std::make_unique<LauncherModel>();
        m = model.get();
        m->profile = &kSystemProfilePsx;
        m->player_count = 2;
        for (int p = 0; p < 8; p++) m->pad_instance[p] = -1;
        launcher_theme_by_name(&theme, "psx");
        g_pad_count = 0;
    }
    void TearDown() override {
        g_pad_count = 0;
        VirtualPadTest::TearDown();
    }
    // The store keeps the paths it is given for the whole run.
    void load() { launcher_binds_load(m, config.c_str(), keybinds.c_str()); }
    // A pad remembered in input.ini under its name; player 1 back on the keyboard.
    void remember(const char* guid, const char* name) {
        launcher_model_set_source(m, 0, 2, -1, name, guid);
        launcher_binds_save_psx_gamepad(m, 1);
        launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    }
    void connect(const LauncherGamepadInfo* pads, int n) {
        for (int i = 0; i < n; ++i) g_pads[i] = pads[i];
        g_pad_count = n;
    }
    void frame(ImVec2 at, bool left = false, bool right = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = left;
        io.MouseDown[1] = right;
        imgui.begin();
        draw();
        imgui.end();
    }
    void click(ImVec2 at, bool right = false) {
        frame(at);
        frame(at, !right, right);
        frame(at);
    }
    // One point on every item the mouse can hover, found by sweeping
    // (disabled items only when asked).
    std::vector<ImVec2> items(bool disabled = false) {
        std::map<ImGuiID, ImVec2> seen;
        for (float y = 2; y < 900; y += 6)
            for (float x = 2; x < 1280; x += 16) {
                frame(ImVec2(x, y));
                const ImGuiContext& g = *ImGui::GetCurrentContext();
                if (g.HoveredId && g.HoveredIdDisabled == disabled && !seen.count(g.HoveredId))
                    seen[g.HoveredId] = ImVec2(x + 4, y + 2);
            }
        std::vector<ImVec2> out;
        for (const auto& [id, at] : seen) out.push_back(at);
        return out;
    }
    struct Capture {
        ImVec2 at;
        int row, slot;
        bool pad;
    };
    // The binding buttons: every item is clicked from the bottom up and the
    // model put back after each click, up to the first item above the
    // tables (the source section, whose Rename button opens a modal).
    std::vector<Capture> binding_buttons() {
        std::vector<ImVec2> all = items();
        std::sort(all.begin(), all.end(), [](ImVec2 a, ImVec2 b) { return a.y > b.y; });
        std::vector<Capture> out;
        auto saved = std::make_unique<LauncherModel>(*m);
        for (const ImVec2& at : all) {
            click(at);
            const bool binding = m->capturing && !m->capture_assist && !m->capture_map_all;
            if (binding) out.push_back({at, m->capture_row, m->capture_slot, m->capture_pad != 0});
            *m = *saved;
            if (!binding && !out.empty()) break;
        }
        frame(ImVec2(-1, -1));
        return out;
    }
    const Capture* find(const std::vector<Capture>& all, int row, int slot) {
        for (const Capture& c : all)
            if (c.row == row && c.slot == slot) return &c;
        return nullptr;
    }

    ImGuiFrame imgui{1280, 900};
    std::function<void()> draw = [this] { draw_controller_config_view(m, theme); };
    LauncherTheme theme{};
    disc_test::TempDir dir;
    std::string config = dir.file("config.ini"), keybinds = dir.file("keybinds.ini");
    std::unique_ptr<LauncherModel> model;
    LauncherModel* m = nullptr;
};

// Remembered, own and connected pads make one list without empty or
// repeated GUIDs; a pad held by another visible player is marked taken.
TEST_F(ControllerView, SourceListsRememberedOwnAndConnectedPads) {
    load();
    remember(kGuidB, "Pad B");
    const LauncherGamepadInfo pads[] = {info(4, "Pad A", kGuidA), info(5, "Twin", kGuidA),
                                        info(6, "No guid", ""), info(7, "Gamepad", "c0ffee")};
    PadCandidate list[kMaxPadCandidates];
    const int n = collect_pad_candidates(m, 1, pads, 4, list);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(list[0].guid, kGuidB);
    EXPECT_STREQ(list[0].name, "Pad B");
    EXPECT_FALSE(list[0].connected);
    EXPECT_EQ(list[0].instance_id, -1);
    EXPECT_STREQ(list[1].name, "Pad A");
    EXPECT_TRUE(list[1].connected);
    EXPECT_EQ(list[1].instance_id, 4);
    EXPECT_STREQ(list[2].name, "Controller");

    launcher_model_set_source(m, 0, 2, 4, "Pad A", kGuidA);
    EXPECT_TRUE(pad_taken_by_other(m, 1, kGuidA));
    EXPECT_FALSE(pad_taken_by_other(m, 0, kGuidA));
    // Player 3 is hidden without the multitap: its pad stays choosable.
    launcher_model_set_source(m, 2, 2, -1, "Pad B", kGuidB);
    EXPECT_FALSE(pad_taken_by_other(m, 1, kGuidB));
    m->player_count = 4;
    m->settings.multitap = 1;
    EXPECT_TRUE(pad_taken_by_other(m, 1, kGuidB));
}

// In the open combo of player 2, the pad player 1 holds cannot be chosen;
// the remembered pad that is not plugged in can.
TEST_F(ControllerView, SecondPlayerCannotTakeTheSamePad) {
    load();
    remember(kGuidB, "Pad B");
    const LauncherGamepadInfo pads[] = {info(4, "Pad A", kGuidA)};
    connect(pads, 1);
    launcher_model_set_source(m, 0, 2, 4, "Pad A", kGuidA);
    launcher_model_set_source(m, 1, 1, 0, nullptr, nullptr);
    draw = [this] {
        ImGui::BeginChild("list", ImVec2(400, 400));
        draw_source_selectables(m, 1);
        ImGui::EndChild();
    };
    // None, Keyboard, "Pad B (disconnected)"; then "Pad A", disabled.
    std::vector<ImVec2> rows = items();
    const std::vector<ImVec2> taken = items(true);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(taken.size(), 1u);
    std::sort(rows.begin(), rows.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
    EXPECT_GT(taken[0].y, rows[2].y);
    click(taken[0]);
    EXPECT_EQ(m->settings.source[1], 1);
    click(rows[2]);
    EXPECT_EQ(m->settings.source[1], 2);
    EXPECT_STREQ(m->settings.pad_guid[1], kGuidB);
    EXPECT_EQ(m->pad_instance[1], -1);
    EXPECT_STREQ(m->pad_name[1], "Pad B");
}

// A gamepad source without a GUID shows the keyboard table; with one, the
// gamepad table. Both offer all 24 inputs, the keyboard one in two slots.
TEST_F(ControllerView, TableFollowsTheSourceGuid) {
    load();
    m->settings.source[0] = 2;
    std::vector<Capture> buttons = binding_buttons();
    EXPECT_EQ(buttons.size(), 48u);
    for (const Capture& c : buttons) EXPECT_FALSE(c.pad);
    std::strcpy(m->settings.pad_guid[0], kGuidA);
    std::strcpy(m->pad_name[0], "Pad A");
    buttons = binding_buttons();
    EXPECT_EQ(buttons.size(), 24u);
    for (const Capture& c : buttons) EXPECT_TRUE(c.pad);
}

// A pad binding clicked while the pad is held waits until the pad rests.
TEST_F(ControllerView, HeldPadWaitsForRelease) {
    load();
    VirtualPad& pad = plug(0x1234, 0x0101);
    poll();
    ASSERT_EQ(count, 1);
    m->settings.source[0] = 2;
    std::strcpy(m->settings.pad_guid[0], list[0].guid);
    std::strcpy(m->pad_name[0], "Pad");
    m->pad_instance[0] = list[0].instance_id;
    const std::vector<Capture> buttons = binding_buttons();
    const Capture* cross = find(buttons, 6, 0);
    ASSERT_NE(cross, nullptr);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    click(cross->at);
    EXPECT_TRUE(m->capturing && m->capture_pad);
    EXPECT_EQ(m->capture_row, 6);
    EXPECT_TRUE(m->capture_wait_release);
    launcher_capture_pad_check(m, list, count);
    EXPECT_TRUE(m->capture_wait_release) << "still held";
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    launcher_capture_pad_check(m, list, count);
    EXPECT_TRUE(m->capturing && m->capture_pad) << "the capture goes on once the pad rests";
    EXPECT_FALSE(m->capture_wait_release);
    launcher_model_cancel_capture(m);
    click(cross->at);
    EXPECT_TRUE(m->capturing && m->capture_pad);
    EXPECT_FALSE(m->capture_wait_release);
}

// Right-click clears a real key; on "(unbound)", on the "-" placeholder and
// during a capture it does nothing.
TEST_F(ControllerView, RightClickClearsOnlyRealKeysOutsideCaptures) {
    load();
    m->settings.source[0] = 1;
    const std::vector<Capture> buttons = binding_buttons();
    launcher_binds_set_button_slot(m, 1, 5, 1, SDL_SCANCODE_K);  // Circle alternate
    launcher_binds_set_button_slot(m, 1, 7, 0, 0);               // Square primary unbound
    const Capture* cross = find(buttons, 6, 0);
    const Capture* circle_alt = find(buttons, 5, 1);
    const Capture* square = find(buttons, 7, 0);
    const Capture* square_alt = find(buttons, 7, 1);
    ASSERT_TRUE(cross && circle_alt && square && square_alt);
    const int32_t cross_key = tui_psx_binds_get_slot(keybinds.c_str(), 0, 6, 0);
    ASSERT_NE(cross_key, 0);

    m->capturing = 1;  // a capture of another input is open
    m->capture_row = 0;
    click(cross->at, true);
    EXPECT_EQ(tui_psx_binds_get_slot(keybinds.c_str(), 0, 6, 0), cross_key);
    launcher_model_cancel_capture(m);

    click(square->at, true);
    click(square_alt->at, true);
    EXPECT_EQ(tui_psx_binds_get_slot(keybinds.c_str(), 0, 7, 0), 0);
    EXPECT_STREQ(m->key_label[0][7], "(unbound)");

    click(cross->at, true);
    click(circle_alt->at, true);
    EXPECT_EQ(tui_psx_binds_get_slot(keybinds.c_str(), 0, 6, 0), 0);
    EXPECT_EQ(tui_psx_binds_get_slot(keybinds.c_str(), 0, 5, 1), 0);
    EXPECT_FALSE(m->capturing);
}

// The shortcut section's controller column needs player 1's pad connected.
TEST_F(ControllerView, ShortcutControllerColumnNeedsPlayerOnesPad) {
    LauncherModel& mm = *m;
    mm.settings.source[0] = 2;
    std::strcpy(mm.settings.pad_guid[0], kGuidA);
    EXPECT_FALSE(assist_pad_column_available(m));
    const LauncherGamepadInfo other[] = {info(3, "Other", kGuidB)};
    connect(other, 1);
    EXPECT_FALSE(assist_pad_column_available(m));
    mm.pad_instance[0] = 3;
    EXPECT_TRUE(assist_pad_column_available(m)) << "the instance id is enough";
    mm.pad_instance[0] = -1;
    const LauncherGamepadInfo own[] = {info(9, "Pad A", kGuidA)};
    connect(own, 1);
    EXPECT_TRUE(assist_pad_column_available(m)) << "so is the GUID";
    mm.settings.source[0] = 1;
    EXPECT_FALSE(assist_pad_column_available(m));
    mm.profile = &kSystemProfileSnes;
    EXPECT_TRUE(assist_pad_column_available(m));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Clicked in the view and answered through the launcher's event routing, a
// key reaches keybinds.ini and a pad button input.ini.
TEST_F(ControllerView, ClickedBindingsReachTheFiles) {
    load();
    m->settings.source[0] = 1;
    std::vector<Capture> buttons = binding_buttons();
    const Capture* cross = find(buttons, 6, 0);
    ASSERT_NE(cross, nullptr);
    click(cross->at);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_k;
    e.key.keysym.scancode = SDL_SCANCODE_K;
    launcher_route_event(m, &e, nullptr, 0);
    EXPECT_FALSE(m->capturing);
    EXPECT_STREQ(m->key_label[0][6], "K");
    const std::string kb = read_file(keybinds);
    const size_t p1 = kb.find("[player1]");
    ASSERT_NE(p1, std::string::npos);
    EXPECT_EQ(kb.find("cross     = K\n", p1), kb.find("cross", p1)) << kb;

    VirtualPad& pad = plug(0x1234, 0x0202);
    poll();
    ASSERT_EQ(count, 1);
    launcher_model_set_source(m, 0, 2, list[0].instance_id, "Virtual pad", list[0].guid);
    launcher_binds_refresh(m);
    buttons = binding_buttons();
    cross = find(buttons, 6, 0);
    ASSERT_NE(cross, nullptr);
    click(cross->at);
    ASSERT_TRUE(m->capturing && m->capture_pad);
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    SDL_Event b{};
    b.type = SDL_CONTROLLERBUTTONDOWN;
    b.cbutton.which = list[0].instance_id;
    b.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
    launcher_route_event(m, &b, list, count);
    EXPECT_FALSE(m->capturing);
    EXPECT_STREQ(m->pad_label[0][6], "y");
    char input_path[512];
    launcher_binds_input_path(input_path, sizeof input_path);
    const std::string in = read_file(input_path);
    const size_t section = in.find(std::string("[mapping.") + list[0].guid + "]");
    ASSERT_NE(section, std::string::npos) << in;
    EXPECT_EQ(in.find("cross     = y\n", section), in.find("cross", section)) << in;
}

// The hotkeys panel: the PlayStation's eight rows, each button starting its
// row's capture, in one column below 560 units and three from 840.
TEST_F(ControllerView, HotkeysPanelRowsAndColumns) {
    load();
    float width = 559;
    draw = [&] {
        ImGui::BeginChild("panel", ImVec2(width, 800));
        panel_hotkeys_draw(m, &theme);
        ImGui::EndChild();
    };
    for (const auto& [w, columns] : {std::pair{559.0f, 1}, std::pair{840.0f, 3}}) {
        width = w + 2 * ImGui::GetStyle().WindowPadding.x;
        std::vector<int> rows;
        std::vector<float> xs;
        for (const ImVec2& at : items()) {
            click(at);
            if (m->capture_hotkey) {
                rows.push_back(m->capture_hotkey_row);
                if (std::find(xs.begin(), xs.end(), at.x) == xs.end()) xs.push_back(at.x);
            }
            launcher_model_cancel_hk_capture(m);
        }
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<int>{0, 4, 7, 8, 9, 14, 15, 17})) << w;
        EXPECT_EQ(int(xs.size()), columns) << w;
    }
}

// Player cards: the keyboard player's "Analog" cannot be chosen, a pad
// player's can; Configure opens the configuration view of its player.
TEST_F(ControllerView, PlayerCardsModesAndConfigure) {
    load();
    m->host.player_sources_offered = 1;
    m->host.pad_modes_offered = 1;
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    launcher_model_set_source(m, 1, 2, -1, "Pad A", kGuidA);
    m->settings.pad_mode[1] = 2;
    draw = [this] { panel_controller_draw(m, &theme); };
    std::vector<ImVec2> all = items();
    std::vector<ImVec2> analog;  // the clicks that would choose mode 1
    for (const ImVec2& at : all) {
        auto saved = std::make_unique<LauncherModel>(*m);
        click(at);
        if (m->view == 2) {
            EXPECT_EQ(m->config_player, at.x < 640 ? 0 : 1);
        } else if (m->settings.pad_mode[1] == 1) {
            analog.push_back(at);
        }
        EXPECT_EQ(m->settings.pad_mode[0], saved->settings.pad_mode[0] == 1 ? 1 : 2)
            << "the keyboard player's mode never becomes analog";
        *m = *saved;
        click(ImVec2(1279, 899));  // closes a source combo the click opened
    }
    EXPECT_EQ(analog.size(), 1u);
    EXPECT_EQ(items(true).size(), 1u) << "the keyboard player's Analog button";
    launcher_model_set_source(m, 0, 2, -1, "Pad B", kGuidB);
    EXPECT_EQ(items(true).size(), 0u) << "a gamepad enables it again";
    m->host.controller_panel_hidden = 1;
    EXPECT_TRUE(items().empty());
}

// The assist tools view: the switch writes the setting, the speed slider is
// there only for a real range, and the reset button restores the defaults.
TEST_F(ControllerView, AssistToolsSwitchSliderAndReset) {
    m->host.shortcuts_offered = 1;
    static const char* const labels[] = {"Rewind", "Save states"};
    m->host.shortcut_labels = labels;
    m->host.shortcut_count = 2;
    m->shortcut_default_keys[0] = SDL_SCANCODE_F1;
    m->settings.shortcut_keys[0] = SDL_SCANCODE_F9;
    m->host.fast_forward_min = 2;
    m->host.fast_forward_max = 2;
    m->settings.fast_forward_speed = 2;
    draw = [this] { draw_assist_tools(m, theme); };
    const size_t without_slider = items().size();
    m->host.fast_forward_max = 8;
    const size_t with_slider = items().size();
    EXPECT_EQ(with_slider, without_slider + 1);

    std::vector<ImVec2> all = items();
    std::sort(all.begin(), all.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
    click(all.front());  // the switch comes first
    EXPECT_EQ(m->settings.assist_enabled, 1);
    click(all.front());
    EXPECT_EQ(m->settings.assist_enabled, 0);
    int captures = 0;
    for (const ImVec2& at : all) {
        click(at);
        captures += m->capturing && m->capture_assist;
        launcher_model_cancel_capture(m);
    }
    EXPECT_EQ(captures, 2) << "two key buttons; no controller column without player 1's pad";
    EXPECT_EQ(m->settings.shortcut_keys[0], uint32_t(SDL_SCANCODE_F1)) << "reset clicked";
}

// The deadzone slider reaches 100 only from a stored value above 50; without
// shortcuts the shortcut section is absent.
TEST_F(ControllerView, DeadzoneRangeAndShortcutSection) {
    load();
    m->settings.source[0] = 1;
    auto drag_to = [&](ImVec2 from, float x) {
        frame(from);
        frame(from, true);
        frame(ImVec2(x, from.y), true);
        frame(ImVec2(x, from.y));
    };
    m->settings.deadzone[0] = 60;
    ImVec2 slider(-1, -1);
    for (const ImVec2& at : items()) {
        auto saved = std::make_unique<LauncherModel>(*m);
        drag_to(at, 0);
        const bool found = m->settings.deadzone[0] == 0;
        *m = *saved;
        click(ImVec2(1279, 899));
        if (found) slider = at;
    }
    ASSERT_GE(slider.x, 0) << "no deadzone slider";
    // Its left edge, then a click at its right end (240 wide).
    frame(slider);
    const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
    float left = slider.x;
    for (;; left -= 1) {
        frame(ImVec2(left - 1, slider.y));
        if (ImGui::GetCurrentContext()->HoveredId != id) break;
    }
    for (const auto& [stored, top] :
         {std::pair{60, 100}, std::pair{51, 100}, std::pair{50, 50}, std::pair{0, 50}}) {
        m->settings.deadzone[0] = stored;
        click(ImVec2(left + 239, slider.y));
        EXPECT_EQ(m->settings.deadzone[0], top) << stored;
    }

    static const char* const labels[] = {"Rewind"};
    m->host.shortcuts_offered = 1;
    m->host.shortcut_labels = labels;
    m->host.shortcut_count = 1;
    auto shortcut_buttons = [&] {
        int n = 0;
        for (const ImVec2& at : items()) {
            auto saved = std::make_unique<LauncherModel>(*m);
            click(at);
            n += m->capturing && m->capture_assist;
            *m = *saved;
            click(ImVec2(1279, 899));
        }
        return n;
    };
    EXPECT_EQ(shortcut_buttons(), 1);
    m->host.shortcut_count = 0;
    EXPECT_EQ(shortcut_buttons(), 0);
}

// Rename Gamepad: the modal starts from the pad's name, OK is disabled while
// the text is empty, and Enter stores the new name as a custom one.
TEST_F(ControllerView, RenameGamepadModal) {
    load();
    launcher_model_set_source(m, 0, 2, -1, "Pad A", kGuidA);
    launcher_binds_save_psx_gamepad(m, 1);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Delete] = 1;  // the click leaves the cursor in front of the text
    io.KeyMap[ImGuiKey_Enter] = 2;
    auto key = [&](int index) {
        io.KeysDown[index] = true;
        frame(ImVec2(-1, -1));
        io.KeysDown[index] = false;
        frame(ImVec2(-1, -1));
    };
    auto modal_open = [] { return ImGui::GetTopMostPopupModal() != nullptr; };
    // Left to right along the source row: Rename comes before Delete.
    std::vector<ImVec2> all = items();
    std::sort(all.begin(), all.end(),
              [](ImVec2 a, ImVec2 b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    for (const ImVec2& at : all) {
        click(at);
        if (modal_open()) break;
        click(ImVec2(1279, 899));
    }
    ASSERT_TRUE(modal_open()) << "no button opened the Rename Gamepad modal";
    EXPECT_TRUE(items(true).empty()) << "OK is enabled with the pad's name";
    std::vector<ImVec2> inside = items();
    std::sort(inside.begin(), inside.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
    ImVec2 field = inside.front();
    for (const ImVec2& at : inside)
        if (at.y > inside.front().y + 4) {  // below the title bar's close button
            field = at;
            break;
        }
    click(field);
    for (int i = 0; i < 8; ++i) key(1);
    EXPECT_EQ(items(true).size(), 1u) << "OK is disabled while the text is empty";
    click(field);
    key(2);
    EXPECT_TRUE(modal_open()) << "Enter with an empty text closes nothing";
    click(field);
    for (char c : std::string("Couch")) io.AddInputCharacter(c);
    frame(ImVec2(-1, -1));
    key(2);
    frame(ImVec2(-1, -1));
    EXPECT_FALSE(modal_open());
    EXPECT_STREQ(m->pad_name[0], "Couch");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
}

// The mouse section appears for a keyboard player only where the host
// offers the mouse; its switches reach the settings.
TEST_F(ControllerView, MouseSectionOnlyWhereOffered) {
    load();
    m->settings.source[0] = 1;
    auto toggles = [&] {
        int x = 0, y = 0;
        for (const ImVec2& at : items()) {
            auto saved = std::make_unique<LauncherModel>(*m);
            click(at);
            x += m->settings.mouse_invert_x != saved->settings.mouse_invert_x;
            y += m->settings.mouse_invert_y != saved->settings.mouse_invert_y;
            *m = *saved;
            click(ImVec2(1279, 899));
        }
        return std::pair{x, y};
    };
    EXPECT_EQ(toggles(), (std::pair{0, 0}));
    m->host.mouse_source_offered = 1;
    EXPECT_EQ(toggles(), (std::pair{1, 1}));
    m->settings.source[0] = 0;
    EXPECT_EQ(toggles(), (std::pair{0, 0}));
}

}  // namespace

// The light-gun section shows only when the host offers the light gun; its
// two check boxes flip the mouse and crosshair options into the settings.
TEST_F(ControllerView, LightGunSectionOnlyWhenOfferedAndItsTwoSwitches) {
    load();
    m->settings.source[0] = 1;
    m->host.shortcuts_offered = 1;  // the options are kept in the settings record
    const size_t without = items().size();
    m->host.zapper_offered = 1;
    const std::vector<ImVec2> with = items();
    ASSERT_EQ(with.size(), without + 2);
    // Every item clicked once, the model put back after each.
    bool mouse = false, crosshair = false;
    for (const ImVec2& at : with) {
        auto saved = std::make_unique<LauncherModel>(*m);
        click(at);
        const bool hit_mouse = m->zapper_mouse_on == 1 && m->settings.zapper_mouse == 1;
        const bool hit_cross = m->zapper_crosshair_on == 1 && m->settings.zapper_crosshair == 1;
        if (hit_mouse) {
            EXPECT_FALSE(mouse) << "one box for the mouse";
            mouse = true;
            click(at);
            EXPECT_EQ(m->zapper_mouse_on, 0);
            EXPECT_EQ(m->settings.zapper_mouse, -1) << "off is kept as -1";
        }
        if (hit_cross) crosshair = true;
        launcher_model_cancel_capture(m);
        *m = *saved;
        frame(ImVec2(-1, -1));
    }
    EXPECT_TRUE(mouse);
    EXPECT_TRUE(crosshair);
}

// The sections other hosts turn on: the controller pak for a player with an
// accessory port, the 3D camera for player 1 while a camera mod is enabled,
// and another console's binding table; each only under its condition.
TEST_F(ControllerView, DormantSectionsFollowTheirConditions) {
    load();
    const auto texts = [&] {
        frame(ImVec2(-1, -1));
        frame(ImVec2(-1, -1));
        return drawn_texts();
    };
    std::vector<DrawnText> t = texts();
    for (const char* heading : {"CONTROLLER PAK", "3D CAMERA", "INPUT BINDINGS - PLAYER 1"})
        EXPECT_FALSE(drawn_whole(t, heading)) << heading;

    m->profile = &kSystemProfileN64;
    m->host.tpak_count = 1;
    m->player_count = 2;
    t = texts();
    EXPECT_TRUE(drawn_whole(t, "CONTROLLER PAK"));
    EXPECT_TRUE(drawn_whole(t, "KEYBOARD BINDINGS - PLAYER 1"));
    m->config_player = 1;  // the second player has no port
    EXPECT_FALSE(drawn_whole(texts(), "CONTROLLER PAK"));

    ModProviderFake mods;
    FakeModPackage& pkg = mods.add_package("voxel", "Voxel", "1.0");
    FakeModFeature& camera = mods.add_feature(pkg, "cam", "Voxel 3D");
    camera.record.camera_input = 1;
    m->host.mods = &mods.table;
    m->config_player = 0;
    EXPECT_FALSE(drawn_whole(texts(), "3D CAMERA"));  // not enabled yet
    camera.record.enabled = 1;
    t = texts();
    EXPECT_TRUE(drawn_whole(t, "3D CAMERA"));
    EXPECT_TRUE(drawn_whole(t, "Toggle Voxel 3D"));
    EXPECT_TRUE(drawn_whole(t, "Right stick left"));
    m->config_player = 1;
    EXPECT_FALSE(drawn_whole(texts(), "3D CAMERA"));
    m->host.mods = nullptr;

    // A Super Nintendo gamepad player binds pad elements and keeps a profile.
    m->profile = &kSystemProfileSnes;
    m->config_player = 0;
    m->settings.source[0] = 2;
    std::snprintf(m->settings.pad_guid[0], 40, "%s", "guid-1");
    t = texts();
    for (const char* text : {"INPUT BINDINGS - PLAYER 1", "Auto Map All", "Reset to Defaults",
                             "Save Profile", "Rename Gamepad", "Delete Gamepad"})
        EXPECT_TRUE(drawn_whole(t, text)) << text;
    // The N64 pad's row forgets only the stored profile.
    m->profile = &kSystemProfileN64;
    t = texts();
    for (const char* text : {"Save Profile", "Rename", "Delete Profile"})
        EXPECT_TRUE(drawn_whole(t, text)) << text;
    EXPECT_FALSE(drawn_whole(t, "Delete Gamepad"));
}

// A camera key button starts the camera capture of its row, which shows the
// listening line; another console's Auto Map All asks for each input in turn
// and Escape stops it.
TEST_F(ControllerView, CameraCaptureAndAutoMapOfAnotherConsole) {
    load();
    m->profile = &kSystemProfileSnes;
    m->settings.source[0] = 1;
    ModProviderFake mods;
    FakeModFeature& camera =
        mods.add_feature(mods.add_package("voxel", "Voxel", "1.0"), "cam", "Voxel 3D");
    camera.record.camera_input = camera.record.enabled = 1;
    m->host.mods = &mods.table;

    int camera_rows = 0;
    bool automap = false;
    for (const ImVec2& at : items()) {
        auto saved = std::make_unique<LauncherModel>(*m);
        click(at);
        if (m->capture_camera) {
            ++camera_rows;
            frame(ImVec2(-1, -1));
            EXPECT_TRUE(
                drawn_whole(drawn_texts(), "Listening... (Esc cancels, Backspace unbinds)"));
        }
        if (controller_automap_step() == 0) {
            automap = true;
            EXPECT_TRUE(m->capturing);
            EXPECT_EQ(m->capture_row, 0);
            frame(ImVec2(-1, -1));
            EXPECT_TRUE(drawn_whole(drawn_texts(), "Auto Map 1/12 - press Up"));
            // A stored key ends the capture; the walk asks for the next input.
            launcher_binds_set_button(m, 1, 0, SDL_SCANCODE_W);
            launcher_model_cancel_capture(m);
            frame(ImVec2(-1, -1));
            EXPECT_EQ(controller_automap_step(), 1);
            EXPECT_EQ(m->capture_row, 1);
            SDL_Event esc{};
            esc.type = SDL_KEYDOWN;
            esc.key.keysym.sym = SDLK_ESCAPE;
            launcher_route_event(m, &esc, nullptr, 0);
            frame(ImVec2(-1, -1));
            EXPECT_EQ(controller_automap_step(), -1);
            EXPECT_FALSE(m->capturing);
        }
        launcher_model_cancel_camera_capture(m);
        launcher_model_cancel_capture(m);
        controller_automap_stop();
        *m = *saved;
        frame(ImVec2(-1, -1));
    }
    EXPECT_EQ(camera_rows, 12);
    EXPECT_TRUE(automap);
    m->host.mods = nullptr;
}
