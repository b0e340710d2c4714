// Choosing media and the disc slots of a multi-disc title.
#include <string>
#include <vector>

#include "media_fixture.h"

namespace {

// Follows one shared model through choosing a media file, selecting a disc slot, storing slot
// paths and filling sibling slots by file name. Tests that need a disc set fill a config record,
// pass it to take_config and then call the launcher_model_ functions, reading back rom_path,
// disc_selected, disc_paths and the settings' disc_number. The class keeps the path strings and
// the disc records as members because the records hold raw pointers into the strings, so both have
// to outlive the config that points at them.
class DiscSelection : public MediaFixture {
protected:
    // A three-disc title whose default paths live in the scratch folder.
    void three_discs(const std::vector<int>& numbers = {0, 0, 0}) {
        // The strings are set before the records, since each record takes a c_str() pointer from
        // them. A second call in one test changes the strings, so the records must be refilled
        // straight after.
        defaults_ = {dir_ + "/set/Game (Disc 1).cue", dir_ + "/set/Game (Disc 2).cue",
                     dir_ + "/set/Game (Disc 3).cue"};
        // A number of 0 leaves the slot to be numbered by position: slot 2 then reports disc 3.
        // Any other number is reported as given.
        for (int i = 0; i < 3; ++i)
            discs_[i] =
                TarvoLauncherCDisc{numbers[size_t(i)], nullptr, defaults_[size_t(i)].c_str()};
        TarvoLauncherCConfig c{};
        launcher_host_fake_fill_psx(&c, "Game");
        launcher_host_fake_fill_codegen(&c, discs_, 3);
        take_config(c);
    }
    std::vector<std::string> defaults_;
    TarvoLauncherCDisc discs_[3]{};
};

TEST_F(DiscSelection, MediaFactsFollowTheChosenFile) {
    // 3 * 1048576 / 2 is 1,572,864 bytes, which is 1.50 MB, and times eight bits gives the 12 Mbit
    // of the label.
    const std::string big = file("Big Game.bin", 3 * 1048576 / 2);
    const std::string empty = file("empty.bin", 0);
    // Only an empty path counts as nothing selected. An empty or missing file is still selected
    // and merely has no size to show, and a backslash ends a folder name just as a slash does.
    struct Case {
        std::string path;
        const char* name;
        const char* label;
        int selected;
    } cases[] = {
        {big, "Big Game.bin", "1.50 MB (12 Mbit)", 1},
        {empty, "empty.bin", "--", 1},
        {dir_ + "/missing.cue", "missing.cue", "--", 1},
        {dir_ + "\\win\\Disc.iso", "Disc.iso", "--", 1},
        {"", "(none)", "--", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Refilled on each pass, so the empty message checked below must come from this call of
        // launcher_model_set_rom.
        strcpy(m().job_message, "old message");
        launcher_model_set_rom(&m(), c.path.c_str());
        EXPECT_STREQ(m().rom_path, c.path.c_str());
        EXPECT_EQ(m().rom_selected, c.selected);
        EXPECT_STREQ(m().rom_display_name, c.name);
        EXPECT_STREQ(m().rom_size_label, c.label);
        EXPECT_STREQ(m().job_message, "");
    }
    // A null path behaves like the empty one.
    launcher_model_set_rom(&m(), nullptr);
    EXPECT_EQ(m().rom_selected, 0);
    EXPECT_STREQ(m().rom_display_name, "(none)");
    EXPECT_EQ(m().disc_selected, -1);  // no disc set
}

TEST_F(DiscSelection, LongPathsAreCutToFit) {
    // The path has 902 bytes and its second slash sits at offset 601, beyond the 511 that fit in
    // rom_path. The display name is taken from the cut path, so it consists of the letter a; taken
    // from the full path it would be all b.
    const std::string longest = "/" + std::string(600, 'a') + "/" + std::string(300, 'b');
    launcher_model_set_rom(&m(), longest.c_str());
    EXPECT_EQ(strlen(m().rom_path), 511u);
    EXPECT_EQ(strncmp(m().rom_path, longest.c_str(), 511), 0);
    EXPECT_EQ(std::string(m().rom_display_name), std::string(127, 'a'));
    // Here the path itself fits and only the 200-letter name is cut, to 127 characters plus the
    // terminator.
    const std::string name = dir_ + "/" + std::string(200, 'n');
    launcher_model_set_rom(&m(), name.c_str());
    EXPECT_EQ(strlen(m().rom_display_name), 127u);
    // A path that lives inside the model is copied before it is changed.
    launcher_model_set_rom(&m(), m().rom_path);
    EXPECT_STREQ(m().rom_path, name.c_str());
}

TEST_F(DiscSelection, ChosenFileFindsItsSlot) {
    struct Case {
        const char* what;
        std::string path;
        int start_slot;
        int slot;
        // Only the unrelated file is stored in disc_paths. A match by default path or by stem
        // moves the selection and leaves the slot's entry empty.
        std::string slot_path;  // expected disc_paths entry of `slot` afterwards
    };
    // Has to run before the table is built, because the first case copies its path from defaults_.
    three_discs();
    const std::string other = dir_ + "/elsewhere/GAME (DISC 2).BIN";
    const std::string unrelated = dir_ + "/other/Something.cue";
    const Case cases[] = {
        {"exact default path", defaults_[2], 0, 2, ""},
        {"same stem, other folder, case and extension", other, 0, 1, ""},
        {"unrelated file goes into the selected slot", unrelated, 1, 1, unrelated},
        {"empty path keeps the slot", "", 2, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case stored, so that a slot path found afterwards was written
        // by this call.
        memset(m().disc_paths, 0, sizeof m().disc_paths);
        m().disc_selected = c.start_slot;
        // Zero is never an expected result here, so a disc number that was not written shows up.
        m().settings.disc_number = 0;
        launcher_model_set_rom(&m(), c.path.c_str());
        EXPECT_EQ(m().disc_selected, c.slot);
        EXPECT_EQ(m().settings.disc_number, c.slot + 1);
        EXPECT_EQ(std::string(m().disc_paths[c.slot]), c.slot_path);
    }
}

TEST_F(DiscSelection, DiscNumberComesFromTheHostEntry) {
    three_discs({0, 7, 0});
    // Slot 1 would be disc 2 by position, but its entry says 7 and the entry wins.
    launcher_model_set_rom(&m(), defaults_[1].c_str());
    EXPECT_EQ(m().disc_selected, 1);
    EXPECT_EQ(m().settings.disc_number, 7);
    // Without a disc set the settings' number is left alone.
    m().host.discs = nullptr;
    m().host.disc_count = 0;
    m().settings.disc_number = 5;
    launcher_model_set_rom(&m(), defaults_[0].c_str());
    EXPECT_EQ(m().disc_selected, -1);
    EXPECT_EQ(m().settings.disc_number, 5);
}

TEST_F(DiscSelection, SelectingAndStoringSlotPaths) {
    three_discs();
    launcher_model_set_rom(&m(), defaults_[0].c_str());
    // Slot 2 has no stored path yet, so selecting it loads the host's default.
    launcher_model_select_disc(&m(), 2);
    EXPECT_EQ(m().disc_selected, 2);
    EXPECT_STREQ(m().rom_path, defaults_[2].c_str());
    EXPECT_EQ(m().settings.disc_number, 3);

    // Re-selecting the selected slot does nothing, even after its file changed.
    const std::string mine = file("mine/disc3.bin");
    // Written straight into the slot, past launcher_model_set_disc_path, so that the stored path
    // and the loaded media differ. The extra byte is the terminator.
    memcpy(m().disc_paths[2], mine.c_str(), mine.size() + 1);
    // An unchanged call count shows that re-selecting does not ask the host again.
    const size_t calls = g_launcher_host_fake.disc_calls.size();
    launcher_model_select_disc(&m(), 2);
    EXPECT_STREQ(m().rom_path, defaults_[2].c_str());
    EXPECT_EQ(g_launcher_host_fake.disc_calls.size(), calls);
    // One index below the range, the first one past three slots, and one further out: all are
    // ignored and slot 2 stays selected.
    for (int bad : {-1, 3, 8}) launcher_model_select_disc(&m(), bad);
    EXPECT_EQ(m().disc_selected, 2);

    // Storing the selected slot's path makes it the media; another slot's does not.
    launcher_model_set_disc_path(&m(), 0, "/x/first.cue");
    EXPECT_STREQ(m().rom_path, defaults_[2].c_str());
    launcher_model_set_disc_path(&m(), 2, mine.c_str());
    EXPECT_STREQ(m().rom_path, mine.c_str());
    // A null path falls back to the host's default.
    launcher_model_set_disc_path(&m(), 2, nullptr);
    EXPECT_STREQ(m().rom_path, defaults_[2].c_str());
    launcher_model_set_disc_path(&m(), 3, "/ignored");
    // Slot 0 was given a path while it was not selected; selecting it now prefers that path to the
    // default.
    launcher_model_select_disc(&m(), 0);
    EXPECT_STREQ(m().rom_path, "/x/first.cue");
}

TEST_F(DiscSelection, SetOfOneUsableEntryAndStemKeys) {
    // The host's set counts only its leading entries with a default path.
    const TarvoLauncherCDisc discs[3] = {
        {1, nullptr, "/d/a.cue"}, {2, nullptr, ""}, {3, nullptr, "/d/c.cue"}};
    TarvoLauncherCConfig c{};
    c.discs = discs;
    c.disc_count = 3;
    take_config(c);
    // Counting stops at the second entry, whose path is empty, so the third is dropped too
    // although it has a path.
    EXPECT_EQ(m().host.disc_count, 1);

    // A stem is the part after the last separator, in lower case and without its last extension. A
    // dot in a folder name does not count, nor does one that starts the file name: ".hidden" stays
    // whole, while ".a.b" loses only ".b".
    const struct {
        const char* path;
        const char* stem;
    } stems[] = {
        {"C:/games/disc 1.cue", "disc 1"},
        {"Disc 1.BIN", "disc 1"},
        {"/a.b/name", "name"},
        {"/x/.hidden", ".hidden"},
        {"/x/.a.b", ".a"},
        {"/x/", ""},
        {"arc.tar.gz", "arc.tar"},
        {"", ""},
    };
    for (const auto& s : stems) {
        char out[128];
        EXPECT_EQ(lm_path_stem(s.path, out), strlen(s.stem)) << s.path;
        EXPECT_STREQ(out, s.stem) << s.path;
    }
    char out[128];
    // The buffer holds 127 characters and the terminator; the returned length is that of the cut
    // stem, not of the 300-letter name.
    EXPECT_EQ(lm_path_stem(("/" + std::string(300, 'Q') + ".iso").c_str(), out), 127u);
    EXPECT_EQ(std::string(out), std::string(127, 'q'));
}

TEST_F(DiscSelection, SiblingDiscsAreFilledFromTheAnchorName) {
    struct Case {
        const char* what;
        std::vector<std::string> present;  // files made in the scratch folder
        std::string anchor;                // the anchor slot's chosen path
        int filled;
        std::string disc2;  // expected effective path of slot 2 ("" keeps the default)
    } cases[] = {
        {"Disc 1 to Disc 2",
         {"g/Game (Disc 1).cue", "g/Game (Disc 2).cue"},
         "g/Game (Disc 1).cue",
         1,
         "g/Game (Disc 2).cue"},
        {"Disc1 without a blank",
         {"g/Game Disc1.bin", "g/Game Disc2.bin"},
         "g/Game Disc1.bin",
         1,
         "g/Game Disc2.bin"},
        {"CD 1 with a blank, case kept",
         {"g/Game CD 1.bin", "g/Game CD 2.bin"},
         "g/Game CD 1.bin",
         1,
         "g/Game CD 2.bin"},
        {"the sibling does not exist", {"g/Game Disc1.bin"}, "g/Game Disc1.bin", 0, ""},
        {"Disc 10 is not Disc 1",
         {"g/Game Disc 10.bin", "g/Game Disc 20.bin"},
         "g/Game Disc 10.bin",
         0,
         ""},
        {"Disc01 is not matched",
         {"g/Game Disc01.bin", "g/Game Disc02.bin"},
         "g/Game Disc01.bin",
         0,
         ""},
        {"no disc word", {"g/Game A.bin", "g/Game B.bin"}, "g/Game A.bin", 0, ""},
    };
    // In the "Disc 10" and "Disc01" cases the second file is bait: swapping the 1 for a 2 without
    // checking the neighbouring digits would give "Disc 20" or "Disc02", and both exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of an earlier case must go. "Game Disc2.bin" from the second case would otherwise
        // be found by the case whose sibling should not exist.
        std::filesystem::remove_all(dir_ + "/g");
        for (const std::string& f : c.present) file(f);
        // Defaults that do not exist, so only the anchor is present.
        const std::string d[3] = {dir_ + "/none/1.cue", dir_ + "/none/2.cue", dir_ + "/none/3.cue"};
        // With all numbers 0 the slots count as discs 1, 2 and 3, so the anchor in slot 0 stands
        // for disc 1.
        const TarvoLauncherCDisc discs[3] = {
            {0, nullptr, d[0].c_str()}, {0, nullptr, d[1].c_str()}, {0, nullptr, d[2].c_str()}};
        TarvoLauncherCConfig cfg{};
        cfg.discs = discs;
        cfg.disc_count = 3;
        take_config(cfg);
        memset(m().disc_paths, 0, sizeof m().disc_paths);
        const std::string anchor = dir_ + "/" + c.anchor;
        // The anchor is the slot whose file exists, so slot 0 gets a real path here in place of
        // its missing default.
        memcpy(m().disc_paths[0], anchor.c_str(), anchor.size() + 1);
        EXPECT_EQ(launcher_model_autofill_sibling_discs(&m()), c.filled);
        EXPECT_EQ(std::string(m().disc_paths[1]), c.disc2.empty() ? "" : dir_ + "/" + c.disc2);
        EXPECT_STREQ(m().disc_paths[2], "");  // disc 3 was never made
        // Ready slots are those whose file exists: the anchor plus whatever was filled in.
        EXPECT_EQ(launcher_model_discs_ready_count(&m()), 1 + c.filled);
    }
}

TEST_F(DiscSelection, AutofillNeedsASetAndAnAnchor) {
    // Without a disc set both calls return 0.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m()), 0);
    EXPECT_EQ(launcher_model_discs_ready_count(&m()), 0);
    three_discs();  // no file exists: no anchor
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m()), 0);
    // Disc numbers come from the entries: the anchor numbered 5 fills the
    // slot numbered 6, and a slot with the anchor's own number is skipped.
    three_discs({5, 6, 5});
    file("set/Game (Disc 5).cue");
    file("set/Game (Disc 6).cue");
    const std::string anchor = dir_ + "/set/Game (Disc 5).cue";
    // The default of slot 0 names a "Disc 1" file that was never made, so only this stored path
    // can serve as the anchor.
    memcpy(m().disc_paths[0], anchor.c_str(), anchor.size() + 1);
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m()), 1);
    EXPECT_EQ(std::string(m().disc_paths[1]), dir_ + "/set/Game (Disc 6).cue");
    EXPECT_STREQ(m().disc_paths[2], "");
}

}  // namespace
