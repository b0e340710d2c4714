// The option editors and the author line, drawn in a windowless ImGui frame
// and driven with the mouse and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/mod_pages.h"
#include "mod_gui.h"

namespace {

TarvoLauncherCModOption option(const char* id, int kind, const char* value, int64_t min = 0,
                               int64_t max = 100, int64_t step = 1) {
    TarvoLauncherCModOption o{};
    std::strcpy(o.id, id);
    std::strcpy(o.label, id);
    std::strcpy(o.value, value);
    o.kind = kind;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

// One integer field; every commit is stored back as the provider would.
struct IntegerField {
    explicit IntegerField(const TarvoLauncherCModOption& option) : o(option) {}
    TarvoLauncherCModOption o;
    std::vector<std::string> commits;
    ImVec2 min{}, max{};
    void draw() {
        ImGui::PushID(o.id);
        char out[128] = "";
        if (draw_mod_integer_option(o, out)) {
            commits.push_back(out);
            std::strcpy(o.value, out);
        }
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        ImGui::PopID();
    }
    ImVec2 field() const { return ImVec2(min.x + 20, (min.y + max.y) / 2); }
    ImVec2 plus() const { return ImVec2(max.x - ImGui::GetFrameHeight() / 2, (min.y + max.y) / 2); }
};

TEST(ModIntegerEditor, StepsAndTypingSnapToTheGridFromMin) {
    ModGui gui;
    IntegerField f(option("scale", 2, "100", 0, 100, 8));
    const auto draw = [&] { f.draw(); };
    gui.frame(draw);
    gui.click(f.field(), draw);  // shows the stored 100
    EXPECT_EQ(ModGui::active_text(), "100");
    gui.press(ModGui::kEnter, draw);
    EXPECT_TRUE(f.commits.empty());  // nothing edited, nothing sent

    // The step button makes 108, committed clamped to 100 and snapped to 96.
    gui.click(f.plus(), draw);
    gui.frame(draw);
    EXPECT_EQ(f.commits, (std::vector<std::string>{"96"}));

    // Typing 50 sends nothing until Enter, then 48.
    gui.click(f.field(), draw);
    gui.type("50", draw);
    gui.frame(draw);
    EXPECT_EQ(f.commits.size(), 1u);
    gui.press(ModGui::kEnter, draw);
    EXPECT_EQ(f.commits, (std::vector<std::string>{"96", "48"}));
}

TEST(ModIntegerEditor, UnreadableAndEmptyStoredValues) {
    const struct {
        const char* stored;
        int64_t min, max;
        const char* after_step;  // what one step up commits
    } cases[] = {
        {"lots", 5, 100, "6"},  // not a number: shows min
        {"", 10, 100, "11"},    // empty: 0, clamped into the range
        {"", -10, -2, "-2"},    // 0 clamped to max, the step clamped again
        {"12x", -3, 9, "-2"},
    };
    for (const auto& c : cases) {
        ModGui gui;
        IntegerField f(option("n", 2, c.stored, c.min, c.max, 1));
        const auto draw = [&] { f.draw(); };
        gui.frame(draw);
        gui.click(f.plus(), draw);
        gui.frame(draw);
        EXPECT_EQ(f.commits, (std::vector<std::string>{c.after_step})) << c.stored;
    }
}

// Two text fields in one frame: the one being edited commits its own text
// once, when it is left, however the other is drawn meanwhile.
TEST(ModTextEditor, CommitsOnceWhenLeftAndFollowsOutsideChanges) {
    ModGui gui;
    TarvoLauncherCModOption a = option("a", 3, ""), b = option("b", 3, "bee");
    std::vector<std::string> sent;
    ImVec2 at_a, at_b;
    const auto draw = [&] {
        for (TarvoLauncherCModOption* o : {&a, &b}) {
            ImGui::PushID(o->id);
            char out[128] = "";
            if (draw_mod_text_option(*o, out)) {
                sent.push_back(std::string(o->id) + "=" + out);
                std::strcpy(o->value, out);
            }
            const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
            (o == &a ? at_a : at_b) = ImVec2(mn.x + 10, (mn.y + mx.y) / 2);
            ImGui::PopID();
        }
    };
    gui.frame(draw);
    gui.click(at_a, draw);
    gui.type("xyz", draw);
    gui.frame(draw);
    EXPECT_TRUE(sent.empty());
    gui.click(ImVec2(900, 700), draw);  // leave the field
    gui.frame(draw);
    EXPECT_EQ(sent, (std::vector<std::string>{"a=xyz"}));
    EXPECT_STREQ(b.value, "bee");

    // Changed elsewhere: the field shows the new value once not edited.
    std::strcpy(a.value, "outside");
    gui.frame(draw);
    gui.click(at_a, draw);
    EXPECT_EQ(ModGui::active_text(), "outside");
    gui.press(ModGui::kEscape, draw);  // cancelled: nothing sent
    EXPECT_EQ(sent.size(), 1u) << testing::PrintToString(sent);
}

TEST(ModChoiceRow, TheFaceIsTheMatchingLabelElseTheRawValue) {
    const std::vector<TarvoLauncherCModChoice> choices = {{"x2", "Double"}, {"x4", ""}};
    const ModChoiceGetter get = [&](int i, TarvoLauncherCModChoice* out) {
        if (i < 0 || i >= static_cast<int>(choices.size())) return false;
        *out = choices[i];
        return true;
    };
    const struct {
        const char* value;
        const char* face;
    } cases[] = {{"x2", "Double"}, {"x4", "x4"}, {"x8", "x8"}};
    for (const auto& c : cases) {
        ModGui gui;
        TarvoLauncherCModOption o = option("speed", 1, c.value);
        o.choice_count = 2;
        gui.frame([&] {
            char out[128];
            draw_mod_choice_row(o, get, out);
        });
        EXPECT_TRUE(gui.logged(c.face)) << c.value << " logged " << gui.log;
        if (std::strcmp(c.value, "x2") != 0) {
            EXPECT_FALSE(gui.logged("Double")) << c.value;
        }
    }
}

TEST(ModAuthorLine, LinksFoundInTheTextWhateverTheirOrder) {
    TarvoLauncherCModAuthorLink links[3] = {
        {"Bob", "https://bob.example/a b"},
        {"Alice", "file:///etc/passwd"},
        {"Carol", ""},  // no address: plain text
    };
    const std::vector<ModAuthorPiece> pieces =
        mod_author_pieces("Alice and Bob, Carol and Bob", links, 3);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Alice", "file:///etc/passwd"},
        {" and ", ""},
        {"Bob", "https://bob.example/a b"},
        {", Carol and ", ""},
        {"Bob", "https://bob.example/a b"}};
    ASSERT_EQ(pieces.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(pieces[i].text, want[i].first) << i;
        EXPECT_EQ(pieces[i].url, want[i].second) << i;
    }
    EXPECT_EQ(mod_author_pieces("Alice", links, 0).size(), 1u);
    EXPECT_TRUE(mod_author_pieces("", links, 3).empty());
    // On equal positions the earlier link wins.
    TarvoLauncherCModAuthorLink same[2] = {{"Al", "https://one"}, {"Alice", "https://two"}};
    EXPECT_EQ(mod_author_pieces("Alice", same, 2)[0].url, "https://one");
}

// A click on a web link hands the address to xdg-open as one argument; a
// file: address is plain text and never opened.
TEST(ModAuthorLine, ClicksOpenOnlyWebAddresses) {
    FakeDesktop desktop;
    ModGui gui;
    TarvoLauncherCModAuthorLink links[2] = {{"Alice", "file:///etc/passwd"},
                                            {"Bob", "https://bob.example/a b;c"}};
    ImVec2 origin;
    const auto draw = [&] {
        ImGui::SetCursorPos(ImVec2(100, 100));
        origin = ImGui::GetCursorScreenPos();
        draw_linkified_mod_author("Alice and Bob", links, 2, gui.theme);
    };
    gui.frame(draw);
    EXPECT_TRUE(gui.logged("by: ")) << gui.log;
    const float y = origin.y + ImGui::GetTextLineHeight() / 2;
    const float alice = origin.x + ImGui::CalcTextSize("by: ").x + 5;
    const float bob = alice - 5 + ImGui::CalcTextSize("Alice and ").x + 5;
    gui.click(ImVec2(alice, y), draw);
    gui.click(ImVec2(bob, y), draw);
    ASSERT_TRUE(desktop.wait_for("https://bob.example/a b;c\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string calls = desktop.calls();
    EXPECT_NE(calls.find("xdg-open 1\nhttps://bob.example/a b;c\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("passwd"), std::string::npos) << calls;
}

}  // namespace
