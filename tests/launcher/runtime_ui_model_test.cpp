// The in-game menu model: sections, navigation, value steps, statuses,
// texts and the standard catalogue.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/tarvo_runtime_ui.h"
#include "menu_host.h"

namespace {

// Action numbers as handle_input takes them, 0 to 6. The order is part of the interface, so a name
// must not be moved.
enum { MENU = 0, BACK, UP, DOWN, LEFT, RIGHT, ACCEPT };

// Keeps host and items alive for as long as the menu that points to them. The destructor destroys
// the menu first, while host can still receive the closing event.
struct Menu {
    MenuHost host;
    std::vector<TarvoRuntimeUiItem> items;
    TarvoRuntimeUi* ui = nullptr;
    explicit Menu(std::vector<TarvoRuntimeUiItem> list) : items(std::move(list)) {
        const TarvoRuntimeUiConfig c = host.config(items.data(), items.size());
        ui = tarvo_runtime_ui_create(&c);
    }
    ~Menu() { tarvo_runtime_ui_destroy(ui); }
    // Sends a press, since the third argument is 1; tests of a release call handle_input with 0
    // there. The result is 1 when the menu consumed the event.
    int press(int action, int repeat = 0) {
        return tarvo_runtime_ui_handle_input(ui, action, 1, repeat);
    }
};

TEST(RuntimeUiModel, SectionsInOrderOfFirstAppearance) {
    // Display comes back after Audio without making a second section. A null and an empty section
    // name both fall into "Settings".
    Menu m({menu_item("a", "Display", 0), menu_item("b", "Audio", 0), menu_item("c", "Display", 0),
            menu_item("d", nullptr, 0), menu_item("e", "", 0)});
    ASSERT_NE(m.ui, nullptr);
    ASSERT_EQ(m.ui->section_count, 3u);
    EXPECT_STREQ(m.ui->sections[0], "Display");
    EXPECT_STREQ(m.ui->sections[1], "Audio");
    EXPECT_STREQ(m.ui->sections[2], "Settings");
    EXPECT_EQ(tarvo_runtime_ui_section_item_count(m.ui, 0), 2u);
    EXPECT_EQ(tarvo_runtime_ui_section_item_count(m.ui, 2), 2u);
    EXPECT_EQ(tarvo_runtime_ui_section_item_count(m.ui, 3), 0u);
    // The second index counts inside the section: item 1 of Display is "c", the third of the whole
    // list. An index past the end gives null, or a count of 0.
    EXPECT_STREQ(tarvo_runtime_ui_section_item(m.ui, 0, 1)->key, "c");
    EXPECT_EQ(tarvo_runtime_ui_section_item(m.ui, 0, 2), nullptr);
    EXPECT_EQ(tarvo_runtime_ui_section_item(m.ui, 5, 0), nullptr);
}

TEST(RuntimeUiModel, CreateRefusesMissingItemsAndNullIsIgnored) {
    TarvoRuntimeUiItem item = menu_item("a", "A", 0);
    // Starts all zero and gains one field at a time, so each refusal has one cause: no config, no
    // items, then a count of 0.
    TarvoRuntimeUiConfig c{};
    EXPECT_EQ(tarvo_runtime_ui_create(nullptr), nullptr);
    EXPECT_EQ(tarvo_runtime_ui_create(&c), nullptr);
    c.items = &item;
    EXPECT_EQ(tarvo_runtime_ui_create(&c), nullptr);  // item_count 0
    c.item_count = 1;
    TarvoRuntimeUi* ui = tarvo_runtime_ui_create(&c);
    ASSERT_NE(ui, nullptr);
    // A config without backdrop values still gives a dim of 150 / 255 and an opaque panel.
    EXPECT_FLOAT_EQ(ui->backdrop_dim, 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(ui->panel_opacity, 1.0f);
    tarvo_runtime_ui_destroy(ui);

    tarvo_runtime_ui_destroy(nullptr);
    tarvo_runtime_ui_open(nullptr);
    tarvo_runtime_ui_set_toast(nullptr, "a", "b");
    EXPECT_EQ(tarvo_runtime_ui_handle_input(nullptr, MENU, 1, 0), 0);
    EXPECT_EQ(tarvo_runtime_ui_is_open(nullptr), 0);
    EXPECT_EQ(tarvo_runtime_ui_toast_visible(nullptr), 0);
    // The three calls that assume a menu refuse a null one instead of crashing.
    int value = 7;
    EXPECT_EQ(tarvo_runtime_ui_item_enabled(nullptr, &item), 0);
    EXPECT_EQ(tarvo_runtime_ui_current_value(nullptr, &item, &value), 0);
    EXPECT_EQ(value, 7);
    tarvo_runtime_ui_adjust_current(nullptr, 1, 1, 0);
    char buf[4] = "xyz";
    tarvo_runtime_ui_current_text(nullptr, &item, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

TEST(RuntimeUiModel, ClosedMenuConsumesOnlyTheMenuPress) {
    Menu m({menu_item("a", "A", 0), menu_item("b", "B", 0)});
    // Reports 0 for these, which leaves the keys to the game while the menu is closed.
    for (int action : {BACK, UP, DOWN, LEFT, RIGHT, ACCEPT}) EXPECT_EQ(m.press(action), 0);
    EXPECT_EQ(m.press(MENU, 1), 0);                                 // a repeat does not open
    EXPECT_EQ(tarvo_runtime_ui_handle_input(m.ui, MENU, 0, 0), 0);  // nor a release
    EXPECT_EQ(m.ui->section, 0u);
    EXPECT_TRUE(m.host.open_events.empty());
    EXPECT_EQ(m.press(MENU), 1);
    EXPECT_TRUE(tarvo_runtime_ui_is_open(m.ui));
    // The host records 1 for each opening and 0 for each closing.
    EXPECT_EQ(m.host.open_events, std::vector<int>{1});
    // Open: every event is consumed, releases and unknown actions do nothing.
    EXPECT_EQ(tarvo_runtime_ui_handle_input(m.ui, DOWN, 0, 0), 1);
    // 7 is one past ACCEPT, so no action has this number; an open menu consumes it all the same.
    EXPECT_EQ(m.press(7), 1);
    EXPECT_EQ(m.ui->section, 0u);
    EXPECT_EQ(m.press(MENU, 1), 1);  // a repeated menu press keeps it open
    EXPECT_TRUE(m.ui->open);
    EXPECT_EQ(m.press(BACK), 1);  // back on the section list closes
    EXPECT_FALSE(m.ui->open);
    EXPECT_EQ(m.host.open_events, (std::vector<int>{1, 0}));
}

TEST(RuntimeUiModel, CursorsWrapAndSectionIsKeptAcrossReopening) {
    Menu m({menu_item("a", "A", 0), menu_item("b", "B", 0), menu_item("c", "B", 0),
            menu_item("d", "B", 0), menu_item("e", "C", 0)});
    // One press and the cursor state expected after it. The rows run on one menu, so each depends
    // on those before it.
    struct Step {
        int action;
        size_t section, item;
        int in_section;
    };
    // Section B has three items, so UP from item 0 goes to 2 and DOWN from 2 to 0. BACK leaves the
    // section and resets the item. The MENU press that closes leaves item at 1; the next one opens
    // the menu again with item 0 and section 1 kept.
    const Step steps[] = {
        {MENU, 0, 0, 0},   {UP, 2, 0, 0},   {DOWN, 0, 0, 0}, {DOWN, 1, 0, 0},
        {ACCEPT, 1, 0, 1}, {UP, 1, 2, 1},   {DOWN, 1, 0, 1}, {DOWN, 1, 1, 1},
        {DOWN, 1, 2, 1},   {DOWN, 1, 0, 1}, {DOWN, 1, 1, 1}, {BACK, 1, 0, 0},
        {ACCEPT, 1, 0, 1}, {DOWN, 1, 1, 1}, {MENU, 1, 1, 0}, {MENU, 1, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "action " << s.action);
        EXPECT_EQ(m.press(s.action), 1);
        EXPECT_EQ(m.ui->section, s.section);
        EXPECT_EQ(m.ui->item, s.item);
        EXPECT_EQ(m.ui->in_section, s.in_section);
    }
    EXPECT_TRUE(m.ui->open);
    // Up and down move on repeats too.
    m.press(DOWN, 1);
    // The menu was reopened on section 1, and one repeated DOWN moves it to 2.
    EXPECT_EQ(m.ui->section, 2u);
}

TEST(RuntimeUiModel, ValueSteps) {
    static const int kValues[] = {10, 20, 40};
    static const char* const kLabels[] = {"one", "two", "three"};
    struct Case {
        const char* name;
        TarvoRuntimeUiItem item;
        int start;
        int action, repeat;
        int expected;
    };
    // A value missing from the list steps as if the first entry were current: 30 goes right to 20,
    // and left round the end to 40.
    TarvoRuntimeUiItem listed = menu_item("v", "S", 2, 0, 0);
    listed.choice_values = kValues;
    listed.choice_count = 3;
    // Without choice_values or a count, the choices are the numbers from min to max, here 1, 2 and
    // 3.
    TarvoRuntimeUiItem counted = menu_item("v", "S", 2, 1, 3);
    // With labels only, value minus min is the index and choice_count sets the wrap: 7 is index 2,
    // and a step right gives index 3, which wraps to 0 and so to 5.
    TarvoRuntimeUiItem labelled = menu_item("v", "S", 2, 5, 7);
    labelled.choice_labels = kLabels;
    labelled.choice_count = 3;
    // Numbers clamp at their ends while choices wrap. INT_MAX - 1 plus 5 does not fit in an int,
    // so the limit has to hold without that sum overflowing. For the far values, -10 left is
    // offset -11 - 1 = -12, a multiple of 3, which gives 1; 1000000 right is offset 1000000,
    // remainder 1, which gives 2.
    const Case cases[] = {
        {"switch right toggles", menu_item("v", "S", 0), 0, RIGHT, 0, 1},
        {"switch left toggles", menu_item("v", "S", 0), 1, LEFT, 0, 0},
        {"switch accept toggles", menu_item("v", "S", 0), 1, ACCEPT, 0, 0},
        {"switch ignores repeats", menu_item("v", "S", 0), 0, RIGHT, 1, 0},
        {"range steps on repeats", menu_item("v", "S", 1, 0, 100, 5), 50, RIGHT, 1, 55},
        {"range clamps to max", menu_item("v", "S", 1, 0, 100, 5), 98, RIGHT, 0, 100},
        {"range clamps to min", menu_item("v", "S", 1, 0, 100, 5), 3, LEFT, 0, 0},
        {"range step 0 counts as 1", menu_item("v", "S", 1, 0, 9, 0), 4, LEFT, 0, 3},
        {"range outside comes back", menu_item("v", "S", 1, 1, 8, 1), 20, LEFT, 0, 8},
        {"range at the int limit clamps", menu_item("v", "S", 1, 0, INT_MAX, 5), INT_MAX - 1, RIGHT,
         0, INT_MAX},
        {"values: 30 right gives 20", listed, 30, RIGHT, 0, 20},
        {"values: 30 left gives 40", listed, 30, LEFT, 0, 40},
        {"values: 40 right wraps to 10", listed, 40, RIGHT, 0, 10},
        {"1..3: 3 right gives 1", counted, 3, RIGHT, 0, 1},
        {"1..3: 3 left gives 2", counted, 3, LEFT, 0, 2},
        {"1..3: accept steps forward", counted, 1, ACCEPT, 0, 2},
        {"labelled 5..7 by count", labelled, 7, RIGHT, 0, 5},
        {"1..3: -10 left stays in range", counted, -10, LEFT, 0, 1},
        {"1..3: 1000000 right stays in range", counted, 1000000, RIGHT, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Menu m({c.item});
        m.host.values["v"] = c.start;
        tarvo_runtime_ui_open(m.ui);
        tarvo_runtime_ui_enter_section(m.ui, 0);
        m.press(c.action, c.repeat);
        EXPECT_EQ(m.host.values["v"], c.expected);
        // The repeated switch press is the one case whose value stays the same. It must reach
        // neither the host's change count nor the status. A written value shows "Saved" for 90
        // frames, half the time of a status set from outside.
        const bool wrote = c.expected != c.start;
        EXPECT_EQ(m.host.changed, wrote ? 1 : 0);
        EXPECT_STREQ(m.ui->status, wrote ? "Saved" : "");
        EXPECT_EQ(m.ui->status_frames, wrote ? 90 : 0);
    }
}

TEST(RuntimeUiModel, HeldSwitchTogglesOnceWhileRangeKeepsStepping) {
    Menu m({menu_item("sw", "S", 0), menu_item("vol", "S", 1, 0, 100, 5)});
    m.host.values = {{"sw", 0}, {"vol", 50}};
    m.press(MENU);
    m.press(ACCEPT);
    // One press followed by three repeats, as a held key sends them. The switch takes only the
    // press; the number takes all four: 50 + 4 * 5 = 70.
    for (int repeat : {0, 1, 1, 1}) m.press(RIGHT, repeat);
    EXPECT_EQ(m.host.values["sw"], 1);
    m.press(DOWN);
    for (int repeat : {0, 1, 1, 1}) m.press(RIGHT, repeat);
    EXPECT_EQ(m.host.values["vol"], 70);
    // One change from the switch and four from the number.
    EXPECT_EQ(m.host.changed, 5);
}

TEST(RuntimeUiModel, RefusalsAndFailuresChangeNothing) {
    struct Case {
        const char* name;
        void (*setup)(MenuHost&);
    };
    const Case cases[] = {
        {"host refuses the value", [](MenuHost& h) { h.accept = false; }},
        {"item disabled", [](MenuHost& h) { h.disabled.insert("vol"); }},
        {"no current value", [](MenuHost& h) { h.values.erase("vol"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Menu m({menu_item("vol", "S", 1, 0, 100, 5)});
        m.host.values["vol"] = 50;
        // Runs after the value is stored, because one of the cases erases it again.
        c.setup(m.host);
        tarvo_runtime_ui_open(m.ui);
        tarvo_runtime_ui_enter_section(m.ui, 0);
        m.press(RIGHT);
        EXPECT_EQ(m.host.changed, 0);
        EXPECT_EQ(m.ui->status_frames, 0);
        EXPECT_EQ(m.ui->item, 0u);
    }
    // No set_value callback: nothing is asked.
    Menu m({menu_item("vol", "S", 1, 0, 100, 5)});
    // With set_value gone there is nobody to accept a new number, so the step must end without a
    // call through the null pointer.
    m.host.values["vol"] = 50;
    m.ui->config.set_value = nullptr;
    tarvo_runtime_ui_enter_section(m.ui, 0);
    tarvo_runtime_ui_adjust_current(m.ui, 1, 0, 0);
    EXPECT_EQ(m.host.values["vol"], 50);
}

TEST(RuntimeUiModel, ActionsRunOnAConfirmThatIsNotARepeat) {
    Menu m({menu_item("act", "S", 3)});
    m.press(MENU);
    m.press(ACCEPT);
    // Neither a step to the right nor a held confirm may start an action; otherwise one long press
    // could reset a game many times.
    m.press(RIGHT);
    m.press(ACCEPT, 1);
    EXPECT_TRUE(m.host.activated.empty());
    m.host.activate_ok = false;
    m.press(ACCEPT);
    // The host counts the request even though it answers with a failure, so the action did run
    // once.
    EXPECT_EQ(m.host.activated.size(), 1u);
    EXPECT_EQ(m.ui->status_frames, 0);  // a failing action shows no status
    m.host.activate_ok = true;
    m.press(ACCEPT);
    EXPECT_STREQ(m.ui->status, "Done");
    EXPECT_EQ(m.ui->status_frames, 90);
    // Actions have no value, so they never pass through the host's change count.
    EXPECT_EQ(m.host.changed, 0);
}

TEST(RuntimeUiModel, TextItemsEditThroughTheHost) {
    Menu m({menu_item("name", "S", 4)});
    m.host.texts["name"] = std::string(200, 'x');  // longer than the edit buffer
    m.press(MENU);
    m.press(ACCEPT);
    // Right does nothing on a text row; only the confirm below starts an edit.
    m.press(RIGHT);
    EXPECT_FALSE(tarvo_runtime_ui_wants_text_input(m.ui));
    m.press(ACCEPT);
    EXPECT_TRUE(tarvo_runtime_ui_wants_text_input(m.ui));
    // The edit text holds 127 characters and the closing zero, so 200 are cut.
    EXPECT_EQ(std::strlen(m.ui->text), 127u);

    const TarvoRuntimeUiItem* item = tarvo_runtime_ui_section_item(m.ui, 0, 0);
    // The commit writes through the host and shows the same "Saved" status as a value step.
    EXPECT_EQ(tarvo_runtime_ui_commit_text(m.ui, item, "Ann"), 1);
    EXPECT_EQ(m.host.texts["name"], "Ann");
    EXPECT_STREQ(m.ui->status, "Saved");
    EXPECT_EQ(m.host.changed, 1);
    m.host.accept = false;
    // A refused text returns 0 and the host keeps the old one.
    EXPECT_EQ(tarvo_runtime_ui_commit_text(m.ui, item, "Bob"), 0);
    EXPECT_EQ(m.host.texts["name"], "Ann");

    // Room for two characters and the closing zero, so "Ann" is cut to "An". When the host has no
    // text, the buffer must be emptied rather than keep that "An".
    char buf[3];
    tarvo_runtime_ui_current_text(m.ui, item, buf, sizeof buf);
    EXPECT_STREQ(buf, "An");
    m.host.texts.clear();  // get_text fails: empty
    tarvo_runtime_ui_current_text(m.ui, item, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    m.host.texts["name"] = "x";
    m.press(ACCEPT);
    // The confirm loads the host's present text, replacing the long one left from the first edit.
    EXPECT_STREQ(m.ui->text, "x");

    m.press(MENU);  // closing ends the edit
    EXPECT_EQ(m.ui->text_entry, 0);
    EXPECT_FALSE(tarvo_runtime_ui_wants_text_input(m.ui));
}

TEST(RuntimeUiModel, StatusToastAndBackdrop) {
    Menu m({menu_item("a", "S", 0)});
    tarvo_runtime_ui_set_status(m.ui, "Slot 1 saved");
    EXPECT_EQ(m.ui->status_frames, 180);
    tarvo_runtime_ui_set_status(m.ui, std::string(60, 's').c_str());
    // Statuses keep 47 characters; the longer texts below keep 319 for a toast's body and 95 for
    // its title.
    EXPECT_EQ(std::strlen(m.ui->status), 47u);
    // An empty text ends the running status at once instead of showing a blank one for 180 frames.
    tarvo_runtime_ui_set_status(m.ui, "");
    EXPECT_EQ(m.ui->status_frames, 0);
    tarvo_runtime_ui_set_status(m.ui, nullptr);
    EXPECT_EQ(m.ui->status_frames, 0);

    EXPECT_FALSE(tarvo_runtime_ui_toast_visible(m.ui));
    // One of the two texts is enough to make a toast visible; it goes away when both are empty.
    tarvo_runtime_ui_set_toast(m.ui, nullptr, std::string(400, 'b').c_str());
    EXPECT_TRUE(tarvo_runtime_ui_toast_visible(m.ui));
    EXPECT_EQ(std::strlen(m.ui->toast_body), 319u);
    tarvo_runtime_ui_set_toast(m.ui, std::string(100, 't').c_str(), nullptr);
    EXPECT_EQ(std::strlen(m.ui->toast_title), 95u);
    tarvo_runtime_ui_set_toast(m.ui, "", "");
    EXPECT_FALSE(tarvo_runtime_ui_toast_visible(m.ui));

    // Both values are limited to 0 to 1, so the renderers never get a factor outside that range
    // from here.
    tarvo_runtime_ui_set_backdrop(m.ui, 1.5f, -0.5f);
    EXPECT_EQ(m.ui->backdrop_dim, 1.0f);
    EXPECT_EQ(m.ui->panel_opacity, 0.0f);
}

TEST(RuntimeUiModel, DestroyWhileOpenTellsTheHost) {
    // The host stands alone here instead of inside Menu, because its events are read after the
    // menu is gone.
    MenuHost host;
    TarvoRuntimeUiItem item = menu_item("a", "S", 0);
    const TarvoRuntimeUiConfig c = host.config(&item, 1);
    TarvoRuntimeUi* ui = tarvo_runtime_ui_create(&c);
    tarvo_runtime_ui_open(ui);
    tarvo_runtime_ui_open(ui);  // already open: no second event
    tarvo_runtime_ui_destroy(ui);
    EXPECT_EQ(host.open_events, (std::vector<int>{1, 0}));
}

// Every field but the feature bits is zero: no callbacks, no extras and no limits.
TarvoRuntimeSettingsConfig standard(uint64_t features) {
    TarvoRuntimeSettingsConfig c{};
    c.features = features;
    return c;
}

// Copies the keys into strings, so they compare by content and stay valid after the menu is
// destroyed.
std::vector<std::string> keys_of(const TarvoRuntimeUi* ui) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < ui->config.item_count; ++i) keys.push_back(ui->config.items[i].key);
    return keys;
}

TEST(RuntimeUiStandard, NothingOfferedGivesNoMenu) {
    EXPECT_EQ(tarvo_runtime_ui_create_standard(nullptr), nullptr);
    // A set bit that belongs to no item counts as nothing offered, so bit 40 gives no menu either.
    for (uint64_t features : {uint64_t{0}, uint64_t{1} << 40}) {
        const TarvoRuntimeSettingsConfig c = standard(features);
        EXPECT_EQ(tarvo_runtime_ui_create_standard(&c), nullptr);
    }
}

TEST(RuntimeUiStandard, OneSystemAction) {
    // Bit numbers do not follow the item order: bit 12 gives system.resume, while the item at
    // index 12 of the full list is audio.volume.
    const TarvoRuntimeSettingsConfig c = standard(1 << 12);
    TarvoRuntimeUi* ui = tarvo_runtime_ui_create_standard(&c);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->section_count, 1u);
    EXPECT_STREQ(ui->sections[0], "System");
    ASSERT_EQ(ui->config.item_count, 1u);
    EXPECT_STREQ(ui->config.items[0].key, "system.resume");
    EXPECT_STREQ(ui->config.items[0].label, "Resume game");
    EXPECT_EQ(ui->config.items[0].kind, TARVO_RUNTIME_UI_ACTION);
    tarvo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, EveryItemInOrderWithExtras) {
    TarvoRuntimeUiItem extra = menu_item("input.gyro_sensitivity", "Input", 1, 10, 300, 5);
    // Sets 17 bits, one for each of the 17 standard items; the extra item follows them.
    TarvoRuntimeSettingsConfig c = standard(0x1FFFF);
    c.extra_items = &extra;
    c.extra_count = 1;
    c.window_scale_max = -1;
    c.resolution_scale_max = 4;
    c.view_modes = 4;  // adaptive only
    c.adaptive_label = "Live";
    c.ui.title = "Game";
    TarvoRuntimeUi* ui = tarvo_runtime_ui_create_standard(&c);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(keys_of(ui),
              (std::vector<std::string>{
                  "display.fullscreen", "display.window_scale", "display.view_mode",
                  "display.widescreen_hud", "graphics.integer_scale", "graphics.linear_filter",
                  "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale",
                  "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled",
                  "audio.volume", "system.resume", "system.save_state", "system.load_state",
                  "system.reset", "input.gyro_sensitivity"}));
    ASSERT_EQ(ui->section_count, 5u);
    // The extra's section is new, so it is added after the four standard ones.
    EXPECT_STREQ(ui->sections[4], "Input");
    EXPECT_STREQ(ui->config.title, "Game");
    // The indices below follow the key list above and move with it.
    const TarvoRuntimeUiItem* items = ui->config.items;
    EXPECT_EQ(items[1].max, 8);    // window scale: 0 or less gives 8
    EXPECT_EQ(items[8].max, 4);    // resolution scale
    EXPECT_EQ(items[12].step, 5);  // volume 0..100 step 5
    EXPECT_EQ(items[12].max, 100);
    EXPECT_STREQ(items[7].choice_labels[3], "Bicubic");
    EXPECT_EQ(items[0].choice_count, 3u);
    EXPECT_STREQ(items[0].choice_labels[0], "Windowed");
    const TarvoRuntimeUiItem& view = items[2];
    ASSERT_EQ(view.choice_count, 2u);
    EXPECT_STREQ(view.choice_labels[0], "Native");
    EXPECT_STREQ(view.choice_labels[1], "Live");
    // Mode n is offered by bit 1 << n, so 4 offers mode 2. Native is there without a bit of its
    // own, and the choice stores the mode number, not its place in the list.
    EXPECT_EQ(view.choice_values[1], 2);
    tarvo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, ViewModeStepsThroughTheOfferedModes) {
    MenuHost host;
    TarvoRuntimeSettingsConfig c = standard(1 << 2);
    // Offers modes 1 and 2 beside Native, so the three steps from 0 give 1, 2 and back to 0.
    c.view_modes = 2 | 4;
    // Only the callbacks are wanted from this config; the items come from the standard list.
    c.ui = host.config(nullptr, 0);
    TarvoRuntimeUi* ui = tarvo_runtime_ui_create_standard(&c);
    ASSERT_NE(ui, nullptr);
    EXPECT_STREQ(ui->config.items[0].choice_labels[1], "16:9 fixed");
    host.values["display.view_mode"] = 0;
    tarvo_runtime_ui_open(ui);
    tarvo_runtime_ui_enter_section(ui, 0);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        tarvo_runtime_ui_handle_input(ui, RIGHT, 1, 0);
        seen.push_back(host.values["display.view_mode"]);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
    // The menu is still open, so this reports a closing to host and must come before host goes out
    // of scope.
    tarvo_runtime_ui_destroy(ui);
}

}  // namespace
