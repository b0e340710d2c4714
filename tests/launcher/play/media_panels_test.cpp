// The media panels: card layout and texts, the verdict headline, the save
// panel's availability, the game panel's art height and browse texts, and
// the save panel drawn side by side or stacked on a windowless ImGui context.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

#include "../imgui_frame.h"
#include "launcher/launcher_options.h"
#include "launcher/ui/launcher_game_panel.h"
#include "launcher/ui/launcher_media_panels.h"
#include "launcher/ui/launcher_panels.h"
#include "model_fixture.h"

namespace {

// An empty subclass gives these tests their own suite name while each one still gets a fresh
// model, scratch folder and disc file from the inherited SetUp, so the fields a test changes never
// reach the next.
class MediaPanels : public PlayModel {};

// Plain TEST is enough here, because these helpers take values only and need no model or ImGui
// context.
TEST(MemoryCardSlots, CardsSitSideBySideFromTwoWidthsAndAGap) {
    const struct {
        float width;
        int slots;
        int per_row;
    } cases[] = {{616, 2, 2}, {615, 2, 1}, {300, 2, 1}, {2000, 2, 2}, {2000, 1, 1}, {10, 2, 1}};
    // Two cards of 300 and a gap of 16 need 616, so 615 already drops to one per row. One slot
    // stays at one per row however wide the panel is, and a width of 10 still gives 1, never 0.
    for (const auto& c : cases)
        EXPECT_EQ(memcard_cards_per_row(c.width, 16, c.slots), c.per_row) << c.width;
}

TEST(MemoryCardSlots, NameAndUsedBlocks) {
    const struct {
        const char* path;
        int k;
        const char* name;
    } names[] = {
        {"/saves/card1.mcd", 0, "card1.mcd"},
        {"C:\\saves\\Card.MCR", 0, "Card.MCR"},
        {"/saves/", 1, "Memory Card 2"},
        {"", 0, "Memory Card 1"},
        {nullptr, 1, "Memory Card 2"},
        {"/s/abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG.mcd", 0,
         "abcdefghijklmnopqrstuvwxyz0123456789ABC"},
    };
    // The name is whatever follows the last slash of either kind. With nothing after it, or an
    // empty or null path, the zero-based index k gives the numbered name, so k = 1 reads "Memory
    // Card 2". The long name stops after 39 characters although out holds 64, so that limit
    // belongs to the function and not to this buffer.
    for (const auto& n : names) {
        char out[64];
        memcard_card_name(n.path, n.k, out, sizeof out);
        EXPECT_STREQ(out, n.name);
    }
    EXPECT_EQ(memcard_used_count(0x7FFF), 15);
    EXPECT_EQ(memcard_used_count(0xFFFF), 15);  // bit 15 is no block
    EXPECT_EQ(memcard_used_count(0x8000), 0);
    // 37 is 32 + 4 + 1, three set bits and so three used blocks.
    EXPECT_EQ(memcard_used_count(37), 3);
}

TEST_F(MediaPanels, VerdictHeadlines) {
    LauncherModel& m = *model;
    // Starting at -1, which no case expects, shows that the function writes the colour even when
    // no disc is selected.
    int colour = -1;
    EXPECT_STREQ(verdict_headline(&m, &colour), "No disc selected");
    EXPECT_EQ(colour, 0);
    m.rom_selected = 1;
    const struct {
        int verdict;
        const char* text;
        int colour;
    } cases[] = {{1, "Disc verified", 1},
                 {2, "Disc verified (warnings)", 2},
                 {3, "Disc verification failed", 3},
                 {4, "Disc not recognized", 2},
                 {0, "Disc not recognized", 2}};
    // Verdict 0, a disc not yet judged, shares its text and colour with verdict 4, so neither can
    // pass for a verified disc.
    for (const auto& c : cases) {
        m.disc_verdict.verdict = c.verdict;
        EXPECT_STREQ(verdict_headline(&m, &colour), c.text);
        EXPECT_EQ(colour, c.colour);
    }
}

TEST_F(MediaPanels, SavePanelAvailability) {
    LauncherModel& m = *model;
    EXPECT_EQ(avail_save(&m), 1);
    EXPECT_EQ(avail_save(nullptr), 0);
    // The fixture's own profile has the panel without any flag. This profile has it only while
    // save_ram_offered is set.
    m.profile = &kSystemProfileSnes;
    EXPECT_EQ(avail_save(&m), 0);
    m.save_ram_offered = 1;
    EXPECT_EQ(avail_save(&m), 1);
    // save_ram_offered is still 1 here, so the result shows that a missing profile outweighs the
    // flag.
    m.profile = nullptr;
    EXPECT_EQ(avail_save(&m), 0);
    EXPECT_EQ(avail_tpak(model.get()), 0);
}

TEST_F(MediaPanels, ArtHeightAndBrowseTexts) {
    LauncherModel& m = *model;
    // The art gets the height left after 318, held between 248 and 368: 800 leaves 482 and is cut
    // to 368, 600 leaves 282, and 400 leaves 82 and is raised to 248.
    EXPECT_EQ(game_panel_art_height(&m, 800), 368);
    EXPECT_EQ(game_panel_art_height(&m, 600), 282);
    EXPECT_EQ(game_panel_art_height(&m, 400), 248);
    char label[64], title[64];
    game_panel_browse_label(&m, label, sizeof label);
    game_panel_pick_title(&m, title, sizeof title);
    EXPECT_STREQ(label, "Browse For Disc");
    EXPECT_STREQ(title, "Select Disc");
    // A named BIOS that is missing takes 110 more.
    m.host.bios_file_name = "scph1001.bin";
    m.bios_usable = 0;
    // 800 - 318 - 110 = 372 is still above the cap, so the extra row does not show at this height.
    // At 700 it does: 700 - 318 - 110 = 272.
    EXPECT_EQ(game_panel_art_height(&m, 800), 372 > 368 ? 368 : 372);
    EXPECT_EQ(game_panel_art_height(&m, 700), 272);
    // Making the BIOS usable again gives back the 110, so the numbers below show the disc set's 62
    // alone.
    m.bios_usable = 1;

    // A four-disc set with the third disc selected.
    static const TarvoLauncherCDisc discs[] = {{0, nullptr, "/d/1.cue"},
                                               {0, nullptr, "/d/2.cue"},
                                               {0, nullptr, "/d/3.cue"},
                                               {0, nullptr, "/d/4.cue"}};
    m.host.discs = discs;
    m.host.disc_count = 4;
    // The index counts from zero while the texts count from one, so 2 reads "Disc 3".
    m.disc_selected = 2;
    EXPECT_EQ(game_panel_art_height(&m, 600), 248);  // 600 - 318 - 62 = 220
    // 700 - 318 - 62 = 320, between the two limits, so the cost of the disc set shows unclamped.
    EXPECT_EQ(game_panel_art_height(&m, 700), 320);
    game_panel_browse_label(&m, label, sizeof label);
    game_panel_pick_title(&m, title, sizeof title);
    EXPECT_STREQ(label, "Browse For Disc 3");
    EXPECT_STREQ(title, "Select Disc 3");
}

// The screen rectangle of the child window whose name holds `part`.
ImRect child_rect(const char* part) {
    // ImGui builds a child's name from its parent's name, a slash and its own, so a part can also
    // match windows nested deeper. The first match in window order is returned, and no match gives
    // an empty rectangle.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, part) && (w->Flags & ImGuiWindowFlags_ChildWindow))
            return ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    return ImRect();
}

TEST_F(MediaPanels, SavePanelPlacesTwoCardsSideBySideOrStacked) {
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    // The widths below depend on this gap, as 2 * 300 + 16 = 616. With another gap they would no
    // longer sit on either side of the switch, so the test stops here.
    ASSERT_EQ(theme.space_m, 16);
    const struct {
        float width;
        bool side_by_side;
    } cases[] = {{616, true}, {615, false}};
    for (const auto& c : cases) {
        ImGuiFrame f;
        for (int frame = 0; frame < 3; ++frame) {  // heights settle after a frame
            f.begin();
            ImGui::BeginChild("panel", ImVec2(c.width, 600));
            panel_save_draw(model.get(), &theme);
            // EndChild must follow BeginChild whatever that returned, or ImGui's window stack is
            // left unbalanced.
            ImGui::EndChild();
            f.end();
        }
        const ImRect a = child_rect("/mcc0"), b = child_rect("/mcc1");
        // Two empty rectangles would share the same top edge and look like one row, so a card must
        // have been found before the positions mean anything.
        ASSERT_GT(a.GetWidth(), 0);
        EXPECT_EQ(a.Min.y == b.Min.y, c.side_by_side) << c.width;
        EXPECT_EQ(b.Min.x > a.Min.x, c.side_by_side) << c.width;
        // Side by side, each card gets (616 - 16) / 2 = 300. Stacked, it keeps 300 and does not
        // stretch to 615.
        EXPECT_EQ(a.GetWidth(), 300) << c.width;
        EXPECT_GT(a.GetHeight(), 108 + 14 + 16 + 32) << c.width;  // picture, strip, buttons
    }
}

TEST_F(MediaPanels, GamePanelAndVerdictDrawForEveryState) {
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    ImGuiFrame f;
    static const TarvoLauncherCDisc discs[] = {{0, nullptr, "/d/1.cue"}, {0, "Two", "/d/2.cue"}};
    const std::string sram = (root / "a rather long battery save name of a cartridge.srm").string();
    std::ofstream(sram) << "save";
    // The states build on each other: the chosen disc stays for the two-disc set, the set stays
    // for the failed job, and all of it is still there under the other console's profile.
    // Reordering the steps changes what each state draws.
    for (int state = 0; state < 5; ++state) {
        if (state == 1) choose_disc();
        if (state == 2) {
            model->host.discs = discs;
            model->host.disc_count = 2;
            model->disc_selected = 1;
        }
        if (state == 3) std::snprintf(model->job_message, 256, "%s", "The job failed.");
        if (state == 4) {  // another console's battery save and password rows
            model->profile = &kSystemProfileSnes;
            model->save_ram_offered = 1;
            // The model keeps only the pointer, so sram has to outlive the last frame drawn below.
            model->host.save_ram_path = sram.c_str();
            model->host.password_text_path = sram.c_str();
            f.begin();
            panel_save_draw(model.get(), &theme);
            f.end();
        }
        for (bool fill : {false, true}) {
            for (int frame = 0; frame < 2; ++frame) {  // the first frame measures the content
                f.begin();
                draw_game_panel(model.get(), theme, fill);
                f.end();
            }
            // 248 is the least height of the art alone, so a taller panel shows that its other
            // rows were laid out too.
            EXPECT_GT(child_rect("/game").GetHeight(), 248) << state;
        }
    }
    // The MSU-1 offer, while it stands, takes its block and 198 px of art.
    const float art = game_panel_art_height(model.get(), 700);
    model->host.msu1_offered = model->msu1_ready = 1;
    // The offer takes 198 off the earlier height, but the art still does not go below 248.
    EXPECT_EQ(game_panel_art_height(model.get(), 700), std::max(248.0f, art - 198));
    f.begin();
    draw_game_panel(model.get(), theme, true);
    f.end();
    EXPECT_GT(child_rect("msu1_patch_block").GetHeight(), 2 * 32);
    // msu1_offered stays 1, so clearing the ready flag alone has to bring the full art height
    // back.
    model->msu1_ready = 0;  // patched or skipped
    f.begin();
    draw_game_panel(model.get(), theme, true);
    f.end();
    EXPECT_EQ(game_panel_art_height(model.get(), 700), art);
}

}  // namespace
