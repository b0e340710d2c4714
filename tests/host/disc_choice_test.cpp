/*
 * Tests the way from a configured, remembered or command-line disc to the path that is mounted:
 * the cue lookup, the serial check, the position in the roster, the text image guard and the
 * hand-over to the drive. Discs that must be readable are made by make_disc in the scratch
 * folders; roster tests mostly use bare names, since only the names are compared. choose() runs
 * the resolver with stderr captured. The serial map g_disc_serials is shared by the whole process,
 * so the fixture empties it on both sides of a test.
 */
#include "host/startup/disc_choice.h"
#include "host/startup/remembered_paths.h"
#include "disc_fixture.h"
#include "runtime/devices/cdrom/cdrom.h"

using BrantovexV4::StartupState;

class DiscChoice : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // A filled map overrides the serial passed to the resolver, so entries left by another
        // test would change which warnings appear.
        g_disc_serials.clear();
    }
    void TearDown() override {
        g_disc_serials.clear();
        HostFixture::TearDown();
    }
    // The arguments keep the resolver's order: configured path, command-line path (null for none),
    // expected serial. err is replaced on each call.
    fs::path choose(const fs::path& configured, const char* cli, const std::string& serial,
                    std::string* err = nullptr) {
        testing::internal::CaptureStderr();
        fs::path p = resolve_disc_for_runtime(configured, cli, serial, argv0());
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return p;
    }
};

TEST_F(DiscChoice, ChosenBinMountsThroughItsCue) {
    const fs::path cue = make_disc(work, "game");
    const fs::path bin_file = work / "game.bin";
    // The sheet beside the .bin with the same stem is what gets mounted.
    EXPECT_EQ(normalize_disc_path_for_launch(bin_file), cue);
    std::string err;
    // The boot file SLUS_000.01 counts as serial SLUS-00001, so there is nothing to warn about.
    EXPECT_EQ(choose({}, bin_file.c_str(), "SLUS-00001", &err), cue);
    EXPECT_TRUE(err.empty()) << err;
}

TEST_F(DiscChoice, CommandLineDiscIsFinalAndNeverRemembered) {
    const fs::path good = make_disc(work, "good");
    write_cached_path(argv0(), "disc.cfg", good);
    // The text is kept so that the check below can show the failed choice left the file untouched.
    const std::string before = read_text(bin / "disc.cfg");
    std::string err;
    // A usable disc is remembered, yet the missing command-line disc ends the search with an empty
    // path.
    EXPECT_EQ(choose({}, (work / "missing.bin").c_str(), "", &err), fs::path());
    EXPECT_NE(err.find("Disc Image Not Found: Could not open the disc image"), std::string::npos)
        << err;
    EXPECT_NE(err.find(" Selected path: " + (work / "missing.bin").string()), std::string::npos)
        << "one line: " << err;
    EXPECT_EQ(read_text(bin / "disc.cfg"), before);
    // Without a command-line disc the remembered one is used.
    EXPECT_EQ(choose({}, nullptr, ""), good);
}

TEST_F(DiscChoice, SerialWarningsAndTheRosterSerialMap) {
    const fs::path cue = make_disc(work, "rivetto_d1");
    std::string err;
    // The serial is given in lower case, while the warning shows it in upper case.
    EXPECT_EQ(choose(cue, nullptr, "slus-99999", &err), cue) << "a wrong serial only warns";
    EXPECT_NE(
        err.find("Disc Image Warning: The disc header is readable, but it does not contain the "
                 "expected game ID SLUS-99999 in the early disc metadata. This may be the "
                 "wrong game or a corrupt image. The runtime will try to run it anyway."),
        std::string::npos)
        << err;
    EXPECT_EQ(choose(cue, nullptr, "SLUS-00001", &err), cue);
    EXPECT_TRUE(err.empty()) << err;

    // Names and serials are paired by position: Disc1 gets SLUS-99998 and Disc2 gets SLUS-99999.
    build_disc_serials({"Disc1.cue", "Disc2.cue"}, {"SLUS-99998", "SLUS-99999"});
    // Once the map has entries, a disc outside it gets no expected serial, even though one is
    // passed in.
    EXPECT_EQ(expected_serial_for_disc(cue, "SLUS-99999"), "") << "not in the roster: no check";
    // The extension is left out of the key as well, so DISC2.bin finds the entry made from
    // Disc2.cue.
    EXPECT_EQ(expected_serial_for_disc("DISC2.bin", ""), "SLUS-99999") << "keys ignore case";
    // The same disc and serial that would warn with an empty map are now silent.
    EXPECT_EQ(choose(cue, nullptr, "SLUS-99999", &err), cue);
    EXPECT_TRUE(err.empty()) << err;
}

TEST_F(DiscChoice, NonPlayStationFileOpensWithAWarning) {
    // Forty raw sectors of one repeated byte: the size fits a disc image, but there is no sync
    // pattern or metadata in it.
    write_bytes(work / "junk.iso", std::vector<uint8_t>(2352 * 40, 0x5A));
    std::string err;
    EXPECT_EQ(choose({}, (work / "junk.iso").c_str(), "", &err), work / "junk.iso");
    EXPECT_NE(err.find("Disc Image Warning: "), std::string::npos) << err;
}

TEST_F(DiscChoice, ThreeDiscRosterSelection) {
    StartupState s;
    s.discs = {"discs/Disc1.cue", "discs/Disc2.cue", "discs/Disc3.cue"};
    s.disc_path = s.discs[0];
    BrantovexV4::UserSettings settings;
    settings.has_disc_selected = true;
    // 5 is past the end of a three-disc roster and is brought down to 3. selected_disc counts from
    // 1, so disc 3 is s.discs[2].
    settings.disc_selected = 5;
    apply_configured_disc(s, settings, argv0());
    EXPECT_EQ(s.selected_disc, 3);
    EXPECT_EQ(s.disc_path.filename(), "Disc3.cue");

    StartupState t;
    t.discs = s.discs;
    BrantovexV4::UserSettings from_path;
    from_path.has_disc_path = true;
    // No disc number is stored here, so the position comes from the name alone; the folder, case
    // and extension all differ from the roster's entry.
    from_path.disc_path = "/games/DISC2.bin";
    apply_configured_disc(t, from_path, argv0());
    EXPECT_EQ(t.selected_disc, 2) << "the remembered disc's position by key";

    // This index counts from 0, unlike selected_disc: Disc3 is 2 here. -1 means that the disc is
    // not in the roster.
    EXPECT_EQ(roster_index_for_disc(s.discs, "/x/disc3.BIN"), 2);
    EXPECT_EQ(roster_index_for_disc(s.discs, ""), -1);
    EXPECT_EQ(roster_index_for_disc(s.discs, "/x/disc4.cue"), -1);
}

TEST_F(DiscChoice, SystemCnfBootNames) {
    // The key and the device name are matched without regard to case, either slash separates
    // folders, and the result is the last path part without its ;1 version. No file name gives an
    // empty string.
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"BOOT = cdrom:\\SCUS_907.12;1\r\n", "SCUS_907.12"},
        {"boot=CDROM:\\\\DATA\\MAIN.EXE;1", "MAIN.EXE"},
        {"BOOT = cdrom:/PSX.EXE\n", "PSX.EXE"},
        {"BOOT = cdrom:", ""},
        {"nothing here", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(system_cnf_boot_name(c.text), c.name) << c.text;
}

TEST_F(DiscChoice, TextImageGuardComesFromTheLocalExeOrTheDisc) {
    const fs::path cue = make_disc(work, "boot", "SLUS_000.01", 6144);
    // The range is the file without its 2,048-byte header. From the disc, 6,144 - 2,048 = 4,096
    // bytes end at 0x80011000; local.exe leaves 256 bytes and ends at 0x80010100.
    struct Case {
        std::string local_exe;
        std::string expected;
    } cases[] = {
        {"", "brantovex: text image guard armed (0x80010000..0x80011000, disc SLUS_000.01)\n"},
        {(work / "exact.exe").string(),
         "brantovex: text image guard armed (0x80010000..0x80011000, disc SLUS_000.01)\n"},
        {(work / "local.exe").string(),
         "brantovex: text image guard armed (0x80010000..0x80010100, local EXE)\n"},
    };
    write_bytes(work / "exact.exe", std::vector<uint8_t>(2048, 1));  // header only: not used
    write_bytes(work / "local.exe", std::vector<uint8_t>(2048 + 256, 1));
    // The mounted disc by its path, and by the image start-up opened.
    const BrantovexV4::DiscImage image = BrantovexV4::open_disc_image(cue);
    ASSERT_NE(image.reader, nullptr);
    // Both overloads, by path and by opened reader, must print the same line for a case.
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        arm_text_image_guard(c.local_exe, 0x80010000u, cue.string());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.local_exe;
        testing::internal::CaptureStdout();
        arm_text_image_guard(c.local_exe, 0x80010000u, image.reader.get());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.local_exe;
    }
    // The cast picks the reader overload for a null reader; the other branch passes an empty path.
    // Either way there is no disc to take the text from.
    for (int open : {0, 1}) {
        testing::internal::CaptureStdout();
        if (open)
            arm_text_image_guard("", 0x80010000u, static_cast<PS1::ISOReader*>(nullptr));
        else
            arm_text_image_guard("", 0x80010000u, "");
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                      "brantovex: WARNING: text image guard NOT armed", 0),
                  0u);
    }
}

// The disc check hands on the image it opened for the disc it accepts, and
// nothing for one it refuses.
TEST_F(DiscChoice, AcceptedDiscComesWithTheImageTheCheckOpened) {
    const fs::path cue = make_disc(work, "game");
    BrantovexV4::DiscImage opened;
    testing::internal::CaptureStderr();
    const fs::path p =
        resolve_disc_for_runtime({}, (work / "game.bin").c_str(), "", argv0(), &opened);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(p, cue);
    // The image carries the sheet's path, although the .bin was asked for.
    EXPECT_EQ(opened.path, cue);
    ASSERT_NE(opened.reader, nullptr);
    EXPECT_EQ(opened.resolution.mount_path, cue);
    EXPECT_TRUE(opened.reader->IsOpen());

    BrantovexV4::DiscImage refused;
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_disc_for_runtime({}, (work / "missing.bin").c_str(), "", argv0(), &refused),
              fs::path());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refused.path.empty());
    EXPECT_EQ(refused.reader, nullptr);
}

TEST_F(DiscChoice, RosterReachesTheDriveWithTheMountedDiscSelected) {
    // None of these files exists, so the match cannot depend on opening them.
    const std::vector<fs::path> roster = {work / "Disc1.cue", work / "Disc2.cue",
                                          work / "Disc3.cue"};
    // The start-up said disc 1, but the mounted name matches the second entry, and that wins even
    // from another folder.
    EXPECT_EQ(hand_roster_to_cdrom(roster, work / "other/DISC2.bin", 1), 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 3);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    // The drive counts its discs from 1.
    EXPECT_EQ(std::string(cdrom_disc_roster_path(3)), (work / "Disc3.cue").string());
    // A mounted disc outside the roster keeps the start-up's selection.
    EXPECT_EQ(hand_roster_to_cdrom(roster, work / "mod-cache/derived.cue", 3), 3);
    EXPECT_EQ(cdrom_disc_selected(), 3);
    // One disc is no roster: the drive is not told.
    EXPECT_EQ(hand_roster_to_cdrom({work / "Only.cue"}, work / "Only.cue", 1), 1);
    // The count is still that of the three-disc roster handed over before.
    EXPECT_EQ(cdrom_disc_roster_count(), 3);
}
