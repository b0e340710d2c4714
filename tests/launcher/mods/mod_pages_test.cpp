// Both Mods pages and the view around them, drawn in a windowless ImGui
// frame over the fake provider; what they show is read from ImGui's log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fakes/mod_provider_fake.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/mod_pages.h"
#include "mod_gui.h"

namespace {

class ModPages : public ::testing::Test {
protected:
    ModProviderFake fake;
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    // Owns the ImGui context, created and destroyed with the fixture, so no widget state passes
    // from one test to the next.
    ModGui gui;
    void SetUp() override {
        // Zero means the features page, an empty search and the first item selected. The provider
        // is attached afterwards, as this would clear it too.
        std::memset(model.get(), 0, sizeof(LauncherModel));
        model->host.mods = &fake.table;
    }
    void packages() {
        gui.frame([&] { draw_mod_packages(model.get(), gui.theme); });
    }
    void features() {
        gui.frame([&] { draw_mod_features(model.get(), gui.theme); });
    }
    // Draws the view around both pages; it may change model->mod_page, and the next call starts
    // from that value.
    void view() {
        gui.frame([&] { draw_mods_view(model.get(), gui.theme); });
    }
    // The text must fit mod_search with its terminator. It takes effect in the next frame drawn.
    void search(const char* text) { std::strcpy(model->mod_search, text); }
    // The log positions of `texts` are increasing.
    ::testing::AssertionResult in_order(std::initializer_list<const char*> texts) {
        size_t at = 0;
        for (const char* t : texts) {
            const size_t found = gui.log.find(t, at);
            if (found == std::string::npos)
                return ::testing::AssertionFailure() << "\"" << t << "\" not found in order in\n"
                                                     << gui.log;
            // Going on behind the match makes a repeated text need a second occurrence: {"Bezel",
            // "Bezel"} passes only if the log holds it twice.
            at = found + std::strlen(t);
        }
        return ::testing::AssertionSuccess();
    }
    // Adds a removable package at version "1.0", the version the removal tests pass along.
    FakeModPackage& package(const char* id, const char* name) {
        FakeModPackage& p = fake.add_package(id, name, "1.0");
        p.record.removable = 1;
        return p;
    }
};

TEST_F(ModPages, APackageFilteredOutBySearchKeepsTheSelection) {
    fake.table.feature_set_option = nullptr;  // packages only
    package("alpha", "Alpha Widescreen");
    package("bravo", "Bravo Sound");
    package("charlie", "Charlie Widescreen");
    // The selection is an index into the provider's packages, not into the filtered rows: 1 stays
    // Bravo while the list shows packages 0 and 2.
    model->mod_selected_package = 1;
    search("WIDESCREEN");
    packages();
    EXPECT_EQ(model->mod_selected_package, 1);
    // Once each: both are list rows, and neither is repeated in the detail pane because Bravo is
    // selected.
    EXPECT_EQ(gui.count("Alpha Widescreen"), 1u);
    EXPECT_EQ(gui.count("Charlie Widescreen"), 1u);
    EXPECT_EQ(gui.count("Bravo Sound"), 1u);  // the detail pane only
    EXPECT_FALSE(gui.logged("No matching packages."));
    search("nothing like it");
    packages();
    EXPECT_TRUE(gui.logged("No matching packages."));
    // The empty list and the detail of the still selected package appear together.
    EXPECT_TRUE(gui.logged("Bravo Sound"));
    EXPECT_EQ(model->mod_selected_package, 1);
    // An index that names no listed package moves to the first listed one.
    model->mod_selected_package = 7;
    // The search still matches nothing, so the new selection is taken from the listed packages and
    // not from the matching ones.
    packages();
    EXPECT_EQ(model->mod_selected_package, 0);
}

TEST_F(ModPages, AConcealedPackageGivesUpTheSelection) {
    package("alpha", "Alpha");
    FakeModPackage& b = package("bravo", "Bravo");
    // Its only feature is hidden, so the whole package is concealed once hiding is on.
    fake.add_feature(b, "secret", "Secret").record.hidden = 1;
    package("charlie", "Charlie");
    fake.table.hide_hidden_features = 1;
    model->mod_selected_package = 1;
    // Unlike a search that filters the package out, concealment moves the selection, from 1 to 0,
    // and Bravo leaves the detail pane as well.
    packages();
    EXPECT_EQ(model->mod_selected_package, 0);
    EXPECT_FALSE(gui.logged("Bravo"));
    // With no package left, index 0 names nothing, and the detail pane shows its hint instead.
    fake.packages.clear();
    packages();
    EXPECT_TRUE(gui.logged("No matching packages."));
    EXPECT_TRUE(gui.logged("Install or select a package to configure it."));
}

TEST_F(ModPages, RemovalMovesTheSelectionOneDown) {
    for (const char* id : {"p0", "p1", "p2", "p3"})
        package(id, (std::string("Name ") + id).c_str());
    // The rows share one fake, so the second starts from what the first left. Removing p0 at index
    // 0 keeps the index, which now names p1. Then p1, p2 and p3 remain; removing p3 at index 2
    // moves the selection to 1, p2.
    const struct {
        int selected;
        const char* id;
        int after;
        const char* shown;
    } cases[] = {{0, "p0", 0, "Name p1"}, {2, "p3", 1, "Name p2"}};
    for (const auto& c : cases) {
        model->mod_selected_package = c.selected;
        mod_remove_package(model.get(), c.id, "1.0");
        EXPECT_EQ(model->mod_selected_package, c.after) << c.id;
        packages();
        // Two matches of "Name" use up the first two rows. In the first case the rows are p1, p2,
        // p3, so another "Name p1" can only come from the detail pane; in the second the same
        // holds for "Name p2".
        EXPECT_TRUE(in_order({"Name", "Name", c.shown})) << c.id;  // after the list rows
    }
    // A refused removal leaves the selection and reports the provider's text.
    fake.refuse = [](const std::string&) { return true; };
    fake.error_text = "the version is in use";
    mod_remove_package(model.get(), "p1", "1.0");
    EXPECT_EQ(model->mod_selected_package, 1);
    EXPECT_STREQ(model->mod_status, "the version is in use");
    packages();
    EXPECT_TRUE(gui.logged("the version is in use"));
}

TEST_F(ModPages, PackageSwitchAndOptionsOnlyWithoutFeatureMode) {
    FakeModPackage& p = package("pkg", "Package");
    p.versions = {"0.9", "1.0"};
    // Off, so that the "[disabled]" mark can show whether the page displays the package's own
    // switch state.
    p.record.enabled = 0;
    ModProviderFake::add_option(p.options, "lead_option", 0, "true");
    ModProviderFake::add_option(p.options, "video_one", 2, "5", "Video");
    ModProviderFake::add_option(p.options, "video_two", 3, "text", "Video");
    ModProviderFake::add_option(p.options, "trailing_option", 0, "false");
    for (bool feature_mode : {false, true}) {
        SCOPED_TRACE(feature_mode ? "feature mode" : "packages only");
        // A new fake supplies the original function pointer for the second pass. Copying the
        // pointer is enough, so the temporary may go at once.
        fake.table.feature_set_option =
            feature_mode ? ModProviderFake().table.feature_set_option : nullptr;
        // The pass before leaves "video" in the search, which would filter this one.
        search("");
        packages();
        EXPECT_EQ(gui.logged("[disabled]"), !feature_mode);
        EXPECT_EQ(gui.logged("Enabled"), !feature_mode);
        EXPECT_EQ(gui.logged("lead_option"), !feature_mode);
        EXPECT_TRUE(gui.logged("1.0"));  // the version combo's face
        if (!feature_mode) {
            // No heading before the first group; "General" for an ungrouped
            // option after a named group.
            EXPECT_TRUE(in_order(
                {"lead_option", "Video", "video_one", "video_two", "General", "trailing_option"}));
            // Only trailing_option gets the heading; a second one would mean that lead_option had
            // been given it too.
            EXPECT_EQ(gui.count("General"), 1u);
            // Searching options: by group, the package's id and author.
            search("video");
            // The package's own name and id do not hold "video", but it stays selected and its
            // options are filtered by their group.
            packages();
            EXPECT_TRUE(gui.logged("video_two"));
            EXPECT_FALSE(gui.logged("lead_option"));
            EXPECT_FALSE(gui.logged("trailing_option"));
        }
    }
}

TEST_F(ModPages, InstallButtonAndPicker) {
    // A null and an empty extension or filter both give the default texts. A given extension goes
    // into the button label and, with a star in front, into the dialog's pattern.
    const struct {
        const char* extension;
        const char* filter;
        const char* label;
        const char* file_filter;
    } cases[] = {
        {nullptr, nullptr, "Install .vudiva",
         "--file-filter=Brantovex mod package (.vudiva) | *.vudiva"},
        {"", "", "Install .vudiva", "--file-filter=Brantovex mod package (.vudiva) | *.vudiva"},
        {".zip", "Zipped mods", "Install .zip", "--file-filter=Zipped mods | *.zip"},
    };
    for (const auto& c : cases) {
        // Built anew in each pass: its destructor restores PATH and deletes the recorded calls, so
        // the calls read below belong to this pass alone.
        FakeDesktop desktop("/mods/new pack.vudiva");
        fake.table.package_extension = c.extension;
        fake.table.package_filter = c.filter;
        packages();
        EXPECT_TRUE(gui.logged(c.label)) << gui.log;
        // The point has to lie on the Install button at the top left of the page; a layout change
        // there needs a new position. The button acts in the release frame, and the dialog has
        // answered before click() returns.
        gui.click(ImVec2(20, 16), [&] { draw_mod_packages(model.get(), gui.theme); });
        const std::string calls = desktop.calls();
        EXPECT_NE(calls.find("--title=Install Mod Package\n"), std::string::npos) << calls;
        EXPECT_NE(calls.find(std::string(c.file_filter) + "\n"), std::string::npos) << calls;
        // The blank in the path survives, and the line end printed by the dialog program is not
        // part of it.
        EXPECT_EQ(fake.calls.back(), "install /mods/new pack.vudiva");
        EXPECT_STREQ(model->mod_status, "Package installed. Changes apply when you press PLAY.");
    }
    // Cancelled: nothing; refused: the provider's text.
    FakeDesktop cancelled;
    fake.calls.clear();
    mod_pick_install(model.get(), false);
    EXPECT_TRUE(fake.calls.empty());
    fake.refuse = [](const std::string&) { return true; };
    // Enters behind the dialog with a path in hand, so only the provider's refusal is tested.
    mod_install_picked(model.get(), "/x.vudiva", true);
    EXPECT_STREQ(model->mod_status, "refused");
}

// Four features, by provider index: 0 Bezel of "art", 1 Notes, 2 Reverb, 3 Bezel of "snd". The
// page sorts them as 1, 2, 0, 3, so index and row position differ, and the selection tests rely on
// that.
class ModFeaturesPage : public ModPages {
protected:
    void SetUp() override {
        // The override replaces the base version, so without this call the model would have no
        // provider.
        ModPages::SetUp();
        FakeModPackage& art = fake.add_package("art", "Art Pack", "2.1");
        fake.add_feature(art, "bezel", "Bezel", "Video");
        fake.add_feature(art, "notes", "Notes", "");
        // The empty name and version make the page fall back to the id "snd".
        FakeModPackage& snd = fake.add_package("snd", "", "");
        fake.add_feature(snd, "reverb", "Reverb", "Audio").record.channel = 1;
        fake.add_feature(snd, "bezel", "Bezel", "Video").record.channel = 2;
    }
};

TEST_F(ModFeaturesPage, TheListIsGroupedAndSortedEveryFrame) {
    // The search is empty, so all four features are drawn, in an order the provider does not have.
    features();
    // Groups "" (General), Audio, Video; equal group and name by package id.
    EXPECT_TRUE(in_order({"General", "Notes", "Audio", "EXP", "Reverb", "snd", "Video", "Bezel",
                          "Art Pack  2.1", "DEV", "Bezel", "snd"}));
    // A query equal to the experimental tag, in any case, finds the feature.
    search("experimental");
    // Reverb has the word in none of the texts set here; it is found through channel 1.
    features();
    EXPECT_TRUE(gui.logged("Reverb"));
    EXPECT_FALSE(gui.logged("Notes"));
    EXPECT_EQ(model->mod_selected_feature, 0);  // listed, merely filtered out: kept
}

TEST_F(ModFeaturesPage, SearchKeepsTheSelectionAndHidingMovesIt) {
    model->mod_selected_feature = 1;  // Notes
    search("no such feature");
    features();
    EXPECT_TRUE(gui.logged("No matching features."));
    EXPECT_EQ(model->mod_selected_feature, 1);
    EXPECT_TRUE(gui.logged("Notes"));  // still in the detail pane
    // The selected feature becomes hidden: the first sorted matching row.
    search("");
    // Hidden alone would not matter while the hiding flag is off; the next line makes Notes
    // concealed.
    fake.packages[0].features[1].record.hidden = 1;
    fake.table.hide_hidden_features = 1;
    features();
    // The choice follows the displayed order and not the provider's: Bezel at index 0 is listed
    // too, but its group Video comes after Audio.
    EXPECT_EQ(model->mod_selected_feature, 2);  // Reverb, first of Audio
    EXPECT_FALSE(gui.logged("Notes"));
    // Nothing listed at all.
    for (FakeModPackage& p : fake.packages)
        for (FakeModFeature& f : p.features) f.record.hidden = 1;
    features();
    // A different text from "No matching features.": here there is nothing to search in, whatever
    // the query.
    EXPECT_TRUE(gui.logged("No mod features installed."));
    EXPECT_TRUE(gui.logged("Install or select a feature to configure it."));
    // Without one of the five feature slots the page draws nothing.
    fake.table.feature_option_get = nullptr;
    features();
    EXPECT_EQ(gui.log.find("Install"), std::string::npos) << gui.log;
}

TEST_F(ModFeaturesPage, DetailWithFilesValidationAndOptions) {
    FakeModFeature& f = fake.packages[0].features[0];  // Bezel of Art Pack
    // Tells how many entries of author_links are filled; the one entry names "Bo", who is also
    // part of the author text.
    f.record.author_link_count = 1;
    std::strcpy(f.record.author, "Ada and Bo");
    f.record.author_links[0] = {"Bo", "https://bo.example"};
    std::strcpy(f.record.source_url, "file:///home");
    std::strcpy(f.record.diagnostic, "Needs the frame picture");
    f.record.has_diagnostic = 1;
    // Required and without a path, so its row reads "Not selected" and offers "Select file".
    f.add_resource("frame", "Frame picture", "file").required = 1;
    // Not required, so the label gets "(optional)". Since it has a path, the row offers to change
    // or clear it, and its status text is shown as well.
    TarvoLauncherCModResource& folder = f.add_resource("dir", "Extra art", "folder");
    std::strcpy(folder.path, "/home/p/art_folder");
    std::strcpy(folder.status, "Selected path is missing");
    TarvoLauncherCModDiagnostic d{};
    d.severity = 2;
    std::strcpy(d.message, "Conflicts with the reverb");
    std::strcpy(d.other_package, "snd");
    std::strcpy(d.other_feature, "reverb");
    // These entries appear under "Validation", apart from the record's single diagnostic text,
    // which is drawn above that heading.
    f.diagnostics = {d};
    // The same pattern as on the packages page: no heading before the first group, but here the
    // ungrouped option after "Look" comes under "Configuration".
    ModProviderFake::add_option(f.options, "lead", 0, "true");
    ModProviderFake::add_option(f.options, "tint", 3, "red", "Look");
    ModProviderFake::add_option(f.options, "trail", 0, "false");
    model->mod_selected_feature = 0;
    features();
    EXPECT_TRUE(in_order({"Bezel",
                          "Video",
                          "From Art Pack 2.1",
                          "by: ",
                          "Bo",
                          "Source: ",
                          "Project page",
                          "Files",
                          "Frame picture",
                          "Not selected",
                          "Select file",
                          "Extra art (optional)",
                          "Selected path is missing",
                          "art_folder",
                          "Change folder",
                          "Clear selection",
                          "Needs the frame picture",
                          "Validation",
                          "Conflicts with the reverb",
                          "Also involved: snd / reverb",
                          "lead",
                          "Look",
                          "tint",
                          "Configuration",
                          "trail"}));
    EXPECT_EQ(gui.count("Configuration"), 1u);
    // Without the resource slots there is no Files section.
    fake.table.feature_resource_get = nullptr;
    features();
    EXPECT_FALSE(gui.logged("Files"));
}

// Labels and patterns from a manifest reach the dialog as arguments only.
TEST_F(ModFeaturesPage, ResourcePickersAndTheirMessages) {
    FakeDesktop desktop("/pics/a b.png");
    TarvoLauncherCModFeature f = fake.packages[0].features[0].record;
    TarvoLauncherCModResource& slot =
        fake.packages[0].features[0].add_resource("frame", "Art $(touch pwned); x", "file");
    // The empty piece between the two commas is dropped, and the dialog gets "*.png *.jpg".
    std::strcpy(slot.file_patterns, "*.png,,*.jpg");
    std::strcpy(slot.file_description, "Pictures");
    // A copy, so its format can be changed for the second dialog without touching the fake's
    // resource.
    TarvoLauncherCModResource r = slot;
    mod_pick_resource(model.get(), f, r);
    std::string calls = desktop.calls();
    EXPECT_NE(calls.find("--title=Art $(touch pwned); x\n--file-filter=Pictures | *.png *.jpg\n"),
              std::string::npos)
        << calls;
    EXPECT_EQ(fake.calls.back(), "resource_set_path art bezel frame /pics/a b.png");
    EXPECT_STREQ(model->mod_status, "Art $(touch pwned); x verified. Changes apply on PLAY.");
    // A shell expanding the label would have run touch and left this file in the working
    // directory.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    // This format asks for a folder, and the dialog gets "--directory".
    std::strcpy(r.format, "directory");
    mod_pick_resource(model.get(), f, r);
    calls = desktop.calls();
    EXPECT_NE(calls.find("--directory"), std::string::npos) << calls;
    // Clearing: the provider may refuse an empty path, and says why.
    fake.refuse = [](const std::string& call) { return call.back() == ' '; };
    fake.error_text = "The path is empty.";
    // With an empty path the recorded call ends in the blank after "frame", which is what the
    // refuse function looks for.
    mod_resource_path_picked(model.get(), {"art", "bezel", "frame", "Frame"}, "");
    EXPECT_STREQ(model->mod_status, "The path is empty.");
    fake.refuse = nullptr;
    mod_resource_path_picked(model.get(), {"art", "bezel", "frame", "Frame"}, "");
    EXPECT_STREQ(model->mod_status, "Frame selection cleared. Changes apply on PLAY.");
    // After a null path the status is expected to read just as the previous call left it.
    mod_resource_path_picked(model.get(), {"art", "bezel", "frame", "Frame"}, nullptr);
    EXPECT_STREQ(model->mod_status, "Frame selection cleared. Changes apply on PLAY.");
}

TEST_F(ModFeaturesPage, TheViewOffersPagesByWhatTheProviderHolds) {
    TarvoLauncherCModDiagnostic broken{};
    std::strcpy(broken.resource, "Broken Pack");
    std::strcpy(broken.message, "manifest.toml: no id");
    // Load failures are kept apart from the packages: the broken one is reported above the pages
    // and adds no row to them.
    fake.load_failures = {broken};
    view();
    EXPECT_TRUE(in_order({"1 mod package could not be loaded", "Broken Pack",
                          "manifest.toml: no id", "Features", "Installed packages", "Enable all"}));
    // Page 1 is the installed packages; "Enable all" belongs to the features page alone.
    model->mod_page = 1;
    view();
    EXPECT_FALSE(gui.logged("Enable all"));
    EXPECT_TRUE(gui.logged("Art Pack"));
    // Without feature mode: only the packages page, no switch.
    fake.table.feature_enable = nullptr;
    model->mod_page = 0;
    view();
    // The view corrects the stored page itself and draws the packages page in the same frame, as
    // the Install button below shows.
    EXPECT_EQ(model->mod_page, 1);
    EXPECT_FALSE(gui.logged("Installed packages"));
    EXPECT_TRUE(gui.logged("Install .vudiva"));
    model->host.mods = nullptr;
    view();
    // Blanks and line ends may remain in the log, since the host window is still drawn and
    // captured.
    EXPECT_EQ(gui.log.find_first_not_of(" \n"), std::string::npos) << gui.log;
}

// The ROM patch block comes first on the page, also without a provider.
TEST_F(ModPages, RomPatchBlockComesFirst) {
    // The host decides whether the block is offered, independently of the mod provider.
    model->host.rom_patch_offered = 1;
    view();
    EXPECT_TRUE(in_order({"Enable ROM patch", "No patch selected", "Features"}));
    model->host.mods = nullptr;
    std::strcpy(model->rom_patch_message, "Select a patch file first.");
    view();
    EXPECT_TRUE(gui.logged("Select a patch file first."));
    // Only active child windows are found, so a result means the block was drawn in this last
    // frame, with no provider set.
    EXPECT_NE(ModGui::child("##rom_patch"), nullptr);
}

}  // namespace
