// The launcher's pages drawn off screen with the launcher's own fonts and
// style at the window's default size and at the smallest size it allows:
// no text is cut by its window, column or frame, and the texts each page
// must show are drawn whole.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/launcher_host_fake.h"
#include "launcher/drawn_text.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_theme.h"

namespace {

// Renders launcher pages in an ImGui context without a window and reads back the drawn text to
// find anything clipped. Each LauncherPage puts a fresh model on one page through its arrange
// step; LayoutFit::draw renders it, scrolls through it and collects the text runs, which cut_texts
// and drawn_whole then judge. LauncherFonts skips the pages and checks glyph lookups alone, with
// the launcher's fallback fonts and then with none. Both fixtures keep the same order: add the
// fonts, build the atlas, then remap missing symbols.
struct LauncherPage {
    const char* name;
    std::function<void(LauncherModel&)> arrange;
    std::vector<std::string> whole;  // texts that must be drawn whole
};

class LayoutFit : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_host_fake_reset();
        launcher_host_fake_fill_psx(&config, "Brantovex Sample");
        launcher_theme_by_name(&theme, "psx");
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without this, ImGui would load and save window positions in an ini file, and one run
        // could affect the next.
        io.IniFilename = nullptr;
        // No platform backend supplies the frame time, so a fixed 60 frames per second is given.
        io.DeltaTime = 1.0f / 60;
        launcher_fonts_add(io.Fonts, theme.font_size, 1.0f, kLauncherFallbackFonts);
        io.Fonts->Build();
        // Needs the built atlas, since only then is it known which glyphs the fonts lack.
        launcher_fonts_remap_missing(io.Fonts);
        launcher_style_apply(&theme);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    std::vector<DrawnText> draw(const LauncherPage& page, float w, float h) {
        auto m = std::make_unique<LauncherModel>();
        std::memset(m.get(), 0, sizeof *m);
        launcher_model_init(m.get(), &settings, &config, nullptr);
        // The setup wizard is kept closed so that it does not cover the page under test.
        m->setup_wizard_open = 0;
        // Runs after the init so that the page's own values are not overwritten by it.
        page.arrange(*m);
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        const auto frames = [&] {
            // ImGui sizes auto-fitted windows and tables from the previous frame's contents, so
            // the first frame's layout is not yet final.
            for (int i = 0; i < 4; ++i) {  // content-sized parts settle
                ImGui::NewFrame();
                draw_ui(m.get(), &theme, w);
                ImGui::Render();
            }
        };
        // The context outlives each call and its windows keep their scroll position, so they go
        // back to the top before the first reading.
        for (ImGuiWindow* win : GImGui->Windows) ImGui::SetScrollY(win, 0);  // the last page's
        frames();
        std::vector<DrawnText> runs = drawn_texts();
        // What lies below the fold is read with every page scrolled down a
        // third of the window at a time.
        for (float y = h / 3;; y += h / 3) {
            // Set while some window can still scroll past y. With h = 900 and a ScrollMax.y of
            // 500, the pass at 300 asks for another, and the pass at 600 is clamped to 500, reads
            // the bottom and ends the loop. A page that does not scroll is simply read twice.
            bool more = false;
            for (ImGuiWindow* win : GImGui->Windows)
                if (win->Active && win->ScrollMax.y > 0) {
                    more = more || y < win->ScrollMax.y;
                    ImGui::SetScrollY(win, std::min(y, win->ScrollMax.y));
                }
            frames();
            for (DrawnText& r : drawn_texts()) runs.push_back(std::move(r));
            if (!more) break;
        }
        return runs;
    }

    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    LauncherTheme theme;
};

TEST_F(LayoutFit, NoTextIsCutAtTheDefaultAndTheSmallestWindowSize) {
    // Pages with an empty list, mods and assist tools, are checked for cut text only.
    const LauncherPage pages[] = {
        {"dashboard", [](LauncherModel& m) { m.view = 0; }, {"PLAY", "Skip launcher on boot"}},
        {"settings",
         [](LauncherModel& m) {
             m.view = 1;
             // Selects the renderer whose name, "OpenGL (Recommended)", is expected whole below.
             m.settings.renderer_index = 1;
         },
         {"Window size", "OpenGL (Recommended)", "Internal resolution"}},
        {"mods", [](LauncherModel& m) { m.view = 4; }, {}},
        {"assist tools", [](LauncherModel& m) { m.view = 5; }, {}},
        {"controller, keyboard",
         [](LauncherModel& m) {
             m.view = 2;
             // Long key names in every slot: the table must still fit.
             for (int i = 0; i < 24; ++i) {
                 std::snprintf(m.key_label[0][i], 32, "%s", "Right Shift");
                 std::snprintf(m.alt_label[0][i], 32, "%s", "Keypad Enter");
             }
         },
         {"KEYBOARD BINDINGS - PLAYER 1", "L-Stick Right", "R-Stick Right", "R3", "Select",
          "Rename Gamepad", "Delete Gamepad", "Map All Bindings", "Reset to Defaults",
          "Save Profile"}},
        {"controller, gamepad",
         [](LauncherModel& m) {
             m.view = 2;
             // The same view shows the gamepad table instead of the keyboard one once the source
             // is 2, so pad_label is filled here.
             m.settings.source[0] = 2;
             std::snprintf(m.settings.pad_guid[0], sizeof m.settings.pad_guid[0], "0300abcd");
             std::snprintf(m.pad_name[0], sizeof m.pad_name[0], "Test Pad");
             for (int i = 0; i < 24; ++i)
                 std::snprintf(m.pad_label[0][i], 32, "%s", "righttrigger");
         },
         {"GAMEPAD BINDINGS - PLAYER 1", "R-Stick Right", "R3", "Delete Gamepad", "Save Profile"}},
    };
    const struct {
        const char* name;
        float w, h;
    } sizes[] = {
        {"default", 1100, 880},
        {"smallest", float(LAUNCHER_MIN_LOGICAL_WIDTH), float(LAUNCHER_MIN_LOGICAL_HEIGHT)},
    };
    for (const auto& size : sizes)
        for (const LauncherPage& page : pages) {
            SCOPED_TRACE(std::string(page.name) + " at the " + size.name + " size");
            const std::vector<DrawnText> runs = draw(page, size.w, size.h);
            // The result is text, so a failure prints what was cut.
            EXPECT_EQ(cut_texts(runs), "");
            // Also catches a text that was never drawn, which the check for cut text cannot
            // notice.
            for (const std::string& text : page.whole) EXPECT_TRUE(drawn_whole(runs, text)) << text;
        }
}

}  // namespace

namespace {

// The symbols the launcher's own texts use beyond ASCII.
constexpr ImWchar kLauncherSymbols[] = {0x2014, 0x2026, 0x2713, 0x26A1, 0x2192, 0x00D7};

class LauncherFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override { ImGui::DestroyContext(); }
    // The fallbacks form an array ended by a null pointer, so an array holding just that null
    // means no fallback fonts.
    static ImFont* build(const char* const* fallbacks) {
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        ImFont* font = launcher_fonts_add(atlas, 16, 1.0f, fallbacks);
        atlas->Build();
        launcher_fonts_remap_missing(atlas);
        return font;
    }
};

TEST_F(LauncherFonts, EverySymbolHasAGlyphFromTheSystemsFonts) {
    ImFont* font = build(kLauncherFallbackFonts);
    // A missing symbol may be drawn as a question mark, which would pass a plain null check, so
    // each symbol's glyph is also compared with this one.
    const ImFontGlyph* question = font->FindGlyphNoFallback('?');
    for (ImWchar c : kLauncherSymbols) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr) << std::hex << unsigned(c);
        EXPECT_NE(g, question) << std::hex << unsigned(c);
    }
}

TEST_F(LauncherFonts, WithoutAFontThatHasItASymbolIsDrawnAsItsNearestAsciiForm) {
    const char* const none[] = {nullptr};
    ImFont* font = build(none);
    const struct {
        ImWchar symbol;
        char ascii;
    } forms[] = {{0x2713, 'v'}, {0x26A1, '!'}, {0x2192, '>'}};
    for (const auto& f : forms) {
        if (font->FindGlyphNoFallback(f.symbol) != font->FindGlyphNoFallback(f.ascii) &&
            font->FindGlyphNoFallback(f.symbol)->Codepoint == f.symbol)
            continue;  // a font beside the program has the symbol itself
        // Equal pointers show that the symbol is mapped to the ASCII glyph itself: 0x2713 must
        // return the very glyph of 'v'.
        EXPECT_EQ(font->FindGlyphNoFallback(f.symbol), font->FindGlyphNoFallback(f.ascii))
            << std::hex << unsigned(f.symbol);
    }
}

}  // namespace
